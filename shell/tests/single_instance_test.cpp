// The single-instance name on a private session bus.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include "tovel/shell/single_instance.hpp"
#include "tovel/testing/desktop_session.hpp"

namespace tovel::shell {
namespace {

constexpr const char* kName = "app.morvane.launcher.SingleInstance";

// Asked over a connection of its own, as another program on the bus would see it.
bool name_has_owner(const std::string& bus_address) {
  GError* error = nullptr;
  GDBusConnection* other =
      g_dbus_connection_new_for_address_sync(bus_address.c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  EXPECT_TRUE(other) << (error ? error->message : "");
  if (!other) return false;
  GVariant* reply = g_dbus_connection_call_sync(other, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = false;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(other, nullptr, nullptr);
  g_object_unref(other);
  return owned;
}

TEST(SingleInstance, ReleaseGivesTheNameUpAtOnce) {
  testing::DesktopSession desktop;
  desktop.enter();
  auto instance = SingleInstance::start("app.morvane.launcher", {"tovel-launcher"}, "/");
  ASSERT_EQ(instance->role(), SingleInstance::Role::Primary) << instance->problem();
  EXPECT_TRUE(name_has_owner(desktop.bus_address()));
  // A build started in this one's place right after must find the name free.
  instance->release();
  EXPECT_FALSE(name_has_owner(desktop.bus_address()));
  instance->release();
}

}  // namespace
}  // namespace tovel::shell
