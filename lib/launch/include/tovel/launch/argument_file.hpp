#pragma once
// The game's arguments for Java 9 and later. A command line is readable by
// every local user while the game runs (/proc/<pid>/cmdline), and it holds the
// access token, so Java reads the whole argument vector from an argument file
// ("java @file") instead. The file holds the token in the clear, so it exists
// only for the moment Java needs it: 0600 in a fresh 0700 folder inside the
// per-run temporary folder (itself private), written just before the game
// starts and removed as soon as Java has read it. When Java never reads it,
// it goes when the game ends or the launch fails, and with the temporary
// folder when the launcher exits. Java 8 reads no argument files: its command
// line stays as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "tovel/launch/error.hpp"

namespace tovel::launch {

// The first Java that reads argument files.
inline constexpr std::uint32_t kArgumentFileJava = 9;

// The major version of the Java at `java`: its home's `release` file, else
// one probe run; none when neither tells.
std::optional<std::uint32_t> java_major_version(const std::filesystem::path& java);

class ArgumentFile : public std::enable_shared_from_this<ArgumentFile> {
 public:
  // Writes `text` to a new file in a new private folder under `temp`.
  static std::expected<std::shared_ptr<ArgumentFile>, LaunchError> create(const std::filesystem::path& temp,
                                                                          std::string_view text);
  ~ArgumentFile();
  ArgumentFile(const ArgumentFile&) = delete;
  ArgumentFile& operator=(const ArgumentFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // From now on, the first reader that opens the file and closes it again
  // (Java at its start) makes it go at once. Call before the game starts.
  void remove_once_read();
  // Removes the file and its folder now; later calls do nothing.
  void remove();

 private:
  explicit ArgumentFile(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  std::mutex mutex_;
  bool removed_ = false;
};

}  // namespace tovel::launch
