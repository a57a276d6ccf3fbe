#pragma once
// The multiplayer plugin's one session of the rooms library: created on first
// use, drained of its events by a poll thread that forwards them to the page as
// "tovel-varnel://event", and shut down at exit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tovel/core/plugin.hpp"
#include "tovel/multiplayer/runtime_library.hpp"
#include "tovel/multiplayer/varnel.hpp"

namespace tovel::multiplayer {

inline constexpr std::string_view kSessionEvent = "tovel-varnel://event";
inline constexpr std::chrono::milliseconds kPollPeriod{100};

// The highest state version the page has been told about.
struct LastVersion {
  std::mutex mutex;
  std::uint64_t value = 0;
};

struct PluginState {
  // `library` is the rooms library; `data_dir` the folder the library may use.
  PluginState(LibraryDescriptor library, std::filesystem::path data_dir,
              std::chrono::milliseconds poll_period = kPollPeriod)
      : library(std::move(library)), data_dir(std::move(data_dir)), poll_period(poll_period) {}
  // The plugin's state is dropped only with the application: the session goes with it.
  ~PluginState();
  PluginState(const PluginState&) = delete;
  PluginState& operator=(const PluginState&) = delete;

  const LibraryDescriptor library;
  const std::filesystem::path data_dir;
  const std::chrono::milliseconds poll_period;

  std::mutex session_mutex;
  std::shared_ptr<VarnelSession> session;
  std::mutex poll_mutex;
  std::thread poll_thread;
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<LastVersion> last_version = std::make_shared<LastVersion>();
  LibraryDownloads downloads;
};

// The live session, created (with its poll thread) when there is none.
std::expected<std::shared_ptr<VarnelSession>, Error> ensure_varnel_session(core::AppHandle& app, PluginState& state);

// The poll thread's body: every period it drains the library's events to the
// page, and every fifth period it sends the state when its version grew.
void run_varnel_event_pump(core::AppHandle& app, std::shared_ptr<VarnelSession> session,
                           std::shared_ptr<std::atomic<bool>> stop_flag, std::shared_ptr<LastVersion> last_version,
                           std::chrono::milliseconds period = kPollPeriod);

// {"sequence", "type", "payload"} to every page.
void emit_session_event(core::AppHandle& app, const VarnelEvent& event);

// Stops the poll thread and destroys the session; logs under `multiplayer`.
void shutdown_multiplayer(PluginState& state);

}  // namespace tovel::multiplayer
