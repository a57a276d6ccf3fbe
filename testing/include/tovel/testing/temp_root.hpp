#pragma once
// A fresh folder for one test, removed afterwards; optionally HOME and TMPDIR
// point into it while the fixture lives (restored after).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// HOME=<dir>/home, TMPDIR=<dir>/tmp for the fixture's life.
class TempDataRoot {
 public:
  TempDataRoot();
  ~TempDataRoot();
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path tmp() const { return dir_.path() / "tmp"; }
  // The launcher's data root under this HOME on Linux.
  std::filesystem::path data_root() const { return home() / ".tovel"; }
  // The per-run temporary folders launchers made under this TMPDIR.
  std::vector<std::filesystem::path> launcher_temp_folders() const;

 private:
  TempDir dir_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_tmpdir_;
};

}  // namespace tovel::testing
