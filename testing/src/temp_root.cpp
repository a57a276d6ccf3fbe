/*
 * Gives a test its own temporary folder and can point HOME and TMPDIR at folders made for it until
 * the object is destroyed. The environment belongs to the whole process, so roots that overlap
 * must be destroyed in reverse order of creation.
 */
#include "tovel/testing/temp_root.hpp"

#include <cstdlib>
#include <stdexcept>

namespace tovel::testing {

namespace {
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
// No value means the variable was unset before, which is not the same as empty.
void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}
}  // namespace

TempDir::TempDir() {
  auto base = std::filesystem::temp_directory_path();
  std::string pattern = (base / "tovel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Removal needs the owner's rights on the folder, which a test may have taken away; ec keeps the
  // destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// The old values are read here, before the body overwrites them.
TempDataRoot::TempDataRoot() : old_home_(get_env("HOME")), old_tmpdir_(get_env("TMPDIR")) {
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(tmp());
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("TMPDIR", tmp().c_str(), 1);
}

std::vector<std::filesystem::path> TempDataRoot::launcher_temp_folders() const {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(tmp())) {
    if (e.path().filename().string().starts_with("tovel-launcher-")) out.push_back(e.path());
  }
  return out;
}

TempDataRoot::~TempDataRoot() {
  restore_env("HOME", old_home_);
  restore_env("TMPDIR", old_tmpdir_);
}

}  // namespace tovel::testing
