/*
 * Routes page calls to plugin commands and back-end events to the registered sinks. A call is
 * refused on the caller's thread when its name, permission or arguments are wrong; otherwise its
 * body runs on a runtime worker, which also gives the reply. Replies can therefore arrive before
 * invoke returns or later from another thread.
 */
#include "tovel/shell/application.hpp"

#include <future>

#include <fmt/format.h>

#include "tovel/core/command_body.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/shell_error.hpp"
#include "tovel/shell/access_list.hpp"

namespace tovel::shell {

Application::Application(std::vector<core::Plugin> plugins) : plugins_(std::move(plugins)) {}

Application::~Application() = default;

void Application::emit(std::string_view event, const core::OJson& payload) {
  std::vector<std::shared_ptr<EventSink>> sinks;
  {
    // The list is copied so that no lock is held while sinks run: a sink may add or remove sinks
    // from its handler. One removed meanwhile can still get this event, and the copy keeps it
    // alive for that.
    std::lock_guard lock(sinks_mutex_);
    sinks = sinks_;
  }
  for (auto& s : sinks) s->event(event, payload);
}

void Application::add_sink(std::shared_ptr<EventSink> sink) {
  std::lock_guard lock(sinks_mutex_);
  sinks_.push_back(std::move(sink));
}

void Application::remove_sink(const std::shared_ptr<EventSink>& sink) {
  std::lock_guard lock(sinks_mutex_);
  std::erase(sinks_, sink);
}

void Application::setup_plugins() {
  // Setup follows the order of the list, so a plugin can build on what an earlier one has set up.
  for (auto& p : plugins_) {
    if (p.setup) p.setup(*this);
  }
}

void Application::dispatch_run_event(core::RunEvent event) {
  for (auto& p : plugins_) {
    if (p.on_event) p.on_event(*this, event);
  }
}

void Application::invoke(IpcRequest request, Reply reply) {
  const std::string& cmd = request.cmd;
  auto not_found = [&] { reply(core::reject(core::ShellError::not_found(cmd))); };
  if (!cmd.starts_with("plugin:")) return not_found();
  auto bar = cmd.find('|');
  if (bar == std::string::npos) return not_found();
  std::string plugin = cmd.substr(7, bar - 7);
  // "plugin:app|version" has its bar at 10, so the three characters from 7 give "app" and the rest
  // gives "version".
  std::string command = cmd.substr(bar + 1);

  // The access list is checked before any plugin sees the call.
  if (!is_allowed(plugin, command, request.window_label, request.local_page)) {
    return reply(core::reject(core::ShellError::not_allowed(cmd)));
  }
  // The worker calls through this pointer after invoke has returned, so plugins_ must not change
  // once calls arrive.
  const core::CommandFn* fn = nullptr;
  for (const auto& p : plugins_) {
    if (p.name == plugin) fn = p.find(command);
  }
  if (!fn) return not_found();

  core::JsonMembers args;
  // Empty argument text counts as no arguments, not as an error.
  if (!request.args_json.empty()) {
    auto parsed = core::JsonMembers::parse(std::move(request.args_json));
    if (!parsed) {
      return reply(core::reject(core::ShellError::args_not_object(command)));
    }
    args = std::move(*parsed);
  }
  runtime_.spawn([this, fn, command, args = std::move(args), channels = std::move(request.channels),
                  reply = std::move(reply)]() mutable {
    core::Invocation inv(*this, command, std::move(args), std::move(channels));
    core::CommandOutcome outcome;
    try {
      outcome = (*fn)(inv);
    } catch (const std::exception& e) {
      // A command must not throw; answer instead of taking the application down.
      log::error("tovel_launcher", "Command {} failed unexpectedly: {}", command, e.what());
      outcome = core::reject(core::ShellError::of(core::ShellErrorKind::Internal));
    }
    reply(std::move(outcome));
  });
}

// Blocks until the reply comes, whether from this thread or a worker. The promise lives on this
// stack frame, which the wait keeps in place, and it takes a single value, so a call must be
// answered once.
core::CommandOutcome Application::invoke_sync(IpcRequest request) {
  std::promise<core::CommandOutcome> promise;
  auto future = promise.get_future();
  invoke(std::move(request), [&promise](core::CommandOutcome o) { promise.set_value(std::move(o)); });
  return future.get();
}

}  // namespace tovel::shell
