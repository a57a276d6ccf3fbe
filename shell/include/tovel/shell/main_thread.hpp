#pragma once
// The GTK main thread: windows, dialogs and the clipboard are touched only
// there. Workers hand it work and, where they need an answer, wait for it.

#include <functional>
#include <future>
#include <type_traits>

namespace tovel::shell {

// Queues `fn` for the main loop; runs it at once when called on the main thread.
void run_on_main(std::function<void()> fn);

// Runs `fn` from a GLib, GTK or WebKit callback: an exception is logged under
// `what` and stops there, since unwinding through C code ends the process.
void guard_callback(const char* what, const std::function<void()>& fn) noexcept;

bool on_main_thread();

// Runs `fn` on the main thread and waits for its result. Never call it from
// code the main thread waits for.
template <class F>
auto call_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto result = task->get_future();
  run_on_main([task] { (*task)(); });
  return result.get();
}

}  // namespace tovel::shell
