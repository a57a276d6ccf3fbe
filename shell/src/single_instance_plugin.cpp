// `single-instance`: keeps the callback a second start is handed to. The
// running copy's side of the session bus lives in single_instance.cpp.

#include "tovel/shell/desktop.hpp"

#include "tovel/core/json.hpp"

namespace tovel::shell {

namespace {

struct SecondStartHook {
  SecondStartFn fn;
};

}  // namespace

core::Plugin make_single_instance_plugin(SecondStartFn callback) {
  core::Plugin p{"single-instance", {}, {}, {}};
  p.setup = [callback](core::AppHandle& app) { app.manage<SecondStartHook>(SecondStartHook{callback}); };
  return p;
}

SecondStartFn second_start_callback(core::AppHandle& app) {
  auto hook = app.try_state<SecondStartHook>();
  return hook ? hook->fn : SecondStartFn{};
}

}  // namespace tovel::shell
