// The calls by object path are the part of libsecret that lets a write or a
// removal go out as one D-Bus call whose time limit is ours to give.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include "keyring/keyring_calls.hpp"

#include <libsecret/secret.h>

#include <mutex>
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

// One owner for each GLib resource used below.
struct KeyringError {
  GError* error = nullptr;
  KeyringError() = default;
  KeyringError(const KeyringError&) = delete;
  KeyringError& operator=(const KeyringError&) = delete;
  ~KeyringError() {
    if (error) g_error_free(error);
  }
  // The D-Bus error name the keyring answered with, if any.
  [[nodiscard]] std::string remote_name() const {
    if (!error) return {};
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string out = name ? name : "";
    g_free(name);
    return out;
  }
  [[nodiscard]] std::string text() const {
    if (!error || !error->message) return "unknown Secret Service failure";
    g_dbus_error_strip_remote_error(error);
    return error->message;
  }
  [[nodiscard]] OfflineError keychain() const { return err_keychain(text()); }
};

struct KeyringAttributes {
  GHashTable* table;
  explicit KeyringAttributes(std::string_view service)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
  }
  KeyringAttributes(std::string_view service, std::string_view account) : KeyringAttributes(service) {
    g_hash_table_insert(table, g_strdup("username"), g_strndup(account.data(), account.size()));
    g_hash_table_insert(table, g_strdup("target"), g_strdup(kTarget));
  }
  ~KeyringAttributes() { g_hash_table_unref(table); }
  KeyringAttributes(const KeyringAttributes&) = delete;
  KeyringAttributes& operator=(const KeyringAttributes&) = delete;

  [[nodiscard]] GVariant* as_variant() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      g_variant_builder_add(&b, "{ss}", static_cast<const char*>(key), static_cast<const char*>(value));
    }
    return g_variant_builder_end(&b);
  }
};

struct ServiceRef {
  SecretService* ptr = nullptr;
  ServiceRef() = default;
  ServiceRef(const ServiceRef&) = delete;
  ServiceRef& operator=(const ServiceRef&) = delete;
  ~ServiceRef() {
    if (ptr) g_object_unref(ptr);
  }
};

struct SecretValueRef {
  SecretValue* ptr = nullptr;
  ~SecretValueRef() {
    if (ptr) secret_value_unref(ptr);
  }
};

struct ReplyRef {
  GVariant* ptr = nullptr;
  ~ReplyRef() {
    if (ptr) g_variant_unref(ptr);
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
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
  if (bus == nullptr) return fail(err.keychain());
  ReplyRef reply{g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kServiceName),
                                             G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err.error)};
  g_object_unref(bus);
  if (reply.ptr == nullptr) {
    if (err.remote_name() == "org.freedesktop.DBus.Error.NameHasNoOwner") return std::string();
    return fail(err.keychain());
  }
  const gchar* owner = nullptr;
  g_variant_get(reply.ptr, "(&s)", &owner);
  return std::string(owner);
}

// libsecret's one connection of the process with an open session, as it is
// now or made anew. A connection that could not be made is not kept, or the
// next call would find it half made.
Result<void> take_service(ServiceRef& out) {
  KeyringError err;
  out.ptr = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.error);
  if (out.ptr) return {};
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
Result<void> connect(ServiceRef& out) {
  std::lock_guard lock(g_connect_mutex);
  auto owner = service_owner();
  if (!owner) return fail(std::move(owner).error());
  if (auto r = take_service(out); !r) return r;
  const auto* made_with = static_cast<const char*>(g_object_get_data(G_OBJECT(out.ptr), kOwnerKey));
  if (made_with != nullptr && *owner == made_with) return {};
  if (made_with != nullptr) {
    g_object_unref(out.ptr);
    out.ptr = nullptr;
    secret_service_disconnect();
    if (auto r = take_service(out); !r) return r;
  }
  g_object_set_data_full(G_OBJECT(out.ptr), kOwnerKey, g_strdup(owner->c_str()), g_free);
  return {};
}

// A call that waits for the keyring's answer however long it takes (G_MAXINT
// is GDBus's "no time limit"): a call left behind may still change the
// keyring, so what it did is known only from its answer.
GVariant* call_until_answered(SecretService* svc, const char* path, const char* iface, const char* method,
                              GVariant* params, const GVariantType* reply_type, KeyringError& err) {
  return g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(svc)),
                                     g_dbus_proxy_get_name(G_DBUS_PROXY(svc)), path, iface, method, params,
                                     reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &err.error);
}

// The prompt a write or removal answered with (a locked keyring, say). A
// prompt whose wait ended without its answer is dismissed, and that call too
// waits for the keyring: what the prompt stood for is then never done later.
Result<void> complete_prompt(SecretService* svc, const char* prompt, const GVariantType* type) {
  if (prompt == nullptr || std::string_view(prompt) == kNoPrompt) return {};
  KeyringError err;
  GVariant* result = secret_service_prompt_at_dbus_path_sync(svc, prompt, nullptr, type, &err.error);
  if (result) {
    g_variant_unref(result);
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
  gchar** unlocked = nullptr;
  const gint count = secret_service_unlock_dbus_paths_sync(svc, raw.data(), nullptr, &unlocked, &err.error);
  g_strfreev(unlocked);
  if (err.error) return fail(err.keychain());
  if (count < static_cast<gint>(paths.size())) return fail(err_keychain("the keyring stays locked"));
  return {};
}

// The items matching the attributes, every locked one unlocked first.
Result<std::vector<std::string>> find_items(SecretService* svc, const KeyringAttributes& attrs) {
  KeyringError err;
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(svc, nullptr, attrs.table, nullptr, &unlocked, &locked,
                                                 &err.error)) {
    g_strfreev(unlocked);
    g_strfreev(locked);
    return fail(err.keychain());
  }
  std::vector<std::string> found;
  std::vector<std::string> to_unlock;
  for (gchar** p = unlocked; p && *p; ++p) found.emplace_back(*p);
  for (gchar** p = locked; p && *p; ++p) to_unlock.emplace_back(*p);
  g_strfreev(unlocked);
  g_strfreev(locked);
  if (auto r = unlock(svc, to_unlock); !r) return fail(std::move(r).error());
  found.insert(found.end(), to_unlock.begin(), to_unlock.end());
  return found;
}

Result<void> delete_item(SecretService* svc, const std::string& path) {
  KeyringError err;
  ReplyRef reply{call_until_answered(svc, path.c_str(), kItemInterface, "Delete", g_variant_new("()"),
                                     G_VARIANT_TYPE("(o)"), err)};
  if (!reply.ptr) {
    if (names_a_missing_object(err.remote_name())) return {};  // gone meanwhile: removed
    return fail(err.keychain());
  }
  const gchar* prompt = nullptr;
  g_variant_get(reply.ptr, "(&o)", &prompt);
  return complete_prompt(svc, prompt, nullptr);
}

Result<void> create_default_collection(SecretService* svc) {
  GHashTable* props = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  g_hash_table_insert(props, const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                      g_variant_ref_sink(g_variant_new_string("Default keyring")));
  KeyringError err;
  gchar* path = secret_service_create_collection_dbus_path_sync(svc, props, "default", SECRET_COLLECTION_CREATE_NONE,
                                                                nullptr, &err.error);
  g_hash_table_unref(props);
  g_free(path);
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
    if (reply.ptr) {
      const gchar* item = nullptr;
      const gchar* prompt = nullptr;
      g_variant_get(reply.ptr, "(&o&o)", &item, &prompt);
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
  ServiceRef svc;
  if (auto c = connect(svc); !c) return fail(std::move(c).error());
  KeyringAttributes attrs(service, account);
  KeyringError err;
  SecretValueRef value{secret_service_lookup_sync(svc.ptr, nullptr, attrs.table, nullptr, &err.error)};
  if (err.error) return fail(err.keychain());
  if (!value.ptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.ptr, &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  if (!is_valid_utf8(text)) return fail(err_keychain("the stored secret is not UTF-8 text"));
  return std::optional<std::string>(std::move(text));
}

Result<void> keyring_set(std::string_view service, std::string_view account, std::string_view value) {
  ServiceRef svc;
  if (auto c = connect(svc); !c) return c;
  KeyringAttributes attrs(service, account);
  SecretValueRef secret{secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain")};
  // An item found by the three attributes is updated in place, wherever it
  // lives, so an account never ends up with two items.
  auto found = find_items(svc.ptr, attrs);
  if (!found) return fail(std::move(found).error());
  if (found->empty()) return create_item(svc.ptr, account, attrs, secret.ptr);
  GVariant* encoded = secret_service_encode_dbus_secret(svc.ptr, secret.ptr);
  if (encoded == nullptr) return fail(err_keychain("no session with the Secret Service"));
  KeyringError err;
  ReplyRef reply{call_until_answered(svc.ptr, found->front().c_str(), kItemInterface, "SetSecret",
                                     g_variant_new("(@(oayays))", encoded), nullptr, err)};
  if (!reply.ptr) return fail(err.keychain());
  for (std::size_t i = 1; i < found->size(); ++i) {
    if (auto r = delete_item(svc.ptr, (*found)[i]); !r) return r;
  }
  return {};
}

Result<void> keyring_remove(std::string_view service, std::string_view account) {
  ServiceRef svc;
  if (auto c = connect(svc); !c) return c;
  KeyringAttributes attrs(service, account);
  auto found = find_items(svc.ptr, attrs);
  if (!found) return fail(std::move(found).error());
  for (const auto& path : *found) {
    if (auto r = delete_item(svc.ptr, path); !r) return r;
  }
  return {};
}

Result<void> keyring_remove_device_secrets(std::string_view service) {
  ServiceRef svc;
  if (auto c = connect(svc); !c) return c;
  KeyringAttributes attrs(service);
  auto found = find_items(svc.ptr, attrs);
  if (!found) return fail(std::move(found).error());
  for (const auto& path : *found) {
    // The item's account, read from its attributes; a read may be given up on.
    KeyringError err;
    ReplyRef reply{g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(G_DBUS_PROXY(svc.ptr)), g_dbus_proxy_get_name(G_DBUS_PROXY(svc.ptr)),
        path.c_str(), "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kItemInterface, "Attributes"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &err.error)};
    if (!reply.ptr) {
      if (names_a_missing_object(err.remote_name())) continue;
      return fail(err.keychain());
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply.ptr, "(v)", &boxed);
    const gchar* user = nullptr;
    const bool has_user = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE("a{ss}")) &&
                          g_variant_lookup(boxed, "username", "&s", &user);
    const bool device_secret = has_user && std::string_view(user).starts_with(kDeviceSecretPrefix);
    if (boxed) g_variant_unref(boxed);
    if (!device_secret) continue;
    if (auto r = delete_item(svc.ptr, path); !r) return r;
  }
  return {};
}

}  // namespace pelvarok
