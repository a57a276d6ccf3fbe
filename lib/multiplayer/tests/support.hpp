#pragma once
// Shared pieces of the multiplayer tests: the stand-in libraries' bytes, a
// data folder laid out for them, and the log lines of the plugin's targets.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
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

// Lines logged under `multiplayer` and `multiplayer::varnel` since clear().
class LogCapture {
 public:
  static LogCapture& instance() {
    static LogCapture* capture = [] {
      auto* c = new LogCapture;
      log::set_outputs({std::make_shared<log::CallbackOutput>([c](const log::Record& r) {
        if (r.target != "multiplayer" && r.target != "multiplayer::varnel") return;
        std::lock_guard lock(c->mutex_);
        c->lines_.push_back(std::string(log::level_name(r.level)) + " " + r.target + " " + r.message);
      })});
      return c;
    }();
    return *capture;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tovel::multiplayer::test
