#include "secret_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "text.hpp"

namespace pelvarok {
namespace {

constexpr const char* kTarget = "default";

// One owner for each GLib resource used below.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  [[nodiscard]] std::string text() const {
    return error && error->message ? std::string(error->message) : std::string("unknown Secret Service failure");
  }
};

struct Attributes {
  GHashTable* table;
  Attributes(std::string_view service, std::string_view account)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(table, g_strdup("username"), g_strndup(account.data(), account.size()));
    g_hash_table_insert(table, g_strdup("target"), g_strdup(kTarget));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

template <class T>
struct GObjectRef {
  T* ptr = nullptr;
  ~GObjectRef() {
    if (ptr) g_object_unref(ptr);
  }
};

struct ValueRef {
  SecretValue* ptr = nullptr;
  ~ValueRef() {
    if (ptr) secret_value_unref(ptr);
  }
};

struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
};

// The shared connection to the Secret Service with an open session; libsecret
// keeps one per process and builds it again when the first attempt failed.
Result<SecretService*> connect(GObjectRef<SecretService>& out, GCancellable* cancel) {
  ErrorHolder err;
  out.ptr = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &err.error);
  if (!out.ptr) return fail(err_keychain(err.text()));
  return out.ptr;
}

// A keyring that stops answering, or one started afresh that asks for its
// password in a prompt nobody answers (cancelling a prompt waits for the
// keyring too), would hold the caller, and the cashier's screen, without end.
// Each operation runs on a thread of its own; the caller waits this long for
// it, as for an unanswered D-Bus call, and then leaves it behind, cancelled.
constexpr std::chrono::seconds kOperationLimit{25};

template <class T, class Op>
Result<T> within_limit(Op op) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<T>> result;  // guarded by mutex
    GCancellable* cancel = g_cancellable_new();
    ~Shared() { g_object_unref(cancel); }
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, op = std::move(op)]() mutable {
    Result<T> r = op(shared->cancel);
    std::lock_guard lock(shared->mutex);
    shared->result.emplace(std::move(r));
    shared->done.notify_one();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->done.wait_for(lock, kOperationLimit, [&] { return shared->result.has_value(); })) {
    g_cancellable_cancel(shared->cancel);
    return fail(err_keychain("no answer within " + std::to_string(kOperationLimit.count()) + " s"));
  }
  return std::move(*shared->result);
}

Result<std::optional<std::string>> get_now(std::string_view service, std::string_view account, GCancellable* cancel) {
  GObjectRef<SecretService> svc;
  if (auto c = connect(svc, cancel); !c) return fail(c.error());
  Attributes attrs(service, account);
  ErrorHolder err;
  ValueRef value{secret_service_lookup_sync(svc.ptr, nullptr, attrs.table, cancel, &err.error)};
  if (err.error) return fail(err_keychain(err.text()));
  if (!value.ptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.ptr, &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  if (!is_valid_utf8(text)) return fail(err_keychain("the stored secret is not UTF-8 text"));
  return std::optional<std::string>(std::move(text));
}

Result<void> set_now(std::string_view service, std::string_view account, std::string_view value, GCancellable* cancel) {
  GObjectRef<SecretService> svc;
  if (auto c = connect(svc, cancel); !c) return fail(c.error());
  Attributes attrs(service, account);
  ValueRef secret{secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain")};

  // An item found by the three attributes is updated in place, wherever it
  // lives, so an account never ends up with two items.
  ErrorHolder search_err;
  ItemList found{secret_service_search_sync(
      svc.ptr, nullptr, attrs.table, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
      cancel, &search_err.error)};
  if (search_err.error) return fail(err_keychain(search_err.text()));
  if (found.list) {
    ErrorHolder err;
    if (!secret_item_set_secret_sync(SECRET_ITEM(found.list->data), secret.ptr, cancel, &err.error)) {
      return fail(err_keychain(err.text()));
    }
    for (GList* extra = found.list->next; extra; extra = extra->next) {
      ErrorHolder del_err;
      if (!secret_item_delete_sync(SECRET_ITEM(extra->data), cancel, &del_err.error)) {
        return fail(err_keychain(del_err.text()));
      }
    }
    return {};
  }
  const std::string label = "Pelvarok Zaviv (" + std::string(account) + ")";
  ErrorHolder err;
  if (!secret_service_store_sync(svc.ptr, nullptr, attrs.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 secret.ptr, cancel, &err.error)) {
    return fail(err_keychain(err.text()));
  }
  return {};
}

Result<void> delete_now(std::string_view service, std::string_view account, GCancellable* cancel) {
  GObjectRef<SecretService> svc;
  if (auto c = connect(svc, cancel); !c) return fail(c.error());
  Attributes attrs(service, account);
  ErrorHolder err;
  // FALSE without an error means no item matched: already removed.
  if (!secret_service_clear_sync(svc.ptr, nullptr, attrs.table, cancel, &err.error) && err.error) {
    return fail(err_keychain(err.text()));
  }
  return {};
}

}  // namespace

std::string device_secret_account(std::string_view device_id) {
  return "device_secret:" + std::string(device_id);
}

OfflineError err_keychain(std::string_view client_text) {
  return make_error("keychain_error",
                    std::string("Kompyuterning parollar omboriga kirib bo'lmadi: ") + std::string(client_text));
}

Result<std::optional<std::string>> secret_get(std::string_view service, std::string_view account) {
  return within_limit<std::optional<std::string>>(
      [service = std::string(service), account = std::string(account)](GCancellable* cancel) {
        return get_now(service, account, cancel);
      });
}

Result<void> secret_set(std::string_view service, std::string_view account, std::string_view value) {
  struct Owned {  // the worker's own copy of the secret, wiped when the worker is done with it
    std::string text;
    ~Owned() { wipe_secret(text); }
  };
  auto owned = std::make_shared<Owned>(Owned{std::string(value)});
  return within_limit<void>(
      [service = std::string(service), account = std::string(account), owned](GCancellable* cancel) {
        return set_now(service, account, owned->text, cancel);
      });
}

Result<void> secret_delete(std::string_view service, std::string_view account) {
  return within_limit<void>([service = std::string(service), account = std::string(account)](GCancellable* cancel) {
    return delete_now(service, account, cancel);
  });
}

LibsecretStore::LibsecretStore(std::string service) : service_(std::move(service)) {}

Result<std::optional<std::string>> LibsecretStore::get(std::string_view account) {
  return secret_get(service_, account);
}
Result<void> LibsecretStore::set(std::string_view account, std::string_view value) {
  return secret_set(service_, account, value);
}
Result<void> LibsecretStore::remove(std::string_view account) { return secret_delete(service_, account); }

Result<std::optional<std::string>> MemorySecretStore::get(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(err_keychain(*failure_));
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> MemorySecretStore::set(std::string_view account, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(err_keychain(*failure_));
  items_.insert_or_assign(std::string(account), std::string(value));
  return {};
}

Result<void> MemorySecretStore::remove(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(err_keychain(*failure_));
  if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
  return {};
}

void MemorySecretStore::fail_with(std::optional<std::string> client_text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(client_text);
}

std::map<std::string, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  return {items_.begin(), items_.end()};
}

}  // namespace pelvarok
