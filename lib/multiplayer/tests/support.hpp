#pragma once
// Shared pieces of the multiplayer tests: the stand-in libraries' bytes and a
// data folder laid out for them.

#include <filesystem>
#include <string>

#include "tovel/core/atomic_file.hpp"
#include "tovel/multiplayer/runtime_library.hpp"

namespace tovel::multiplayer::test {

inline std::string varnel_bytes() { return core::read_file(TOVEL_VARNEL_STANDIN).value(); }
inline std::string cadeno_bytes() { return core::read_file(TOVEL_CADENO_STANDIN).value(); }

inline void write(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(core::write_file_atomic(file, bytes));
}

// The rooms library put in place under `runtime`, as a download would.
inline LibraryDescriptor installed_varnel(const std::filesystem::path& runtime) {
  auto library = varnel_library(runtime, core::Endpoints{});
  write(library.path(), varnel_bytes());
  return library;
}

}  // namespace tovel::multiplayer::test
