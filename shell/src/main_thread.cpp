#include "tovel/shell/main_thread.hpp"

#include <glib.h>

#include "tovel/core/log.hpp"

namespace tovel::shell {

void guard_callback(const char* what, const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    try {
      log::error("shell", "{} failed: {}", what, e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      log::error("shell", "{} failed", what);
    } catch (...) {
    }
  }
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  // Always queued: a worker must never run it itself, even while the main loop is not iterating yet.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guard_callback("Work on the main thread", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovel::shell
