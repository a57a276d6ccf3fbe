#include "log_plugin.hpp"

#include "identity.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/log.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::app {

namespace {

// A record written by the page: level 1 (error) to 5 (trace), clamped.
core::CommandOutcome log_command(core::Invocation& inv) {
  return inv.with_args<std::uint8_t, std::string, std::optional<std::string>>(
      [](std::uint8_t level, std::string message, std::optional<std::string> location) {
        auto lv = static_cast<log::Level>(std::clamp<int>(level, 1, 5));
        log::write(lv, location ? "webview:" + *location : std::string("webview"), std::move(message));
        return core::CommandOutcome(core::OJson(nullptr));
      },
      "level", "message", "location");
}

// Sends each record to the pages. The page's own records come back through
// the `log` command and are not sent again.
class WebviewOutput : public log::Output {
 public:
  explicit WebviewOutput(core::AppHandle& app) : app_(app) {}
  void write(const log::Record& r) override {
    if (r.target.starts_with("webview")) return;
    core::OJson payload = core::OJson::object();
    payload["level"] = static_cast<int>(r.level);
    payload["message"] = log::format_line(r);
    app_.emit("log://log", payload);
  }

 private:
  core::AppHandle& app_;
};

}  // namespace

core::Plugin make_log_plugin() {
  core::Plugin p{"log", {}, {}, {}};
  p.commands.emplace_back("log", log_command);
  p.setup = [](core::AppHandle& app) {
    log::set_outputs({std::make_shared<log::StdoutOutput>(), std::make_shared<WebviewOutput>(app),
                      std::make_shared<log::RotatingFileOutput>(folder::data_location().logs, std::string(kPackageName),
                                                                50000, 10)});
  };
  return p;
}

}  // namespace tovel::app
