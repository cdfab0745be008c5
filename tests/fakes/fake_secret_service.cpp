/*
 * Answers the Secret Service's D-Bus calls from items kept in memory. The constructor starts a
 * thread that connects to the session bus, registers the fixed objects, takes the service's name
 * and runs a GLib main loop, from which method calls and property reads arrive. A call whose
 * method is on hold is parked in held_; any other is carried out at once by answer_locked, with
 * mutex_ held. release() and clear() touch registered objects, so they pass their work to the
 * loop's thread and block until it has run. When the destructor quits the loop, serve() fails the
 * calls still held, then unregisters its objects and closes the connection.
 */
#include "fakes/fake_secret_service.hpp"

#include <algorithm>
#include <chrono>

namespace pelvarok::testing {
namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
// Given out by ReadAlias and the Collections property; new items get numbered paths below it, such
// as /org/freedesktop/secrets/collection/login/1.
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
// libsecret writes to the default collection through its alias's path.
constexpr const char* kDefaultAliasPath = "/org/freedesktop/secrets/aliases/default";
// The one session object, handed to whoever opens a session. Close answers without unregistering
// it, so the path stays good for the next caller.
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/1";
// In the Secret Service protocol the path "/" in place of a prompt means that the call is complete
// and there is no prompt to wait for.
constexpr const char* kNoPrompt = "/";

// Joined with a dot and a method name, these make the full names that answer_locked compares,
// which keeps the service's SearchItems apart from the collection's.
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kSessionInterface = "org.freedesktop.Secret.Session";

// GDBus checks incoming calls against this description and refuses unknown methods and wrong
// argument types before on_method_call sees them. A new method therefore needs an entry here as
// well as a branch in answer_locked, and its reply must have the "out" types given here.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/><arg name="results" type="ao" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/>
    </method>
    <method name="SetSecret"><arg name="secret" type="(oayays)" direction="in"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// Returns a floating reference, which the enclosing g_variant_new or the property reply takes
// over, so callers do not unref it. Naming the type "ao" up front lets an empty list be built, as
// there is then no element to infer a type from.
GVariant* path_array(const std::vector<std::string>& paths) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
  for (const auto& p : paths) g_variant_builder_add(&b, "o", p.c_str());
  return g_variant_builder_end(&b);
}

// Copies the bytes, so text may go away afterwards. The length comes from size(), so a zero byte
// inside a secret does not cut it short.
GVariant* bytes(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// A secret in the "plain" session's form.
GVariant* secret_struct(const std::string& value, const std::string& content_type) {
  // The order is session, algorithm parameters, value, content type; read_secret relies on the
  // same order when it picks children 2 and 3.
  return g_variant_new("(o@ay@ays)", kSessionPath, bytes(""), bytes(value), content_type.c_str());
}

// The value and content type of a (oayays) secret.
std::pair<std::string, std::string> read_secret(GVariant* secret) {
  // This reference must last until the bytes are copied into text, since data points into the
  // variant.
  GVariant* value = g_variant_get_child_value(secret, 2);
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &n, 1));
  // GLib returns a null pointer for an empty array, and a std::string must not be built from null.
  std::string text(data ? data : "", data ? n : 0);
  g_variant_unref(value);
  const gchar* type = nullptr;
  // "&s" lends the string from inside secret instead of copying it; the returned pair holds a
  // copy, so the caller may unref secret afterwards.
  g_variant_get_child(secret, 3, "&s", &type);
  return {std::move(text), type ? type : ""};
}

// The borrowed keys and values are copied into the map. If a key comes twice in the dictionary,
// the later value wins.
std::map<std::string, std::string> read_attributes(GVariant* dict) {
  std::map<std::string, std::string> out;
  GVariantIter iter;
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  g_variant_iter_init(&iter, dict);
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[key] = value;
  return out;
}

}  // namespace

// One table serves the service, collection, session and item objects; the interface name and
// object path tell the callbacks which is meant. There is no setter because the properties in
// kIntrospection are all read-only.
const GDBusInterfaceVTable FakeSecretService::kVTable = {&FakeSecretService::on_method_call,
                                                         &FakeSecretService::on_get_property, nullptr, {}};

// Blocks until serve() has either set ready_ or left an error. The condition is tested under
// mutex_, so a report made before the wait begins is not missed.
FakeSecretService::FakeSecretService() {
  // A context of its own lets the service answer while the test's thread is blocked in a
  // synchronous call and runs no main loop.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { serve(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_ || !error_.empty(); });
}

// The thread is joined before the loop and context are released, because serve() uses both until
// it returns. After a failed start the loop is not running and the quit has no effect.
FakeSecretService::~FakeSecretService() {
  g_main_loop_quit(loop_);
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FakeSecretService::serve() {
  // GDBus delivers calls to the context that was the thread's default when an object was
  // registered, so this must come before the registrations below.
  g_main_context_push_thread_default(context_);
  // Takes ownership of error, which may be null: a name owned by someone else is a normal reply
  // and not a GError. The text must not be empty, since the constructor and ok() read a non-empty
  // error_ as the failure.
  auto fail_with = [this](const std::string& why, GError* error) {
    std::lock_guard lock(mutex_);
    error_ = why + (error && error->message ? std::string(": ") + error->message : std::string());
    if (error) g_error_free(error);
    changed_.notify_all();
  };
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    fail_with("no session bus", error);
    g_main_context_pop_thread_default(context_);
    return;
  }
  // g_bus_get_sync would give the connection shared by the whole process, and closing that one at
  // the end would cut off the code under test. The message bus flag makes GDBus do the bus's
  // opening handshake.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection_ == nullptr) {
    fail_with("no bus connection", error);
    g_main_context_pop_thread_default(context_);
    return;
  }
  // Kept until the connection is closed, because create_locked looks up the item interface in it
  // for each new item.
  node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  std::vector<guint> fixed;
  // Registered before the name is requested, so a client that finds the name finds the objects
  // too. The collection is registered twice, under its own path and the alias's, and both reach
  // the same items.
  for (auto [path, iface] : {std::pair{kServicePath, kServiceInterface},
                             std::pair{kCollectionPath, kCollectionInterface},
                             std::pair{kDefaultAliasPath, kCollectionInterface},
                             std::pair{kSessionPath, kSessionInterface}}) {
    // The instance goes along as user data, which the static callbacks cast back; with no free
    // function given, GLib does not manage its lifetime.
    fixed.push_back(g_dbus_connection_register_object(connection_, path,
                                                      g_dbus_node_info_lookup_interface(node_, iface), &kVTable,
                                                      this, nullptr, nullptr));
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // Stays 0 when the call itself fails, so a failed request and a refused name share the failure
  // branch; only the failed call adds a GError's message.
  guint32 owned = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &owned);
    g_variant_unref(reply);
  }
  if (owned == 1) {
    // Ready once the loop runs, so that a quit from the destructor is never lost.
    GSource* started = g_idle_source_new();
    g_source_set_callback(
        started,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<FakeSecretService*>(data);
          std::lock_guard lock(self->mutex_);
          self->ready_ = true;
          self->changed_.notify_all();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // The context takes its own reference to the source, so the one from g_idle_source_new is
    // dropped right after.
    g_source_attach(started, context_);
    g_source_unref(started);
    // Method calls, property reads and the steps from on_own_thread are served here until the
    // destructor quits the loop.
    g_main_loop_run(loop_);
  } else {
    fail_with("org.freedesktop.secrets is taken", error);
  }

  {
    std::lock_guard lock(mutex_);
    // Each held invocation still owes its caller a reply. Failing it here frees a client that
    // would otherwise wait for its own timeout.
    for (auto& h : held_) {
      g_dbus_method_invocation_return_dbus_error(h.invocation, "org.freedesktop.DBus.Error.Failed", "service gone");
      g_variant_unref(h.parameters);
    }
    held_.clear();
    for (auto& item : items_) g_dbus_connection_unregister_object(connection_, item.registration);
    items_.clear();
  }
  for (guint id : fixed) g_dbus_connection_unregister_object(connection_, id);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_dbus_node_info_unref(node_);
  g_main_context_pop_thread_default(context_);
}

// Replaces the earlier set instead of adding to it. Calls already held stay held, even when the
// new set is empty. Bare names are compared, so "SearchItems" holds both the service's and the
// collection's.
void FakeSecretService::hold(std::set<std::string> methods) {
  std::lock_guard lock(mutex_);
  holding_ = std::move(methods);
}

// The caller must not hold mutex_, since the steps passed here lock it on the other thread. The
// loop has to be running, so this is for a service whose ok() is true. Job can live on the
// caller's stack because the caller does not return before done is set.
void FakeSecretService::on_own_thread(const std::function<void()>& step) {
  struct Job {
    const std::function<void()>* step;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  } job{&step, {}, {}, false};
  g_main_context_invoke(
      context_,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        (*job->step)();
        // Notifying with the lock held keeps job alive through the call: the waiting caller cannot
        // return and destroy it until the lock is let go.
        std::lock_guard lock(job->mutex);
        job->done = true;
        job->done_cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock lock(job.mutex);
  job.done_cv.wait(lock, [&] { return job.done; });
}

void FakeSecretService::release() {
  // On the service's own thread: new items are objects served from its context.
  on_own_thread([this] {
    std::lock_guard lock(mutex_);
    // Emptied before the held calls are answered, and all under one lock, so a later call is
    // served directly and cannot end up in the list being worked off.
    holding_.clear();
    std::vector<Held> held;
    held.swap(held_);
    for (auto& h : held) {
      answer_locked(h.object_path, h.method, h.parameters, h.invocation);
      // Drops the reference taken in on_method_call. The invocation needs no such step, as the
      // reply consumes it.
      g_variant_unref(h.parameters);
    }
    changed_.notify_all();
  });
}

// Calls on hold are left alone, so a held CreateItem can still add an item afterwards. next_item_
// is not reset either, and paths from before are not used again.
void FakeSecretService::clear() {
  on_own_thread([this] {
    std::lock_guard lock(mutex_);
    for (auto& item : items_) g_dbus_connection_unregister_object(connection_, item.registration);
    items_.clear();
  });
}

std::size_t FakeSecretService::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

// Returns true at once when enough calls are already held, and more than count will do.
// on_method_call wakes it for each newly held call.
bool FakeSecretService::wait_held(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return held_.size() >= count; });
}

// Items without a "username" are left out. If two items of the service share a username, the one
// created later shows.
std::map<std::string, std::string> FakeSecretService::items(const std::string& service) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  for (const auto& item : items_) {
    auto s = item.attributes.find("service");
    auto u = item.attributes.find("username");
    if (s != item.attributes.end() && s->second == service && u != item.attributes.end()) {
      out[u->second] = item.secret;
    }
  }
  return out;
}

void FakeSecretService::on_method_call(GDBusConnection*, const gchar*, const gchar* object_path,
                                             const gchar* iface, const gchar* method, GVariant* parameters,
                                             GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeSecretService*>(data);
  // Held through the whole answer, which is what the _locked methods rely on.
  std::lock_guard lock(self->mutex_);
  if (self->holding_.contains(method)) {
    // The parameters belong to GDBus during the callback, so a held call takes its own reference.
    // The invocation stays ours until it is replied to. The method is stored with its interface,
    // in the form answer_locked compares.
    self->held_.push_back(
        Held{invocation, object_path, std::string(iface) + "." + method, g_variant_ref(parameters)});
    self->changed_.notify_all();
    return;
  }
  self->answer_locked(object_path, std::string(iface) + "." + method, parameters, invocation);
}

// Each branch sends exactly one reply, which also gives up the invocation, so a new branch must do
// so on every way out. Held calls come through here later, when the item they name may already be
// gone.
void FakeSecretService::answer_locked(const std::string& object_path, const std::string& call, GVariant* parameters,
                                      GDBusMethodInvocation* invocation) {
  const std::string service = std::string(kServiceInterface) + ".";
  const std::string collection = std::string(kCollectionInterface) + ".";
  const std::string item = std::string(kItemInterface) + ".";
  if (call == service + "OpenSession") {
    const gchar* algorithm = nullptr;
    g_variant_get_child(parameters, 0, "&s", &algorithm);
    // libsecret first asks for an encrypted session, and NotSupported is the error on which it
    // tries "plain" next.
    if (std::string_view(algorithm) != "plain") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                 "only plain sessions");
      return;
    }
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")),
                                                        kSessionPath));
  } else if (call == service + "SearchItems") {
    GVariant* attrs = g_variant_get_child_value(parameters, 0);
    const auto found = search_locked(attrs);
    g_variant_unref(attrs);
    // The reply lists unlocked and locked items apart. Nothing here is ever locked, so the second
    // list is empty.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@ao)", path_array(found), path_array({})));
  } else if (call == collection + "SearchItems") {
    GVariant* attrs = g_variant_get_child_value(parameters, 0);
    const auto found = search_locked(attrs);
    g_variant_unref(attrs);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", path_array(found)));
  } else if (call == service + "Unlock") {
    // Hands the same paths back as unlocked, without looking them up.
    GVariant* objects = g_variant_get_child_value(parameters, 0);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ao@o)", objects, g_variant_new_object_path(kNoPrompt)));
  } else if (call == service + "GetSecrets") {
    GVariant* paths = g_variant_get_child_value(parameters, 0);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{o(oayays)}"));
    GVariantIter iter;
    const gchar* p = nullptr;
    g_variant_iter_init(&iter, paths);
    while (g_variant_iter_next(&iter, "&o", &p)) {
      // A path with no item is left out of the answer and does not fail the whole call.
      if (Item* found = find_locked(p)) {
        g_variant_builder_add(&b, "{o@(oayays)}", p, secret_struct(found->secret, found->content_type));
      }
    }
    // Released only after the loop, because p points into it.
    g_variant_unref(paths);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&b)));
  } else if (call == service + "ReadAlias") {
    // Whatever alias is asked for, the answer is the one collection.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
  } else if (call == collection + "CreateItem") {
    GVariant* props = g_variant_get_child_value(parameters, 0);
    GVariant* secret = g_variant_get_child_value(parameters, 1);
    // The "b" format writes a gboolean, which is an int, so a C++ bool must not be passed here.
    gboolean replace = FALSE;
    g_variant_get_child(parameters, 2, "b", &replace);
    const std::string path = create_locked(props, secret, replace);
    g_variant_unref(props);
    g_variant_unref(secret);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", path.c_str(), kNoPrompt));
  } else if (call == item + "Delete") {
    // Removing an item that is already gone does nothing, so the second of two held deletes is
    // answered like the first.
    remove_locked(object_path);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kNoPrompt));
  } else if (call == item + "GetSecret") {
    Item* found = find_locked(object_path);
    if (found == nullptr) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject", "gone");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@(oayays))", secret_struct(found->secret, found->content_type)));
  } else if (call == item + "SetSecret") {
    Item* found = find_locked(object_path);
    if (found == nullptr) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject", "gone");
      return;
    }
    GVariant* secret = g_variant_get_child_value(parameters, 0);
    // Replaces the value and content type; the item's label, attributes and path stay.
    std::tie(found->secret, found->content_type) = read_secret(secret);
    g_variant_unref(secret);
    // A null value stands for an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (call == std::string(kSessionInterface) + ".Close") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", call.c_str());
  }
}

// hold() does not affect property reads. The tests run from shared to specific: Locked, Created
// and Modified are answered alike for collections and items, and only then does the interface
// decide what Label means.
GVariant* FakeSecretService::on_get_property(GDBusConnection*, const gchar*, const gchar* object_path,
                                                   const gchar* iface, const gchar* name, GError**, gpointer data) {
  auto* self = static_cast<FakeSecretService*>(data);
  std::lock_guard lock(self->mutex_);
  const std::string_view i(iface);
  const std::string_view n(name);
  if (i == kServiceInterface) return path_array({kCollectionPath});
  if (n == "Locked") return g_variant_new_boolean(FALSE);
  if (n == "Created" || n == "Modified") return g_variant_new_uint64(0);
  if (i == kCollectionInterface) {
    if (n == "Label") return g_variant_new_string("Login");
    std::vector<std::string> paths;
    for (const auto& item : self->items_) paths.push_back(item.path);
    return path_array(paths);
  }
  Item* found = self->find_locked(object_path);
  if (n == "Label") return g_variant_new_string(found ? found->label.c_str() : "");
  // Attributes is the one property left at this point.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
  if (found) {
    for (const auto& [k, v] : found->attributes) g_variant_builder_add(&b, "{ss}", k.c_str(), v.c_str());
  }
  return g_variant_builder_end(&b);
}

// The pointer reaches into items_, so it is good only while mutex_ is held and no item is added or
// removed.
FakeSecretService::Item* FakeSecretService::find_locked(const std::string& path) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.path == path; });
  return it == items_.end() ? nullptr : &*it;
}

// An item matches if it has each wanted attribute with the same value; its other attributes do not
// matter. Wanting service=pos finds an item with service=pos and username=ali, and an empty query
// finds every item.
std::vector<std::string> FakeSecretService::search_locked(GVariant* attributes) const {
  const auto wanted = read_attributes(attributes);
  std::vector<std::string> found;
  for (const auto& item : items_) {
    const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const auto& kv) {
      auto it = item.attributes.find(kv.first);
      return it != item.attributes.end() && it->second == kv.second;
    });
    if (all) found.push_back(item.path);
  }
  return found;
}

std::string FakeSecretService::create_locked(GVariant* properties, GVariant* secret, bool replace) {
  std::map<std::string, std::string> attributes;
  std::string label;
  // Gives null when the property is missing or of another type, and the item then gets no
  // attributes.
  GVariant* attrs =
      g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
  if (attrs) {
    attributes = read_attributes(attrs);
    g_variant_unref(attrs);
  }
  GVariant* label_value =
      g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING);
  if (label_value) {
    label = g_variant_get_string(label_value, nullptr);
    g_variant_unref(label_value);
  }
  auto [value, content_type] = read_secret(secret);
  // Unlike a search, replacing needs the whole attribute set to be equal: service=pos alone does
  // not replace service=pos with username=ali. The replaced item keeps its path and registration.
  // Without replace, a second item with the same attributes is added.
  if (replace) {
    for (auto& item : items_) {
      if (item.attributes == attributes) {
        item.secret = value;
        item.content_type = content_type;
        item.label = label;
        return item.path;
      }
    }
  }
  Item item;
  item.path = std::string(kCollectionPath) + "/" + std::to_string(next_item_++);
  item.attributes = std::move(attributes);
  item.label = std::move(label);
  item.secret = std::move(value);
  item.content_type = std::move(content_type);
  // This must run on the service's thread, as the object is served from the context current at
  // registration. on_method_call and release() both see to that.
  item.registration = g_dbus_connection_register_object(connection_, item.path.c_str(),
                                                        g_dbus_node_info_lookup_interface(node_, kItemInterface),
                                                        &kVTable, this, nullptr, nullptr);
  items_.push_back(std::move(item));
  // item was moved from above, so the path is read from the stored copy.
  return items_.back().path;
}

void FakeSecretService::remove_locked(const std::string& path) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.path == path; });
  if (it == items_.end()) return;
  // The registration id lives in the item, so the object is unregistered before the item is
  // erased.
  g_dbus_connection_unregister_object(connection_, it->registration);
  items_.erase(it);
}

}  // namespace pelvarok::testing
