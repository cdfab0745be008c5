#pragma once
// Stops the session's gnome-keyring and starts it again on the same home
// while the program runs. The bus would start a keyring of its own for a call
// to the Secret Service's name while nobody owns it, in the environment the
// bus was started with (not the test's home). So a stand-in queues for the
// name before the keyring stops: the name passes to it at once, and from it
// to the next keyring, and is never without an owner. A call that reaches
// the stand-in is refused at once, as a call to a keyring that is gone fails,
// and counted.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;

namespace pelvarok::testing {

// A connection of its own to the session bus (not the shared one), so that
// closing it leaves the bus's queue and its filters see only its own
// messages; null when the bus cannot be reached.
GDBusConnection* new_bus_connection();

// The owner of the Secret Service's name first, then those queued for it.
std::vector<std::string> queued_for_the_keyring();

// A connection of its own in the queue for the Secret Service's name; it
// exports nothing, so GDBus refuses every call that reaches it.
class KeyringStandIn {
 public:
  KeyringStandIn();
  ~KeyringStandIn();
  KeyringStandIn(const KeyringStandIn&) = delete;
  KeyringStandIn& operator=(const KeyringStandIn&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  // The calls that reached the stand-in (and were refused) so far.
  [[nodiscard]] int calls() const { return calls_.load(); }
  void leave();

 private:
  static GDBusMessage* count(GDBusConnection*, GDBusMessage* message, int incoming, void* self);

  GDBusConnection* connection_ = nullptr;
  std::string name_;
  std::atomic<int> calls_{0};
};

// Stops the keyring `keyring` (its process id, updated to the new one's), runs
// `while_gone` while only the stand-in owns the name, and starts a keyring
// again on `home`, where it finds what the first one kept; "" when done, else
// what failed.
std::string restart_keyring(pid_t& keyring, const std::string& home,
                            const std::function<void(const KeyringStandIn&)>& while_gone);

}  // namespace pelvarok::testing
