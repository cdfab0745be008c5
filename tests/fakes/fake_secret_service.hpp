#pragma once
// A Secret Service for tests, on the session bus of the test's own
// dbus-run-session under the name org.freedesktop.secrets; one per test
// program, as libsecret keeps its connection to the first it meets. It speaks the
// freedesktop protocol as libsecret uses it (a "plain" session, one
// collection "login" behind the alias "default", items found by their
// attributes) and keeps its items in memory.
//
// Its one trick is a keyring that answers late: calls of the methods put on
// hold are neither carried out nor answered until release(), while every
// other call is served at once. A write or removal held past the caller's
// bound therefore lands after the caller gave up on it, as a stopped or
// prompting keyring's does.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelvarok::testing {

class FakeSecretService {
 public:
  // Serves from a thread of its own on a bus connection of its own; see ok().
  FakeSecretService();
  ~FakeSecretService();
  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

  // From now on, calls of these methods ("CreateItem", "SetSecret",
  // "Delete", ...) wait unanswered and undone. Callable from any thread.
  void hold(std::set<std::string> methods);
  // Carries out and answers every held call in the order received, and holds
  // nothing more; returns once they are done.
  void release();
  // Calls held so far and not released.
  [[nodiscard]] std::size_t held() const;
  // Until `count` calls are held or `limit` has passed; whether they are.
  bool wait_held(std::size_t count, std::chrono::milliseconds limit);

  // Forgets every item.
  void clear();

  // The items whose "service" attribute is `service`: account ("username") to secret.
  [[nodiscard]] std::map<std::string, std::string> items(const std::string& service) const;

 private:
  struct Item {
    std::string path;
    std::map<std::string, std::string> attributes;
    std::string label;
    std::string secret;
    std::string content_type;
    guint registration = 0;
  };
  struct Held {
    GDBusMethodInvocation* invocation;
    std::string object_path;
    std::string method;
    GVariant* parameters;
  };

  void serve();
  // Runs step on the service's thread and returns once it has run.
  void on_own_thread(const std::function<void()>& step);
  // Carries the call out and answers it; the caller holds mutex_.
  void answer_locked(const std::string& object_path, const std::string& method, GVariant* parameters,
                     GDBusMethodInvocation* invocation);
  Item* find_locked(const std::string& path);
  std::vector<std::string> search_locked(GVariant* attributes) const;
  std::string create_locked(GVariant* properties, GVariant* secret, bool replace);
  void remove_locked(const std::string& path);

  static void on_method_call(GDBusConnection*, const gchar*, const gchar* object_path, const gchar*,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar* object_path, const gchar*,
                                   const gchar* name, GError**, gpointer self);
  static const GDBusInterfaceVTable kVTable;

  mutable std::mutex mutex_;  // guards everything below but the thread's own GLib objects
  std::condition_variable changed_;
  std::string error_;
  bool ready_ = false;
  std::set<std::string> holding_;
  std::vector<Held> held_;
  std::vector<Item> items_;
  int next_item_ = 1;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::thread thread_;
};

}  // namespace pelvarok::testing
