// The calls by object path are the part of libsecret that lets a write or a
// removal go out as one D-Bus call whose time limit is ours to give.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include "keyring/keyring_calls.hpp"

#include <libsecret/secret.h>

#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "keyring/secret_store.hpp"

namespace pelvarok {
namespace {

constexpr const char* kTarget = "default";
constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kNoPrompt = "/";
constexpr const char* kServiceName = "org.freedesktop.secrets";
// Where libsecret's connection keeps the owner of kServiceName it was made with.
constexpr const char* kOwnerKey = "pelvarok-made-with-owner";

// The one owner of a GLib or libsecret object: frees it with Free when it goes.
template <typename T, auto Free>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* ptr) : ptr_(ptr) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  [[nodiscard]] T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For a call that hands back a new object through a pointer argument.
  T** out() {
    reset();
    return &ptr_;
  }
  void reset(T* ptr = nullptr) {
    if (ptr_) Free(ptr_);
    ptr_ = ptr;
  }

 private:
  T* ptr_ = nullptr;
};

using ServiceRef = Owned<SecretService, g_object_unref>;
using BusRef = Owned<GDBusConnection, g_object_unref>;
using SecretValueRef = Owned<SecretValue, secret_value_unref>;
using ReplyRef = Owned<GVariant, g_variant_unref>;
using TableRef = Owned<GHashTable, g_hash_table_unref>;
using TextRef = Owned<gchar, g_free>;
using PathsRef = Owned<gchar*, g_strfreev>;

struct KeyringError {
  Owned<GError, g_error_free> error;
  // The D-Bus error name the keyring answered with, if any.
  [[nodiscard]] std::string remote_name() const {
    if (!error) return {};
    TextRef name{g_dbus_error_get_remote_error(error.get())};
    return name ? name.get() : "";
  }
  [[nodiscard]] std::string text() const {
    if (!error || !error->message) return "unknown Secret Service failure";
    g_dbus_error_strip_remote_error(error.get());
    return error->message;
  }
  [[nodiscard]] OfflineError keychain() const { return err_keychain(text()); }
};

struct KeyringAttributes {
  TableRef table;
  explicit KeyringAttributes(std::string_view service)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  }
  KeyringAttributes(std::string_view service, std::string_view account) : KeyringAttributes(service) {
    g_hash_table_insert(table.get(), g_strdup("username"), g_strndup(account.data(), account.size()));
    g_hash_table_insert(table.get(), g_strdup("target"), g_strdup(kTarget));
  }

  [[nodiscard]] GVariant* as_variant() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table.get());
    while (g_hash_table_iter_next(&it, &key, &value)) {
      g_variant_builder_add(&b, "{ss}", static_cast<const char*>(key), static_cast<const char*>(value));
    }
    return g_variant_builder_end(&b);
  }
};

bool names_a_missing_object(const std::string& name) {
  return name == "org.freedesktop.Secret.Error.NoSuchObject" || name == "org.freedesktop.DBus.Error.UnknownObject" ||
         name == "org.freedesktop.DBus.Error.UnknownMethod";
}

// The owner of the Secret Service's well-known name now, empty while nobody
// owns it. The bus itself answers: asking starts no keyring.
Result<std::string> service_owner() {
  KeyringError err;
  BusRef bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.error.out())};
  if (!bus) return fail(err.keychain());
  ReplyRef reply{g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kServiceName),
                                             G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, err.error.out())};
  if (reply.get() == nullptr) {
    if (err.remote_name() == "org.freedesktop.DBus.Error.NameHasNoOwner") return std::string();
    return fail(err.keychain());
  }
  const gchar* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner);
}

// libsecret's one connection of the process with an open session, as it is
// now or made anew. A connection that could not be made is not kept, or the
// next call would find it half made.
Result<void> take_service(ServiceRef& out) {
  KeyringError err;
  out.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, err.error.out()));
  if (out) return {};
  secret_service_disconnect();
  return fail(err.keychain());
}

// Making and letting go of libsecret's connection, one thread at a time.
std::mutex g_connect_mutex;

// The shared connection to the Secret Service with an open session. libsecret
// keeps one per process, bound to the keyring it was made with: its calls go
// to that daemon's own bus name, and its session lives there. A keyring that
// stopped, or started again, leaves it answering "not provided by any .service
// files" for good. So the connection notes the owner of the well-known name it
// was made with, and when another one owns the name (or none does) it is let
// go and made anew, finding the keyring by that name as the first one did.
// `owner` is the owner it is bound to.
Result<void> connect(ServiceRef& out, std::string& owner) {
  std::lock_guard lock(g_connect_mutex);
  auto now = service_owner();
  if (!now) return fail(std::move(now).error());
  owner = *now;
  if (auto r = take_service(out); !r) return r;
  const auto* made_with = static_cast<const char*>(g_object_get_data(G_OBJECT(out.get()), kOwnerKey));
  if (made_with != nullptr && owner == made_with) return {};
  if (made_with != nullptr) {
    out.reset();
    secret_service_disconnect();
    if (auto r = take_service(out); !r) return r;
  }
  g_object_set_data_full(G_OBJECT(out.get()), kOwnerKey, g_strdup(owner.c_str()), g_free);
  return {};
}

// The daemon the connection was made with, by its own bus name: an object
// path of that daemon means nothing to another one, which would answer that
// the object is missing, as if the item were removed. A call to a daemon
// that is gone fails instead, and is made again on the new one.
const char* bound_daemon(SecretService* svc) {
  const auto* made_with = static_cast<const char*>(g_object_get_data(G_OBJECT(svc), kOwnerKey));
  return made_with != nullptr && *made_with != '\0' ? made_with : g_dbus_proxy_get_name(G_DBUS_PROXY(svc));
}

// Runs call on the keyring. A call that failed while the daemon it went to
// gave way to another (stopped, restarted: "Message recipient disconnected
// from message bus without replying") is made once more, on the daemon that
// owns the name now. Every call here may be made twice: a read or a removal
// changes nothing the second time, and a write looks its item up first and
// updates it in place, so the account still ends with one item of the value.
template <typename Call>
auto on_the_keyring(Call call) -> decltype(call(static_cast<SecretService*>(nullptr))) {
  ServiceRef svc;
  std::string owner;
  if (auto c = connect(svc, owner); !c) return fail(std::move(c).error());
  auto first = call(svc.get());
  if (first) return first;
  auto now = service_owner();
  if (!now || now->empty() || *now == owner) return first;
  svc.reset();
  if (auto c = connect(svc, owner); !c) return first;
  return call(svc.get());
}

// A call that waits for the keyring's answer however long it takes (G_MAXINT
// is GDBus's "no time limit"): a call left behind may still change the
// keyring, so what it did is known only from its answer.
GVariant* call_until_answered(SecretService* svc, const char* path, const char* iface, const char* method,
                              GVariant* params, const GVariantType* reply_type, KeyringError& err) {
  return g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(svc)), bound_daemon(svc), path, iface,
                                     method, params,
                                     reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, err.error.out());
}

// The prompt a write or removal answered with (a locked keyring, say). A
// prompt whose wait ended without its answer is dismissed, and that call too
// waits for the keyring: what the prompt stood for is then never done later.
Result<void> complete_prompt(SecretService* svc, const char* prompt, const GVariantType* type) {
  if (prompt == nullptr || std::string_view(prompt) == kNoPrompt) return {};
  KeyringError err;
  if (ReplyRef result{secret_service_prompt_at_dbus_path_sync(svc, prompt, nullptr, type, err.error.out())}) {
    return {};
  }
  if (!err.error) return fail(err_keychain("the keyring's prompt was dismissed"));
  KeyringError dismiss_err;
  ReplyRef dismissed{call_until_answered(svc, prompt, kPromptInterface, "Dismiss", g_variant_new("()"), nullptr,
                                         dismiss_err)};
  return fail(err.keychain());
}

Result<void> unlock(SecretService* svc, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::vector<const gchar*> raw;
  for (const auto& p : paths) raw.push_back(p.c_str());
  raw.push_back(nullptr);
  KeyringError err;
  PathsRef unlocked;
  const gint count = secret_service_unlock_dbus_paths_sync(svc, raw.data(), nullptr, unlocked.out(), err.error.out());
  if (err.error) return fail(err.keychain());
  if (count < static_cast<gint>(paths.size())) return fail(err_keychain("the keyring stays locked"));
  return {};
}

// The items matching the attributes, every locked one unlocked first.
Result<std::vector<std::string>> find_items(SecretService* svc, const KeyringAttributes& attrs) {
  KeyringError err;
  PathsRef unlocked;
  PathsRef locked;
  if (!secret_service_search_for_dbus_paths_sync(svc, nullptr, attrs.table.get(), nullptr, unlocked.out(),
                                                 locked.out(), err.error.out())) {
    return fail(err.keychain());
  }
  std::vector<std::string> found;
  std::vector<std::string> to_unlock;
  for (gchar** p = unlocked.get(); p && *p; ++p) found.emplace_back(*p);
  for (gchar** p = locked.get(); p && *p; ++p) to_unlock.emplace_back(*p);
  if (auto r = unlock(svc, to_unlock); !r) return fail(std::move(r).error());
  found.insert(found.end(), to_unlock.begin(), to_unlock.end());
  return found;
}

Result<void> delete_item(SecretService* svc, const std::string& path) {
  KeyringError err;
  ReplyRef reply{call_until_answered(svc, path.c_str(), kItemInterface, "Delete", g_variant_new("()"),
                                     G_VARIANT_TYPE("(o)"), err)};
  if (!reply.get()) {
    if (names_a_missing_object(err.remote_name())) return {};  // gone meanwhile: removed
    return fail(err.keychain());
  }
  const gchar* prompt = nullptr;
  g_variant_get(reply.get(), "(&o)", &prompt);
  return complete_prompt(svc, prompt, nullptr);
}

Result<void> create_default_collection(SecretService* svc) {
  TableRef props{g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref))};
  g_hash_table_insert(props.get(), const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                      g_variant_ref_sink(g_variant_new_string("Default keyring")));
  KeyringError err;
  TextRef path{secret_service_create_collection_dbus_path_sync(svc, props.get(), "default",
                                                               SECRET_COLLECTION_CREATE_NONE, nullptr, err.error.out())};
  if (err.error) return fail(err.keychain());
  return {};
}

Result<void> create_item(SecretService* svc, std::string_view account, const KeyringAttributes& attrs,
                         SecretValue* secret) {
  const std::string label = "Pelvarok Zaviv (" + std::string(account) + ")";
  bool unlocked = false;
  bool created = false;
  while (true) {
    GVariant* encoded = secret_service_encode_dbus_secret(svc, secret);
    if (encoded == nullptr) return fail(err_keychain("no session with the Secret Service"));
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(label.c_str()));
    g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Attributes", attrs.as_variant());
    KeyringError err;
    ReplyRef reply{call_until_answered(svc, kDefaultCollection, kCollectionInterface, "CreateItem",
                                       g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&props), encoded, TRUE),
                                       G_VARIANT_TYPE("(oo)"), err)};
    if (reply.get()) {
      const gchar* item = nullptr;
      const gchar* prompt = nullptr;
      g_variant_get(reply.get(), "(&o&o)", &item, &prompt);
      return complete_prompt(svc, prompt, G_VARIANT_TYPE("o"));
    }
    const std::string name = err.remote_name();
    if (!unlocked && name == "org.freedesktop.Secret.Error.IsLocked") {
      unlocked = true;
      if (auto r = unlock(svc, {kDefaultCollection}); !r) return r;
      continue;
    }
    if (!created && names_a_missing_object(name)) {
      created = true;
      if (auto r = create_default_collection(svc); !r) return r;
      continue;
    }
    return fail(err.keychain());
  }
}

}  // namespace

Result<std::optional<std::string>> keyring_get(std::string_view service, std::string_view account) {
  return on_the_keyring([&](SecretService* svc) -> Result<std::optional<std::string>> {
    KeyringAttributes attrs(service, account);
    KeyringError err;
    SecretValueRef value{secret_service_lookup_sync(svc, nullptr, attrs.table.get(), nullptr, err.error.out())};
    if (err.error) return fail(err.keychain());
    if (!value.get()) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!is_valid_utf8(text)) return fail(err_keychain("the stored secret is not UTF-8 text"));
    return std::optional<std::string>(std::move(text));
  });
}

Result<void> keyring_set(std::string_view service, std::string_view account, std::string_view value) {
  return on_the_keyring([&](SecretService* svc) -> Result<void> {
    KeyringAttributes attrs(service, account);
    SecretValueRef secret{secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain")};
    // An item found by the three attributes is updated in place, wherever it
    // lives, so an account never ends up with two items.
    auto found = find_items(svc, attrs);
    if (!found) return fail(std::move(found).error());
    if (found->empty()) return create_item(svc, account, attrs, secret.get());
    GVariant* encoded = secret_service_encode_dbus_secret(svc, secret.get());
    if (encoded == nullptr) return fail(err_keychain("no session with the Secret Service"));
    KeyringError err;
    ReplyRef reply{call_until_answered(svc, found->front().c_str(), kItemInterface, "SetSecret",
                                       g_variant_new("(@(oayays))", encoded), nullptr, err)};
    if (!reply.get()) return fail(err.keychain());
    for (std::size_t i = 1; i < found->size(); ++i) {
      if (auto r = delete_item(svc, (*found)[i]); !r) return r;
    }
    return {};
  });
}

Result<void> keyring_remove(std::string_view service, std::string_view account) {
  return on_the_keyring([&](SecretService* svc) -> Result<void> {
    KeyringAttributes attrs(service, account);
    auto found = find_items(svc, attrs);
    if (!found) return fail(std::move(found).error());
    for (const auto& path : *found) {
      if (auto r = delete_item(svc, path); !r) return r;
    }
    return {};
  });
}

Result<void> keyring_remove_device_secrets(std::string_view service) {
  return on_the_keyring([&](SecretService* svc) -> Result<void> {
    KeyringAttributes attrs(service);
    auto found = find_items(svc, attrs);
    if (!found) return fail(std::move(found).error());
    for (const auto& path : *found) {
      // The item's account, read from its attributes; a read may be given up on.
      KeyringError err;
      ReplyRef reply{g_dbus_connection_call_sync(
          g_dbus_proxy_get_connection(G_DBUS_PROXY(svc)), bound_daemon(svc), path.c_str(),
          "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kItemInterface, "Attributes"),
          G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, err.error.out())};
      if (!reply.get()) {
        if (names_a_missing_object(err.remote_name())) continue;
        return fail(err.keychain());
      }
      ReplyRef boxed;
      g_variant_get(reply.get(), "(v)", boxed.out());
      const gchar* user = nullptr;
      const bool has_user = boxed && g_variant_is_of_type(boxed.get(), G_VARIANT_TYPE("a{ss}")) &&
                            g_variant_lookup(boxed.get(), "username", "&s", &user);
      const bool device_secret = has_user && std::string_view(user).starts_with(kDeviceSecretPrefix);
      if (!device_secret) continue;
      if (auto r = delete_item(svc, path); !r) return r;
    }
    return {};
  });
}

}  // namespace pelvarok
