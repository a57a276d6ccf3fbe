#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "identity.hpp"
#include "plugin_table.hpp"
#include "tovel/core/log.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/shell/access_list.hpp"

namespace tovel::app {

void prepare() {
  folder::data_location();
  folder::prepare_data_folder();
}

void run_with_big_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8388608);
  pthread_t thread;
  auto trampoline = +[](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

std::unique_ptr<shell::Application> build_application() {
  auto plugins = registration_table();
  // The context is fixed data; building it checks what the shell will rely on.
  run_with_big_stack([] {
    if (shell::access_list().empty()) {
      std::fputs("error while building the application context: empty access list\n", stderr);
      std::exit(101);
    }
  });
  auto app = std::make_unique<shell::Application>(std::move(plugins));
  app->setup_plugins();
  return app;
}

void setup_app() {
  log::info("tovel_launcher", "{} is starting up", kProductName);
  log::info("tovel_launcher", "{} is open source, You can view the source code on Github: {}", kProductName,
            kSourceUrl);
  log::info("tovel_launcher", "Main window loaded");
}

void handle_run_event(shell::Application& app, core::RunEvent event) {
  if (event == core::RunEvent::ExitRequested || event == core::RunEvent::Exit) folder::clear_temp_folder();
  app.dispatch_run_event(event);
}

}  // namespace tovel::app
