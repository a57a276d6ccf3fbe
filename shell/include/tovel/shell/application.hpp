#pragma once
// The running application: its plugins in registration order, their state,
// the event sinks of the transports (the web view, bridge clients) and the
// IPC router that turns "plugin:<name>|<command>" calls into command runs.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tovel/core/plugin.hpp"
#include "tovel/shell/runtime.hpp"

namespace tovel::shell {

// Receives events and channel messages, in the order they were sent.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void event(std::string_view name, const core::OJson& payload) = 0;
};

struct IpcRequest {
  std::string cmd;        // "plugin:<plugin>|<command>"
  std::string args_json;  // a JSON object of named arguments, as the caller wrote it
  std::string window_label = "main";
  bool local_page = true;  // the caller shows one of the application's own pages
  core::ChannelFactory channels;
};

using Reply = std::function<void(core::CommandOutcome)>;

class Application : public core::AppHandle {
 public:
  explicit Application(std::vector<core::Plugin> plugins);
  ~Application() override;

  void emit(std::string_view event, const core::OJson& payload) override;
  void add_sink(std::shared_ptr<EventSink> sink);
  void remove_sink(const std::shared_ptr<EventSink>& sink);

  // Runs each plugin's set-up step, in registration order.
  void setup_plugins();
  // Hands a run event to every plugin's hook, in registration order.
  void dispatch_run_event(core::RunEvent event);

  // Checks the access list, then runs the command on a worker; `reply` is
  // called once, on that worker (or at once for the shell's own errors).
  void invoke(IpcRequest request, Reply reply);
  // The same, waiting for the answer.
  core::CommandOutcome invoke_sync(IpcRequest request);

  const std::vector<core::Plugin>& plugins() const { return plugins_; }

 private:
  std::vector<core::Plugin> plugins_;
  std::mutex sinks_mutex_;
  std::vector<std::shared_ptr<EventSink>> sinks_;
  Runtime runtime_;
};

}  // namespace tovel::shell
