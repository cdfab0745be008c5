#include "support/keyring_stand_in.hpp"

#include <gio/gio.h>

#include <chrono>

#include "support/private_session_bus.hpp"
#include "support/real_program.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

constexpr const char* kSecretService = "org.freedesktop.secrets";
// Only a hung run waits this long for a condition.
constexpr std::chrono::seconds kHung{120};

}  // namespace

// Asks the bus daemon itself. An unreachable bus and a name without an owner both give an empty
// list, so callers wait for an exact size or content.
std::vector<std::string> queued_for_the_keyring() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return {};
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListQueuedOwners",
                                                g_variant_new("(s)", kSecretService), G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // Drops only this reference; the shared session connection is not closed.
  g_object_unref(bus);
  std::vector<std::string> names;
  if (reply == nullptr) {
    g_clear_error(&error);  // nobody owns it
    return names;
  }
  // "&s" lends pointers into the reply, so the names are copied before the reply is released.
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) names.emplace_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
}

GDBusConnection* new_bus_connection() {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  return connection;
}

// When connecting or asking for the name fails, name_ stays empty, which is how restart_keyring
// notices.
KeyringStandIn::KeyringStandIn() {
  connection_ = new_bus_connection();
  if (connection_ == nullptr) return;
  // Added before the name is requested, so a call arriving right after the name passes is counted.
  g_dbus_connection_add_filter(connection_, &KeyringStandIn::count, this, nullptr);
  GError* error = nullptr;
  // Flags 0 leave queueing allowed: with the name taken, the bus puts this connection behind the
  // owner.
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", kSecretService, 0u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return;
  }
  g_variant_unref(reply);
  name_ = g_dbus_connection_get_unique_name(connection_);
}

KeyringStandIn::~KeyringStandIn() { leave(); }

GDBusMessage* KeyringStandIn::count(GDBusConnection*, GDBusMessage* message, int incoming, void* self) {
  // GDBus runs filters on its worker thread, hence the atomic counter. Replies and signals are not
  // counted, and returning the message lets GDBus go on handling it.
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    ++static_cast<KeyringStandIn*>(self)->calls_;
  }
  return message;
}

void KeyringStandIn::leave() {
  if (connection_ == nullptr) return;
  // Closing makes the bus drop this connection from the queue and pass the name on. The null set
  // afterwards turns a second call, such as the destructor's, into a no-op.
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
}

std::string restart_keyring(pid_t& keyring, const std::string& home,
                            const std::function<void(const KeyringStandIn&)>& while_gone) {
  KeyringStandIn stand_in;
  if (stand_in.name().empty()) return "the stand-in could not queue for the name";
  if (!eventually([] { return queued_for_the_keyring().size() == 2; }, kHung)) return "the stand-in is not queued";
  stop_process(keyring, 3000);
  // An early return from here on must not leave the caller with the id of a stopped process.
  keyring = -1;
  if (!eventually([&] { return queued_for_the_keyring() == std::vector<std::string>{stand_in.name()}; }, kHung)) {
    return "the name did not pass to the stand-in";
  }
  while_gone(stand_in);
  std::string why;
  keyring = start_unlocked_keyring_at(home, &why);
  if (keyring <= 0) return "no keyring started again: " + why;
  if (!eventually([] { return queued_for_the_keyring().size() == 2; }, kHung)) return "the new keyring did not queue";
  stand_in.leave();
  if (!eventually(
          [&] {
            const auto names = queued_for_the_keyring();
            return names.size() == 1 && names.front() != stand_in.name();
          },
          kHung)) {
    return "the name did not pass to the new keyring";
  }
  return {};
}

}  // namespace pelvarok::testing
