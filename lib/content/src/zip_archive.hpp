#pragma once
// A read-only ZIP archive over a file or over bytes held in memory (libzip).

#include <zip.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tovel::content {

class ZipArchive {
 public:
  enum class OpenFailure { Io, NotZip };
  struct Failure {
    OpenFailure kind;
    std::error_code io;   // for Io
    std::string message;  // the ZIP reader's text for NotZip
  };

  // Opens a regular file (links followed); a FIFO or device is an Io failure, never a wait.
  static std::expected<ZipArchive, Failure> open_file(const std::filesystem::path& path);
  static std::expected<ZipArchive, Failure> open_bytes(std::string bytes);

  // The whole entry of exactly this name, or nothing when it is missing,
  // unreadable or larger than `cap`.
  std::optional<std::string> read(std::string_view name, std::size_t cap) const;
  bool contains(std::string_view name) const;
  // Entry names in archive order (raw bytes).
  std::vector<std::string> names() const;

 private:
  struct Closer {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  ZipArchive(std::unique_ptr<zip_t, Closer> zip, std::shared_ptr<const std::string> bytes)
      : zip_(std::move(zip)), bytes_(std::move(bytes)) {}
  std::unique_ptr<zip_t, Closer> zip_;
  std::shared_ptr<const std::string> bytes_;  // what a memory archive reads from
};

}  // namespace tovel::content
