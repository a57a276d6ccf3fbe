/*
 * Uses a name on the D-Bus session bus so that one start becomes the primary and later starts hand
 * it their arguments. start() connects, registers the object and asks for the name; if another
 * process owns it, the arguments go there through ExecuteCallback. In the primary, incoming calls
 * reach Impl::deliver, which keeps them until on_second_start supplies a callback. When the bus
 * cannot be used, start() still returns an object, with the reason in problem_.
 */
#include "tovel/shell/single_instance.hpp"

#include <gio/gio.h>

#include <algorithm>

#include <fmt/format.h>

#include "tovel/core/log.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::shell {

namespace {

constexpr const char* kInterfaceXml =
    "<node><interface name='%s'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

}  // namespace

// The bus holds this struct's address as callback data, so it must not move while registered, and
// the destructor unregisters before giving up the connection.
struct SingleInstance::Impl {
  GDBusConnection* bus = nullptr;
  guint registration = 0;
  std::string interface_name;
  Callback callback;
  std::vector<std::pair<std::vector<std::string>, std::string>> waiting;

  ~Impl() {
    if (bus && registration) g_dbus_connection_unregister_object(bus, registration);
    if (bus) g_object_unref(bus);
  }

  // Nothing here is locked. GDBus delivers calls in the main context that was the thread default
  // at registration, so on_second_start belongs on that context's thread.
  void deliver(std::vector<std::string> args, std::string cwd) {
    if (callback) {
      callback(std::move(args), std::move(cwd));
    } else {
      waiting.emplace_back(std::move(args), std::move(cwd));
    }
  }
};

std::unique_ptr<SingleInstance> SingleInstance::start(const std::string& app_id, const std::vector<std::string>& args,
                                                      const std::string& cwd) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->impl_ = std::make_unique<Impl>();
  Impl& impl = *self->impl_;
  GError* error = nullptr;
  impl.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl.bus) {
    self->problem_ = fmt::format("no session bus: {}", error ? error->message : "unknown error");
    g_clear_error(&error);
    return self;
  }
  std::string name = app_id + ".SingleInstance";
  std::string path = "/" + app_id + "/SingleInstance";
  // Object paths separate with slashes and allow no dots: "org.example.App" gives
  // "/org/example/App/SingleInstance".
  std::replace(path.begin(), path.end(), '.', '/');
  impl.interface_name = name;

  // The method is in place before the name is taken, so no second start finds the name without it.
  gchar* xml = g_strdup_printf(kInterfaceXml, name.c_str());
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
  g_free(xml);
  if (!node) {
    self->problem_ = error ? error->message : "bad interface";
    g_clear_error(&error);
    return self;
  }
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer data) {
        if (g_strcmp0(method, "ExecuteCallback") != 0) {
          g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                "no such method");
          return;
        }
        GVariantIter* iter = nullptr;
        const gchar* cwd = nullptr;
        // "&s" borrows text from the message instead of copying it. The strings are therefore
        // copied into args and dir before the reply below, which gives up the invocation and the
        // parameters it owns.
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
        std::vector<std::string> args;
        const gchar* arg = nullptr;
        while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
        g_variant_iter_free(iter);
        std::string dir = cwd ? cwd : "";
        // The reply goes out before the callback runs, so the second start does not wait for
        // whatever the callback does.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // An exception must not unwind through the bus's C code.
        try {
          static_cast<Impl*>(data)->deliver(std::move(args), std::move(dir));
        } catch (const std::exception& e) {
          log::error("single_instance", "Could not hand over the second start's arguments: {}", e.what());
        }
      },
      nullptr,
      nullptr,
      {}};
  impl.registration =
      g_dbus_connection_register_object(impl.bus, path.c_str(), node->interfaces[0], &vtable, &impl, nullptr, &error);
  // The registration keeps its own reference to the interface description.
  g_dbus_node_info_unref(node);
  if (!impl.registration) {
    self->problem_ = error ? error->message : "cannot register";
    g_clear_error(&error);
    return self;
  }

  // DBUS_NAME_FLAG_DO_NOT_QUEUE: either this start owns the name now, or another does.
  GVariant* reply = g_dbus_connection_call_sync(
      impl.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    self->problem_ = fmt::format("cannot take the bus name: {}", error ? error->message : "unknown error");
    g_clear_error(&error);
    return self;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // Any other result means that another process has the name, and this start goes on to hand over
  // its arguments.
  if (result == 1 || result == 4) {  // primary owner, or already the owner
    self->role_ = Role::Primary;
    return self;
  }

  // This start will not answer calls, so its object goes. Zeroing the id keeps the destructor from
  // unregistering it a second time.
  g_dbus_connection_unregister_object(impl.bus, impl.registration);
  impl.registration = 0;
  GVariantBuilder argv;
  g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
  // Bus strings must be UTF-8; an argument that is not would end this start
  // before it reached the running copy.
  for (const auto& a : args) g_variant_builder_add(&argv, "s", core::utf8_lossy(a).c_str());
  // The name serves as both bus name and interface name. The call blocks for up to 25 seconds.
  reply = g_dbus_connection_call_sync(impl.bus, name.c_str(), path.c_str(), name.c_str(), "ExecuteCallback",
                                      g_variant_new("(ass)", &argv, core::utf8_lossy(cwd).c_str()), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, &error);
  if (!reply) {
    self->problem_ = fmt::format("the running launcher did not answer: {}", error ? error->message : "unknown error");
    g_clear_error(&error);
  } else {
    g_variant_unref(reply);
  }
  // The role is Secondary even if the owner did not answer, because the name is still taken;
  // problem_ tells the two cases apart.
  self->role_ = Role::Secondary;
  return self;
}

SingleInstance::~SingleInstance() = default;

// Gives the name up so that a later start can become primary. Only a primary does anything here,
// and the role changes first, so a second call returns at once. The connection stays open until
// destruction, and a failed ReleaseName is ignored.
void SingleInstance::release() {
  if (role_ != Role::Primary || !impl_->bus) return;
  role_ = Role::Alone;
  if (impl_->registration) g_dbus_connection_unregister_object(impl_->bus, impl_->registration);
  impl_->registration = 0;
  GVariant* reply =
      g_dbus_connection_call_sync(impl_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", impl_->interface_name.c_str()),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

// Calls that came in early are replayed in their order of arrival. They are moved to a local list
// first, so the loop does not walk a member that the callback could reach.
void SingleInstance::on_second_start(Callback callback) {
  impl_->callback = std::move(callback);
  auto waiting = std::move(impl_->waiting);
  for (auto& [args, cwd] : waiting) impl_->callback(std::move(args), std::move(cwd));
}

}  // namespace tovel::shell
