#include "log_plugin.hpp"

#include "identity.hpp"
#include "tovel/core/log.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::app {

namespace {

struct LogRecordArgs {
  std::uint8_t level = 3;
  std::string message;
  std::optional<std::string> location;
};

core::CommandOutcome log_command(core::Invocation& inv) {
  auto level = inv.arg<std::uint8_t>("level");
  if (!level) return std::unexpected(level.error());
  auto message = inv.arg<std::string>("message");
  if (!message) return std::unexpected(message.error());
  auto location = inv.arg<std::optional<std::string>>("location");
  if (!location) return std::unexpected(location.error());
  auto lv = static_cast<log::Level>(std::clamp<int>(*level, 1, 5));
  log::write(lv, location->has_value() ? "webview:" + **location : std::string("webview"), std::move(*message));
  return core::OJson(nullptr);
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
                      std::make_shared<log::RotatingFileOutput>(folder::data_location().logs,
                                                                std::string(kPackageName), 50000, 10)});
  };
  return p;
}

}  // namespace tovel::app
