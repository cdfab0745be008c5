/*
 * Reads, writes and removes secrets in the desktop keyring with blocking libsecret calls, and
 * offers the same interface over a mutex-guarded map. A LibsecretStore method becomes a Call on
 * the SecretLane queue; one detached worker pops it, runs it through perform with the mutex
 * released, and posts the outcome for the caller waiting in run. Removals still owed sit in a
 * separate list that the worker settles ahead of queued calls, while known answers from that list
 * and from what finished calls showed. The lane's mutex guards all this shared state, and methods
 * ending in _locked expect it to be held.
 */
#include "secret_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The table frees its keys and values with g_free, so what goes in must be a GLib copy. g_strndup
// takes the length because a string_view need not end in a zero byte.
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
  // The pointer is borrowed: out keeps the reference, so it stays good for as long as the caller's
  // GObjectRef lives.
  return out.ptr;
}

Result<std::optional<std::string>> get_now(std::string_view service, std::string_view account, GCancellable* cancel) {
  GObjectRef<SecretService> svc;
  if (auto c = connect(svc, cancel); !c) return fail(c.error());
  Attributes attrs(service, account);
  ErrorHolder err;
  ValueRef value{secret_service_lookup_sync(svc.ptr, nullptr, attrs.table, cancel, &err.error)};
  // A null value comes back both for a failure and for no match, so the error is tested first;
  // null without an error then means the account has no item.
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
  // SECRET_SEARCH_ALL is needed to see duplicates: without it the search stops at one match and
  // the loop below would find no extras to delete.
  ItemList found{secret_service_search_sync(
      svc.ptr, nullptr, attrs.table, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
      cancel, &search_err.error)};
  if (search_err.error) return fail(err_keychain(search_err.text()));
  if (found.list) {
    ErrorHolder err;
    if (!secret_item_set_secret_sync(SECRET_ITEM(found.list->data), secret.ptr, cancel, &err.error)) {
      return fail(err_keychain(err.text()));
    }
    // The first match has taken the new secret by now, and the others go. With three matches, one
    // is updated and two are deleted.
    for (GList* extra = found.list->next; extra; extra = extra->next) {
      ErrorHolder del_err;
      if (!secret_item_delete_sync(SECRET_ITEM(extra->data), cancel, &del_err.error)) {
        return fail(err_keychain(del_err.text()));
      }
    }
    return {};
  }
  // Reached when the search matched nothing, so this creates the account's first item, in the
  // default collection.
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


// Searches by service alone, because the keyring matches attribute values whole and cannot look
// for a prefix; the account is then tested here. Of "device_secret:7" and "session_token" under
// one service, the first is deleted and the second skipped. An error stops the loop midway, and
// running the sweep again is enough, since items already deleted are no longer found.
Result<void> sweep_now(std::string_view service, GCancellable* cancel) {
  GObjectRef<SecretService> svc;
  if (auto c = connect(svc, cancel); !c) return fail(c.error());
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
  ErrorHolder search_err;
  ItemList found{secret_service_search_sync(
      svc.ptr, nullptr, table, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancel,
      &search_err.error)};
  // Released before the error test so that both ways out free it.
  g_hash_table_unref(table);
  if (search_err.error) return fail(err_keychain(search_err.text()));
  for (GList* it = found.list; it; it = it->next) {
    GHashTable* attrs = secret_item_get_attributes(SECRET_ITEM(it->data));
    const auto* user = attrs ? static_cast<const char*>(g_hash_table_lookup(attrs, "username")) : nullptr;
    // Worked out before the table is released: user points into it.
    const bool device_secret = user != nullptr && std::string_view(user).starts_with(kDeviceSecretPrefix);
    if (attrs) g_hash_table_unref(attrs);
    if (!device_secret) continue;
    ErrorHolder del_err;
    if (!secret_item_delete_sync(SECRET_ITEM(it->data), cancel, &del_err.error)) {
      return fail(err_keychain(del_err.text()));
    }
  }
  return {};
}

}  // namespace

std::string device_secret_account(std::string_view device_id) {
  // The text before the id must stay equal to kDeviceSecretPrefix, which sweep_now and
  // Debt::covers match on; otherwise a sweep would pass these items by.
  return "device_secret:" + std::string(device_id);
}

OfflineError err_keychain(std::string_view client_text) {
  return make_error("keychain_error",
                    std::string("Kompyuterning parollar omboriga kirib bo'lmadi: ") + std::string(client_text));
}

namespace {

// Waits between tries at an owed removal while no call is queued: 2, 4, 8, 16, 32, then 60 seconds
// from there on, as doubling 32 gives 64 and is cut to kLastRetry.
constexpr std::chrono::seconds kFirstRetry{2};
constexpr std::chrono::seconds kLastRetry{60};

}  // namespace

// The queue and its worker. It must be owned by a shared_ptr, because the worker thread holds a
// reference of its own to finish its work after the store is destroyed.
class SecretLane : public std::enable_shared_from_this<SecretLane> {
 public:
  enum class Op { kGet, kSet, kRemove, kSweep };

  // A removal the keyring still owes: after a removal its caller stopped
  // waiting for, after a write that may yet land, or one asked for without
  // waiting.
  struct Debt {
    Op op;  // kRemove or kSweep
    std::string account;
    // A sweep covers accounts by prefix, so a device secret counts as removed even though the debt
    // names no account.
    [[nodiscard]] bool covers(std::string_view other) const {
      return op == Op::kSweep ? other.starts_with(kDeviceSecretPrefix) : other == account;
    }
  };

  SecretLane(std::string service, std::chrono::milliseconds limit) : service_(std::move(service)), limit_(limit) {}

  // Queues one call and waits for its outcome. The limit covers the whole wait, including calls
  // queued earlier and debts settled first, not just this call's own time at the keyring.
  Result<std::optional<std::string>> run(Op op, std::string_view account, std::string_view value) {
    // Shared with the queue and the worker: the caller may give up and return while the worker is
    // still using the call.
    auto call = std::make_shared<Call>();
    call->op = op;
    call->account = std::string(account);
    call->value = std::string(value);
    std::unique_lock lock(mutex_);
    queue_.push_back(call);
    wake_worker_locked();
    if (answered_.wait_for(lock, limit_, [&] { return call->outcome.has_value(); })) {
      return std::move(*call->outcome);
    }
    // A call not yet started is dropped when it reaches the head of the queue, so a write in that
    // state needs no removal. One already started runs to its end, and work() then discards its
    // answer.
    call->abandoned = true;
    if (is_removal(op)) {
      // Whether or not it has gone out yet, the removal is carried out before
      // any later call: for every caller to come, it is done.
      owe_locked(Debt{op, call->account});
      return std::optional<std::string>();
    }
    // A write already sent may still land: it is removed again once it has,
    // before the next call runs, so the failure answered here stays true.
    if (op == Op::kSet && call->started) owe_locked(Debt{Op::kRemove, call->account});
    // A limit of 25000 ms reads "25 s"; 1500 ms, not being whole seconds, reads "1500 ms".
    const auto ms = limit_.count();
    return fail(err_keychain(ms % 1000 == 0 ? "no answer within " + std::to_string(ms / 1000) + " s"
                                            : "no answer within " + std::to_string(ms) + " ms"));
  }

  void owe(Debt debt) {
    std::lock_guard lock(mutex_);
    owe_locked(std::move(debt));
  }

  // Debts are looked at before known_: after a late write known_ may say true, yet the removal
  // owed for it makes false the right answer.
  std::optional<bool> known(std::string_view account) {
    std::lock_guard lock(mutex_);
    for (const Debt& d : debts_) {
      if (d.covers(account)) return false;
    }
    if (auto it = known_.find(account); it != known_.end()) return it->second;
    // The insert succeeds for the first asker, so repeated questions queue one look per account.
    // The mark is cleared when the look ends, and if it failed known_ stays empty and the next
    // question starts another.
    if (looking_.insert(std::string(account)).second) {
      auto call = std::make_shared<Call>();
      call->op = Op::kGet;
      call->account = std::string(account);
      call->waited = false;
      queue_.push_back(std::move(call));
      wake_worker_locked();
    }
    return std::nullopt;
  }

  // Does not wait for the worker, which leaves its loop once both queue_ and debts_ are empty;
  // until then it goes on retrying.
  void close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    work_.notify_one();
  }

 private:
  // One call on the lane. Its fields past `value` are guarded by the lane's mutex.
  struct Call {
    Op op = Op::kGet;
    std::string account;  // empty for a sweep
    std::string value;    // a write's secret, wiped once the call is done with
    bool waited = true;   // false: a look the lane takes for known_presence
    bool started = false;
    bool abandoned = false;  // the caller stopped waiting
    // Empty until the worker answers; run's wait tests exactly this, so it must be filled under
    // the mutex before answered_ is notified.
    std::optional<Result<std::optional<std::string>>> outcome;
    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() { wipe_secret(value); }
  };

  void owe_locked(Debt debt) {
    // One owed removal of an account is enough: no call runs between them.
    const bool owed = std::any_of(debts_.begin(), debts_.end(),
                                  [&](const Debt& d) { return d.op == debt.op && d.account == debt.account; });
    // Compared by kind and account, so a sweep and a removal of one device secret can both be
    // owed; the second then finds no item, which counts as success.
    if (!owed) debts_.push_back(std::move(debt));
    // A new request is tried at once, even during a retry pause. backoff_ is left as it is, so if
    // this try fails the next pause is still the longer one.
    retry_at_ = std::chrono::steady_clock::now();
    wake_worker_locked();
  }

  // Starts the thread on first use and again after it has ended. worker_ changes under the mutex,
  // so two callers cannot start two workers.
  void wake_worker_locked() {
    if (!worker_) {
      worker_ = true;
      // The captured shared_ptr keeps the lane alive until work() returns, which is what makes
      // detaching the thread possible.
      std::thread([self = shared_from_this()] { self->work(); }).detach();
    }
    work_.notify_one();
  }

  // Called without the mutex, since the keyring may block for any length of time and callers must
  // still be able to queue, time out or ask known. Writes and removals answer with an empty
  // optional so that all four kinds share one result type.
  static Result<std::optional<std::string>> perform(std::string_view service, const Call& call) {
    switch (call.op) {
      case Op::kGet: return get_now(service, call.account, nullptr);
      case Op::kSet: {
        auto r = set_now(service, call.account, call.value, nullptr);
        if (!r) return fail(std::move(r).error());
        return std::optional<std::string>();
      }
      case Op::kRemove: {
        auto r = delete_now(service, call.account, nullptr);
        if (!r) return fail(std::move(r).error());
        return std::optional<std::string>();
      }
      case Op::kSweep: {
        auto r = sweep_now(service, nullptr);
        if (!r) return fail(std::move(r).error());
        return std::optional<std::string>();
      }
    }
    return std::optional<std::string>();
  }

  // What a finished call shows of its account.
  void learn_locked(const Call& call, const Result<std::optional<std::string>>& r) {
    // A failure says nothing about the item, so the earlier knowledge stands.
    if (!r) return;
    switch (call.op) {
      case Op::kGet: known_[call.account] = r->has_value(); break;
      case Op::kSet: known_[call.account] = true; break;
      case Op::kRemove: known_[call.account] = false; break;
      case Op::kSweep:
        // Changes accounts already in the map; a device account not yet looked at stays unknown.
        for (auto& [account, present] : known_) {
          if (account.starts_with(kDeviceSecretPrefix)) present = false;
        }
        break;
    }
  }

  // Settles the first debt; on failure the next call waiting fails with the
  // keyring's error instead of running ahead of the removal it owes.
  void settle_first_locked(std::unique_lock<std::mutex>& lock) {
    // Copied because the mutex is released during the keyring call. The front entry stays the same
    // meanwhile: other threads append to debts_, and this worker alone removes from it, so
    // pop_front below drops the debt just settled.
    Call debt_call;
    debt_call.op = debts_.front().op;
    debt_call.account = debts_.front().account;
    lock.unlock();
    auto r = perform(service_, debt_call);
    lock.lock();
    if (r) {
      learn_locked(debt_call, r);
      debts_.pop_front();
      backoff_ = kFirstRetry;
      return;
    }
    retry_at_ = std::chrono::steady_clock::now() + backoff_;
    backoff_ = std::min<std::chrono::seconds>(backoff_ * 2, kLastRetry);
    // Callers that gave up are passed over first, so that the error reaches one still waiting.
    drop_abandoned_locked();
    if (queue_.empty()) return;
    auto next = queue_.front();
    queue_.pop_front();
    // A look has no caller to answer; clearing its mark lets known queue a new one.
    if (!next->waited) {
      looking_.erase(next->account);
      return;
    }
    next->outcome.emplace(fail(r.error()));
    // All callers share this condition variable and each tests its own outcome, so waking a single
    // one could wake the wrong caller.
    answered_.notify_all();
  }

  static bool is_removal(Op op) { return op == Op::kRemove || op == Op::kSweep; }

  void drop_abandoned_locked() {
    while (!queue_.empty() && queue_.front()->abandoned) queue_.pop_front();
  }

  // The worker's loop. The mutex is held except during keyring calls and waits, and the state is
  // examined afresh on every pass, so a spurious wake does no harm.
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      drop_abandoned_locked();
      // A queued call makes the debt due at once, whatever retry_at_ says, because the call may
      // not run ahead of it. Without one, the debt waits for its retry time.
      if (!debts_.empty() && (!queue_.empty() || std::chrono::steady_clock::now() >= retry_at_)) {
        settle_first_locked(lock);
        continue;
      }
      if (queue_.empty()) {
        if (closing_ && debts_.empty()) {
          // Cleared under the same hold of the mutex that found nothing left to do, so a later
          // wake_worker_locked starts a new thread instead of notifying one that is gone.
          worker_ = false;
          return;
        }
        if (debts_.empty()) {
          work_.wait(lock);
        } else {
          work_.wait_until(lock, retry_at_);
        }
        continue;
      }
      auto call = queue_.front();
      queue_.pop_front();
      // Set before the mutex is released: on timeout run reads it to tell a write that may still
      // land from one that never went out.
      call->started = true;
      lock.unlock();
      auto r = perform(service_, *call);
      lock.lock();
      wipe_secret(call->value);
      // Learned from abandoned calls too, as they did reach the keyring; the debt left by an
      // abandoned write overrides the true recorded here.
      learn_locked(*call, r);
      if (!call->waited) looking_.erase(call->account);
      if (call->waited && !call->abandoned) {
        call->outcome.emplace(std::move(r));
        answered_.notify_all();
      }
    }
  }

  const std::string service_;
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;  // guards everything below and the calls' state
  std::condition_variable work_;      // the worker waits on it
  std::condition_variable answered_;  // the callers wait on it
  std::deque<std::shared_ptr<Call>> queue_;
  std::deque<Debt> debts_;
  // An account missing here is one nothing is known of, which differs from false. std::less<>
  // allows lookup by string_view without building a string.
  std::map<std::string, bool, std::less<>> known_;
  std::set<std::string, std::less<>> looking_;  // accounts a look is queued for
  bool worker_ = false;
  bool closing_ = false;
  std::chrono::steady_clock::time_point retry_at_{};
  std::chrono::seconds backoff_ = kFirstRetry;
};

LibsecretStore::LibsecretStore(std::string service, std::chrono::milliseconds limit)
    : lane_(std::make_shared<SecretLane>(std::move(service), limit)) {}

// Returns without joining the worker, so destroying a store does not block on a silent keyring.
LibsecretStore::~LibsecretStore() { lane_->close(); }

Result<std::optional<std::string>> LibsecretStore::get(std::string_view account) {
  return lane_->run(SecretLane::Op::kGet, account, {});
}

Result<void> LibsecretStore::set(std::string_view account, std::string_view value) {
  // The optional in a successful result is empty for a write and is dropped; success alone is
  // passed on. The two removals below do the same.
  auto r = lane_->run(SecretLane::Op::kSet, account, value);
  if (!r) return fail(std::move(r).error());
  return {};
}

Result<void> LibsecretStore::remove(std::string_view account) {
  auto r = lane_->run(SecretLane::Op::kRemove, account, {});
  if (!r) return fail(std::move(r).error());
  return {};
}

Result<void> LibsecretStore::remove_device_secrets() {
  auto r = lane_->run(SecretLane::Op::kSweep, {}, {});
  if (!r) return fail(std::move(r).error());
  return {};
}

void LibsecretStore::remove_later(std::string_view account) {
  lane_->owe(SecretLane::Debt{SecretLane::Op::kRemove, std::string(account)});
}

std::optional<bool> LibsecretStore::known_presence(std::string_view account) { return lane_->known(account); }

Result<std::optional<std::string>> secret_get(std::string_view service, std::string_view account) {
  // The temporary store lives until its call has answered or timed out, then closes its lane. Each
  // use therefore has its own queue and worker, with no ordering against other stores.
  return LibsecretStore(std::string(service)).get(account);
}

Result<void> secret_set(std::string_view service, std::string_view account, std::string_view value) {
  return LibsecretStore(std::string(service)).set(account, value);
}

Result<void> secret_delete(std::string_view service, std::string_view account) {
  return LibsecretStore(std::string(service)).remove(account);
}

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
  // A missing account is success, matching delete_now.
  if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
  return {};
}

Result<void> MemorySecretStore::remove_device_secrets() {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(err_keychain(*failure_));
  std::erase_if(items_, [](const auto& item) { return item.first.starts_with(kDeviceSecretPrefix); });
  return {};
}

void MemorySecretStore::remove_later(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
}

std::optional<bool> MemorySecretStore::known_presence(std::string_view account) {
  std::lock_guard lock(mutex_);
  // The map is always at hand, so this gives a definite answer and, like remove_later, ignores
  // failure_.
  return items_.find(account) != items_.end();
}

void MemorySecretStore::fail_with(std::optional<std::string> client_text) {
  std::lock_guard lock(mutex_);
  // An empty optional ends the failures; the items are untouched either way.
  failure_ = std::move(client_text);
}

std::map<std::string, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  // Built from a range because items_ uses another comparator, which makes it a different map
  // type. The copy is made under the lock.
  return {items_.begin(), items_.end()};
}

}  // namespace pelvarok
