#pragma once
// The fake Forge and NeoForge installers built from tests/fake_installers, and Java to run them.
#include "support.hpp"

#include <zip.h>

#include <cstdlib>
#include <map>

#include "tovel/core/process.hpp"

namespace tovel::loader::test {

// A copy of one of the fake installers (modern, legacy, neoforge) at `target`
// with `entries` added: the resources that script the run.
inline void make_installer(const std::string& kind, const std::filesystem::path& target,
                           const std::map<std::string, std::string>& entries) {
  std::filesystem::copy_file(std::filesystem::path(TOVEL_FAKE_INSTALLERS) / (kind + "-installer.jar"), target,
                             std::filesystem::copy_options::overwrite_existing);
  int code = 0;
  zip_t* zip = zip_open(target.c_str(), 0, &code);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, text] : entries) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    zip_source_t* source = zip_source_buffer(zip, copy, text.size(), 1);
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

inline std::string read_installer(const std::filesystem::path& jar) { return read_text(jar); }

inline std::filesystem::path java() {
  const char* path = std::getenv("PATH");
  auto found = core::find_in_path("java", path ? path : "/usr/bin:/bin");
  return found ? *found : std::filesystem::path("/usr/bin/java");
}

}  // namespace tovel::loader::test
