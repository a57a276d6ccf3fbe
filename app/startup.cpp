/*
 * Carries the launcher from an empty process to a running application and back out again, for the
 * window and the bridge alike. main.cpp calls prepare first, then build_application,
 * arrange_relaunch and setup_app; at the end come handle_run_event and relaunch_if_updated. The
 * steps share their objects through the application's state, looked up by type, and do without a
 * component that is not there. Slow work, the sweep and the URL scheme registration, runs on
 * detached threads that own copies of what they use.
 */
#include "startup.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "identity.hpp"
#include "plugin_table.hpp"
#include "tovel/content/mod_list.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/log.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/http/client.hpp"
#include "tovel/install/install_task.hpp"
#include "tovel/instance/instance_store.hpp"
#include "tovel/shell/access_list.hpp"
#include "tovel/shell/deep_link.hpp"
#include "tovel/shell/desktop.hpp"
#include "tovel/shell/main_thread.hpp"
#include "tovel/ui/embedded.hpp"
#include "tovel/update/component.hpp"

namespace tovel::app {

namespace {

// A run that was killed leaves partial downloads in the game folders, its
// per-run folder (the game's argument file, with the access token, among it),
// instances it was still making and temporary copies in instance folders and
// the mods cache. Each is swept once the process that made it is gone.
void sweep_earlier_runs(const folder::DataLocation& location) {
  // This sweep reports no count, so the total logged below covers the other three alone.
  install::sweep_stale_downloads(location.root);
  std::size_t removed = folder::sweep_dead_temp_folders(location);
  removed += instance::InstanceStore(location.instances).sweep_interrupted_writes();
  removed += core::sweep_stale_temporaries(content::mod_cache_dir(location.cache));
  if (removed > 0) log::info("tovel_launcher", "Removed {} leftovers of earlier runs", removed);
}

}  // namespace

void prepare() {
  // Called for its effect, with the result dropped: the location is settled before the folder is
  // prepared and before the sweep starts.
  folder::data_location();
  folder::prepare_data_folder();
  // Swept beside the start, which never waits for a large tree to be read.
  std::thread([location = folder::data_location()] { sweep_earlier_runs(location); }).detach();
}

// Uses pthreads because std::thread offers no way to set the stack size. `fn` must not throw: an
// exception cannot cross to the caller and would end the process.
void run_with_big_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8 MiB: 8 * 1024 * 1024 = 8388608 bytes.
  pthread_attr_setstacksize(&attr, 8388608);
  pthread_t thread;
  // The plus turns the lambda, which captures nothing, into the plain function pointer that
  // pthread_create takes.
  auto trampoline = +[](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // Passing the address of the caller's `fn` works only because the join below keeps this frame
  // alive until the thread has ended.
  if (pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  // The attributes matter only at creation, so they can go while the thread still runs.
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

BuiltApplication build_application() {
  const auto process = folder::process_context();
  auto plugins = registration_table(process);
  // Appended after the table, so the fixed order of the launcher's plugins is left as it is.
  for (auto& p :
       shell::make_shell_plugins({std::string(kProductName), std::string(kIdentifier), std::string(kVersion)})) {
    plugins.push_back(std::move(p));
  }
  AppContext context;
  // Capturing locals by reference is fine here, as run_with_big_stack returns only after the
  // lambda has finished.
  run_with_big_stack([&context, &process] {
    auto ui = ui::embedded_interface();
    if (shell::access_list().empty() || ui.files.empty()) {
      std::fputs("error while building the application context: no access list or no interface\n", stderr);
      // Ends the whole process, not just this helper thread. It happens before any plugin's set-up
      // step has run.
      std::exit(101);
    }
    context.assets = std::make_shared<shell::EmbeddedAssets>(ui, process.endpoints);
  });
  auto app = std::make_unique<shell::Application>(std::move(plugins));
  app->setup_plugins();
  // Both front ends are later given this same scope, so its root is set before a bridge or window
  // exists.
  shell::desktop_of(*app)->scope->set_root(process.location.root);
  return {std::move(app), std::move(context)};
}

void setup_app(shell::Application& app, Frontend frontend) {
  log::info("tovel_launcher", "{} is starting up", kProductName);
  log::info("tovel_launcher", "{} is open source, You can view the source code on Github: {}", kProductName,
            kSourceUrl);
  // The bridge has no window and takes no links: it leaves the desktop's handlers to the installed launcher.
  if (frontend == Frontend::Bridge) return;
  log::info("tovel_launcher", "Main window loaded");
  auto links = app.try_state<std::shared_ptr<shell::DeepLinks>>();
  if (!links) return;
  // The desktop tools take a moment; the window does not wait for them, and a desktop without them
  // (no xdg-mime, no desktop database) only loses the links.
  std::thread([links = *links] {
    // The captured shared pointer keeps the links alive for this detached thread. One scheme
    // failing does not stop the next.
    for (const auto& scheme : links->schemes()) {
      if (auto r = shell::register_url_scheme(links->registration(), scheme); !r) {
        log::error("tovel_launcher", "Could not register the URL scheme {}: {}", scheme, r.error());
      }
    }
  }).detach();
}

void focus_main_window(core::AppHandle& app, std::vector<std::string> args, std::string) {
  // Links are delivered before the window is looked up, so they arrive even when there is none.
  // The last argument is true here and false in run_window, where the page has not loaded yet and
  // asks for the link itself.
  if (auto links = app.try_state<std::shared_ptr<shell::DeepLinks>>()) (*links)->receive(app, args, true);
  auto window = shell::desktop_of(app)->window.load();
  // Null until run_window's idle step has made the window, and again once an exit was requested.
  if (!window || !window->gtk_window()) {
    log::error("tovel_launcher", "Sorry, no window found");
    return;
  }
  window->present();
  // A window that is visible but not active is not reported; only one that is neither counts as a
  // failure.
  if (!gtk_window_is_active(window->gtk_window()) && !gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) {
    log::error("tovel_launcher", "Can't Bring Window to Focus");
  }
}

void arrange_relaunch(shell::Application& app) {
  if (auto updater = app.try_state<update::UpdaterComponent>()) {
    // kill() addresses the process, so the bridge's sigwait on the main thread can take the
    // signal; raise() would leave it pending on the calling thread. In the window the GLib signal
    // source picks it up.
    updater->relaunch.on_request([] { ::kill(::getpid(), SIGTERM); });
  }
}

void use_test_update_service(shell::Application& app) {
  const char* dir = std::getenv("TOVEL_BRIDGE_UPDATE_TEST");
  auto updater = app.try_state<update::UpdaterComponent>();
  if (!dir || !*dir || !updater) return;
  std::filesystem::path folder(dir);
  // Read before anything is changed: without a key the updater keeps its built-in configuration.
  auto key = core::read_file(folder / "release-key.pub");
  if (!key) {
    log::error("tovel_launcher", "The test update service's key cannot be read: {}", key.error().message());
    return;
  }
  // Static because the updater keeps a pointer to it. The initialiser runs once, during this call,
  // so holding `folder` by reference does not outlast it.
  static const http::Client client([&folder] {
    http::ClientOptions o;
    o.use_system_proxy = false;
    o.ca_file = folder / "ca.pem";
    return o;
  }());
  updater->config.pubkey = core::base64_encode(*key);
  updater->host.client = &client;
  updater->host.executable = folder / "tovel-launcher";
  log::warn("tovel_launcher", "Updates come from the test update service described in {}", folder.string());
}

void relaunch_if_updated(shell::Application& app, const std::vector<std::string>& args) {
  auto updater = app.try_state<update::UpdaterComponent>();
  if (!updater) return;
  auto program = updater->relaunch.pending();
  if (!program) return;
  log::info("tovel_launcher", "Starting the updated launcher");
  // Replaces the process on success, so a return means failure and brings the reason.
  auto why = update::exec_program(*program, args);
  log::error("tovel_launcher", "Could not start the updated launcher: {}", why);
}

void handle_run_event(shell::Application& app, core::RunEvent event) {
  // Cleared before the plugins hear of the event, so none may count on files there while handling
  // it. Doing it again at Exit catches what was written since ExitRequested.
  if (event == core::RunEvent::ExitRequested || event == core::RunEvent::Exit) folder::clear_temp_folder();
  app.dispatch_run_event(event);
}

}  // namespace tovel::app
