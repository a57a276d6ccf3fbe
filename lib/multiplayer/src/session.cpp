/*
 * Keeps one shared multiplayer session, and a background thread that turns what the native library
 * reports into application events. The first request for a session creates it and starts the
 * thread, which drains queued events and now and then compares the full state with the last
 * version seen. Session and thread have separate mutexes in PluginState, and a shared flag tells
 * the thread to end. Shutdown sets that flag, joins the thread and only then destroys the session.
 */
#include "tovel/multiplayer/session.hpp"

#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"

namespace tovel::multiplayer {

namespace {

// Repeated identical failures of the event read are logged once a minute, with
// the number of repeats, instead of ten times a second.
class FailureLog {
 public:
  // The count covers only the failures held back since the last logged line. If one line is logged
  // and 500 equal failures follow within the minute, the next equal one is logged with "repeated
  // 500 times". A different text is logged at once and drops the pending count.
  void failed(const std::string& text) {
    auto now = std::chrono::steady_clock::now();
    if (text == last_ && now - logged_at_ < std::chrono::minutes(1)) {
      ++repeats_;
      return;
    }
    if (text == last_ && repeats_ > 0) {
      log::error("multiplayer", "Tovel Varnel poll_event failed: {} (repeated {} times)", text, repeats_);
    } else {
      log::error("multiplayer", "Tovel Varnel poll_event failed: {}", text);
    }
    last_ = text;
    logged_at_ = now;
    repeats_ = 0;
  }
  // Forgetting the text makes the next failure log at once, even if it reads the same as the one
  // before the success.
  void succeeded() { last_.clear(); }

 private:
  std::string last_;
  std::chrono::steady_clock::time_point logged_at_{};
  std::uint64_t repeats_ = 0;
};

void sleep_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds period) {
  // Short naps, so a shut-down waits at most a few milliseconds past the flag.
  auto until = std::chrono::steady_clock::now() + period;
  while (!stop.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(period, std::chrono::milliseconds(10)));
  }
}

}  // namespace

// A std::thread that is still joinable when destroyed ends the process, so the shutdown also runs
// from here. After an explicit shutdown it finds no thread and no session and only writes log
// lines.
PluginState::~PluginState() { shutdown_multiplayer(*this); }

void emit_session_event(core::AppHandle& app, const VarnelEvent& event) {
  core::OJson payload = core::OJson::object();
  payload["sequence"] = event.sequence;
  payload["type"] = event.type;
  payload["payload"] = event.payload;
  app.emit(kSessionEvent, payload);
}

// The session is created without holding the lock, so two callers may both create one. The second
// to arrive destroys its own and returns the stored one, so both end up with the same session.
std::expected<std::shared_ptr<VarnelSession>, Error> ensure_varnel_session(core::AppHandle& app, PluginState& state) {
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) return state.session;
  }
  auto created = create_varnel_session(state.library, state.data_dir);
  TOVEL_TRY(created);
  std::shared_ptr<VarnelSession> session = std::move(*created);
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) {
      // Another command made one meanwhile: keep that one.
      session->destroy();
      return state.session;
    }
    state.session = session;
  }
  std::lock_guard lock(state.poll_mutex);
  // Testing joinable() under poll_mutex keeps two callers from starting two threads. The thread
  // shares ownership of the session, flag and version, but holds app by reference, so app must
  // outlive it.
  if (!state.poll_thread.joinable()) {
    state.poll_thread = std::thread(run_varnel_event_pump, std::ref(app), session, state.stop_flag, state.last_version,
                                    state.poll_period);
  }
  return session;
}

void run_varnel_event_pump(core::AppHandle& app, std::shared_ptr<VarnelSession> session,
                           std::shared_ptr<std::atomic<bool>> stop_flag, std::shared_ptr<LastVersion> last_version,
                           std::chrono::milliseconds period) {
  FailureLog failures;
  int cycle = 0;
  while (!stop_flag->load()) {
    // Drains everything queued before sleeping. An empty queue or a failed read ends the round,
    // and the next try comes after the sleep.
    while (true) {
      auto event = varnel_poll_event(*session);
      if (!event) {
        failures.failed(event.error().display());
        break;
      }
      failures.succeeded();
      if (!*event) break;
      const auto& e = **event;
      if (e.type == 0 && e.payload.is_object()) {
        auto v = e.payload.find("version");
        if (v != e.payload.end() && v->is_number_unsigned()) {
          std::lock_guard lock(last_version->mutex);
          // The maximum is kept, so an event that carries an older version cannot lower the mark.
          last_version->value = std::max(last_version->value, v->get<std::uint64_t>());
        }
      }
      emit_session_event(app, e);
    }

    // Passes with cycle at 0, 1, 2 and 3 only count up. The fifth finds 4, resets the counter and
    // reads the full state, so that read happens once in five passes.
    if (cycle <= 3) {
      ++cycle;
    } else {
      cycle = 0;
      if (auto s = varnel_get_state(*session)) {
        std::lock_guard lock(last_version->mutex);
        // Only a state newer than any version seen so far is sent, as an event with sequence 0 and
        // type 0. A state already announced by an event is thus not repeated.
        if (s->version > last_version->value) {
          last_version->value = s->version;
          core::OJson payload = core::OJson::object();
          payload["state"] = s->state;
          payload["version"] = s->version;
          emit_session_event(app, VarnelEvent{0, 0, std::move(payload)});
        }
      }
    }
    sleep_unless_stopped(*stop_flag, period);
  }
}

// The join comes before the destroy, so the event thread has made its last library call by the
// time the handle goes away.
void shutdown_multiplayer(PluginState& state) {
  log::info("multiplayer", "Shutting down multiplayer plugin");
  state.stop_flag->store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  {
    std::lock_guard lock(state.poll_mutex);
    if (state.poll_thread.joinable()) {
      log::info("multiplayer", "Joining poll thread");
      state.poll_thread.join();
    }
  }
  std::shared_ptr<VarnelSession> session;
  {
    std::lock_guard lock(state.session_mutex);
    // The pointer is moved out under the lock and destroyed after it is released, so callers
    // waiting for session_mutex are not held up by the library.
    session = std::move(state.session);
    state.session.reset();
  }
  if (session) {
    log::info("multiplayer", "Destroy varnel session");
    session->destroy();
  }
  log::info("multiplayer", "Plugin stopped");
}

}  // namespace tovel::multiplayer
