#include "keyring/libsecret_store.hpp"

#include <glib.h>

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

#include "base/text.hpp"
#include "keyring/keyring_calls.hpp"

namespace pelvarok {
namespace {

constexpr std::chrono::seconds kFirstRetry{2};
constexpr std::chrono::seconds kLastRetry{60};

}  // namespace

class KeyringWorker : public std::enable_shared_from_this<KeyringWorker> {
 public:
  enum class Op { kGet, kSet, kRemove, kRemoveDeviceSecrets };

  KeyringWorker(std::string service, std::chrono::milliseconds limit) : service_(std::move(service)), limit_(limit) {}

  Result<std::optional<std::string>> run(Op op, std::string_view account, std::string_view value) {
    auto call = std::make_shared<Call>();
    call->op = op;
    call->account = std::string(account);
    call->value = std::string(value);
    std::unique_lock lock(mutex_);
    // An item whose removal is owed is gone for every reader, whatever the
    // keyring still holds.
    if (op == Op::kGet && owed_locked(account)) return std::optional<std::string>();
    std::string print;
    if (op == Op::kSet && vouched_.contains(account)) {
      print = secret_print(value);
      vouched_.insert_or_assign(std::string(account), print);
    }
    if (is_removal(op)) forget_locked(removal_of(*call));
    queue_.push_back(call);
    wake_worker_locked();
    if (answered_.wait_for(lock, limit_, [&] { return call->outcome.has_value(); })) {
      auto out = std::move(*call->outcome);
      // A read answered after its item stopped counting (a removal owed
      // meanwhile, another value vouched for) reads nothing: what was read
      // before a sign-out is not used after it.
      if (op == Op::kGet && out && out->has_value() && (call->revoked || !vouched_locked(account, **out))) {
        wipe_secret(**out);
        return std::optional<std::string>();
      }
      if (op == Op::kSet && !out) unvouch_locked(account, print);
      return out;
    }
    call->abandoned = true;
    if (op == Op::kSet) unvouch_locked(account, print);
    if (is_removal(op)) {
      // Whether or not it has gone out yet, the removal is carried out before
      // any later call: for every caller to come, it is done.
      owe_locked(removal_of(*call));
      return std::optional<std::string>();
    }
    // A write already sent may still land: once the keyring has answered it,
    // it is removed again before the next call runs, and no read finds it
    // meanwhile, so the failure answered here stays true.
    if (op == Op::kSet && call->started) owe_locked(SecretRemoval::of(call->account));
    const auto ms = limit_.count();
    return fail(err_keychain(ms % 1000 == 0 ? "no answer within " + std::to_string(ms / 1000) + " s"
                                            : "no answer within " + std::to_string(ms) + " ms"));
  }

  void owe(SecretRemoval removal) {
    std::lock_guard lock(mutex_);
    forget_locked(removal);
    owe_locked(std::move(removal));
  }

  void vouch(std::string_view account, std::optional<std::string> print) {
    std::lock_guard lock(mutex_);
    vouched_.insert_or_assign(std::string(account), std::move(print));
    forget_known_locked(account);
  }

  bool counts(std::string_view account, std::string_view value) {
    const std::string print = secret_print(value);
    std::lock_guard lock(mutex_);
    const bool taken = std::any_of(debts_.begin(), debts_.end(), [&](const SecretRemoval& d) {
      return d.covers(account) && (d.print.empty() || d.print == print);
    });
    auto it = vouched_.find(account);
    return !taken && (it == vouched_.end() || it->second == print);
  }

  // Whether the account is vouched for, with the value of this print.
  bool vouches(std::string_view account, const std::string& print) {
    std::lock_guard lock(mutex_);
    auto it = vouched_.find(account);
    return it != vouched_.end() && it->second == print;
  }

  std::optional<bool> known(std::string_view account) {
    std::lock_guard lock(mutex_);
    if (owed_locked(account)) return false;
    if (auto it = vouched_.find(account); it != vouched_.end() && !it->second) return false;
    if (auto it = known_.find(account); it != known_.end()) return it->second;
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

  void listen(std::function<void(const SecretRemoval&)> confirmed) {
    // Waits for a confirmation being told: once this returns, the old
    // listener is not called again.
    std::lock_guard lock(listener_mutex_);
    confirmed_ = std::move(confirmed);
  }

  void close() {
    listen(nullptr);
    std::lock_guard lock(mutex_);
    closing_ = true;
    work_.notify_one();
  }

 private:
  // One call on the worker. Its fields past `value` are guarded by the worker's mutex.
  struct Call {
    Op op = Op::kGet;
    std::string account;  // empty for a sweep
    std::string value;    // a write's secret, wiped once the call is done with
    bool waited = true;   // false: a look the worker takes for known_presence
    bool started = false;
    bool abandoned = false;  // the caller stopped waiting
    bool revoked = false;    // a read whose item's removal was owed after it was asked for
    std::optional<Result<std::optional<std::string>>> outcome;
    Call() = default;
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() { wipe_secret(value); }
  };

  static bool is_removal(Op op) { return op == Op::kRemove || op == Op::kRemoveDeviceSecrets; }
  static SecretRemoval removal_of(const Call& call) {
    return call.op == Op::kRemoveDeviceSecrets ? SecretRemoval::device_secrets() : SecretRemoval::of(call.account);
  }

  // An owed removal of whatever the account holds.
  bool owed_locked(std::string_view account) const {
    return std::any_of(debts_.begin(), debts_.end(),
                       [&](const SecretRemoval& d) { return d.print.empty() && d.covers(account); });
  }

  bool vouched_locked(std::string_view account, const std::string& value) const {
    auto it = vouched_.find(account);
    return it == vouched_.end() || (it->second && *it->second == secret_print(value));
  }

  void forget_known_locked(std::string_view account) {
    if (auto it = known_.find(account); it != known_.end()) known_.erase(it);
  }

  // A failed write vouches for nothing more.
  void unvouch_locked(std::string_view account, const std::string& print) {
    auto it = vouched_.find(account);
    if (it == vouched_.end() || it->second != print) return;
    it->second.reset();
    forget_known_locked(account);
  }

  // A removal asked for or owed: reads of what it takes, queued or in
  // flight, answer absent, and the value it takes is vouched for no more.
  void forget_locked(const SecretRemoval& removal) {
    for (auto& [account, print] : vouched_) {
      if (removal.covers(account) && print && (removal.print.empty() || removal.print == *print)) {
        print.reset();
        known_.erase(account);
      }
    }
    if (!removal.print.empty()) return;
    auto revoke = [&](const std::shared_ptr<Call>& call) {
      if (call && call->op == Op::kGet && removal.covers(call->account)) call->revoked = true;
    };
    for (const auto& call : queue_) revoke(call);
    revoke(current_);
  }

  void owe_locked(SecretRemoval removal) {
    // One owed removal is enough: no call runs between the two. The one
    // being carried out does not count: it may have taken the item already,
    // and its confirmation must not clear a debt owed since.
    const auto from = debts_.begin() + (settling_ && !debts_.empty() ? 1 : 0);
    if (std::find(from, debts_.end(), removal) == debts_.end()) debts_.push_back(std::move(removal));
    retry_at_ = std::chrono::steady_clock::now();
    wake_worker_locked();
  }

  void wake_worker_locked() {
    if (!worker_) {
      worker_ = true;
      std::thread([self = shared_from_this()] { self->work(); }).detach();
    }
    work_.notify_one();
  }

  // A removal with a print looks first, and takes the item only while it
  // holds that value: no later value is taken by it.
  Result<std::optional<std::string>> perform_removal(const SecretRemoval& removal) const {
    if (removal.every_device_secret) return perform(Op::kRemoveDeviceSecrets, {}, {});
    if (!removal.print.empty()) {
      auto found = keyring_get(service_, removal.account);
      if (!found) return found;
      const bool same = found->has_value() && secret_print(**found) == removal.print;
      if (found->has_value()) wipe_secret(**found);
      if (!same) return std::optional<std::string>();
    }
    return perform(Op::kRemove, removal.account, {});
  }

  Result<std::optional<std::string>> perform(Op op, const std::string& account, const std::string& value) const {
    auto done = [](Result<void> r) -> Result<std::optional<std::string>> {
      if (!r) return fail(std::move(r).error());
      return std::optional<std::string>();
    };
    switch (op) {
      case Op::kGet: return keyring_get(service_, account);
      case Op::kSet: return done(keyring_set(service_, account, value));
      case Op::kRemove: return done(keyring_remove(service_, account));
      case Op::kRemoveDeviceSecrets: return done(keyring_remove_device_secrets(service_));
    }
    return std::optional<std::string>();
  }

  // Runs on the worker, without the worker's mutex, before the worker sends
  // anything more to the keyring.
  void tell_confirmed(const SecretRemoval& removal) {
    std::lock_guard lock(listener_mutex_);
    if (confirmed_) confirmed_(removal);
  }

  // What a finished call shows of its account. A value read that is not
  // vouched for is removed.
  void learn_locked(Op op, const std::string& account, const std::string& value,
                    const Result<std::optional<std::string>>& r) {
    if (!r) return;
    switch (op) {
      case Op::kGet:
        known_[account] = r->has_value() && vouched_locked(account, **r);
        if (r->has_value() && !known_[account]) owe_locked(SecretRemoval::of_value(account, secret_print(**r)));
        break;
      case Op::kSet: known_[account] = vouched_locked(account, value); break;
      case Op::kRemove: known_[account] = false; break;
      case Op::kRemoveDeviceSecrets:
        for (auto& [known_account, present] : known_) {
          if (known_account.starts_with(kDeviceSecretPrefix)) present = false;
        }
        break;
    }
  }

  // Settles the first debt; on failure the next call waiting fails with the
  // keyring's error instead of running ahead of the removal it owes.
  void settle_first_locked(std::unique_lock<std::mutex>& lock) {
    const SecretRemoval removal = debts_.front();
    settling_ = true;
    lock.unlock();
    auto r = perform_removal(removal);
    if (r) tell_confirmed(removal);
    lock.lock();
    settling_ = false;
    if (r) {
      // One with a print tells nothing of what the account holds now.
      if (removal.print.empty()) {
        learn_locked(removal.every_device_secret ? Op::kRemoveDeviceSecrets : Op::kRemove, removal.account, {}, r);
      }
      debts_.pop_front();
      backoff_ = kFirstRetry;
      return;
    }
    retry_at_ = std::chrono::steady_clock::now() + backoff_;
    backoff_ = std::min<std::chrono::seconds>(backoff_ * 2, kLastRetry);
    drop_abandoned_locked();
    if (queue_.empty()) return;
    auto next = queue_.front();
    queue_.pop_front();
    if (!next->waited) {
      looking_.erase(next->account);
      return;
    }
    next->outcome.emplace(fail(r.error()));
    answered_.notify_all();
  }

  void drop_abandoned_locked() {
    while (!queue_.empty() && queue_.front()->abandoned) queue_.pop_front();
  }

  void work() {
    // The keyring's prompts answer through signals, which arrive in the
    // thread's own main context: never the window's.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::unique_lock lock(mutex_);
    while (true) {
      drop_abandoned_locked();
      if (!debts_.empty() && (!queue_.empty() || std::chrono::steady_clock::now() >= retry_at_)) {
        settle_first_locked(lock);
        continue;
      }
      if (queue_.empty()) {
        if (closing_ && debts_.empty()) {
          worker_ = false;
          break;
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
      call->started = true;
      current_ = call;
      lock.unlock();
      auto r = perform(call->op, call->account, call->value);
      if (r && is_removal(call->op)) tell_confirmed(removal_of(*call));
      lock.lock();
      current_.reset();
      learn_locked(call->op, call->account, call->value, r);
      wipe_secret(call->value);
      if (!call->waited) looking_.erase(call->account);
      if (call->waited && !call->abandoned) {
        call->outcome.emplace(std::move(r));
        answered_.notify_all();
      }
    }
    lock.unlock();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  const std::string service_;
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;  // guards everything below but the listener, and the calls' state
  std::condition_variable work_;      // the worker waits on it
  std::condition_variable answered_;  // the callers wait on it
  std::deque<std::shared_ptr<Call>> queue_;
  std::deque<SecretRemoval> debts_;
  bool settling_ = false;  // the first debt is being carried out
  std::shared_ptr<Call> current_;  // the call in flight
  // The accounts vouched for, and the print of the value each counts with.
  std::map<std::string, std::optional<std::string>, std::less<>> vouched_;
  std::map<std::string, bool, std::less<>> known_;
  std::set<std::string, std::less<>> looking_;  // accounts a look is queued for
  bool worker_ = false;
  bool closing_ = false;
  std::chrono::steady_clock::time_point retry_at_{};
  std::chrono::seconds backoff_ = kFirstRetry;
  // Held while the listener runs; never taken with mutex_ held.
  std::mutex listener_mutex_;
  std::function<void(const SecretRemoval&)> confirmed_;
};

LibsecretStore::LibsecretStore()
    : worker_(std::make_shared<KeyringWorker>(std::string(kSecretServiceName), kSecretCallLimit)) {}

LibsecretStore::~LibsecretStore() { worker_->close(); }

Result<std::optional<std::string>> LibsecretStore::get(std::string_view account) {
  return worker_->run(KeyringWorker::Op::kGet, account, {});
}

Result<void> LibsecretStore::set(std::string_view account, std::string_view value) {
  auto r = worker_->run(KeyringWorker::Op::kSet, account, value);
  if (!r) return fail(std::move(r).error());
  // Unless a removal took the value meanwhile: a sign-out that answered
  // first must not find its session written down again.
  if (const std::string print = secret_print(value); worker_->vouches(account, print)) tell_vouched_write(account, print);
  return {};
}

Result<void> LibsecretStore::remove(std::string_view account) {
  auto r = worker_->run(KeyringWorker::Op::kRemove, account, {});
  if (!r) return fail(std::move(r).error());
  return {};
}

Result<void> LibsecretStore::remove_device_secrets() {
  auto r = worker_->run(KeyringWorker::Op::kRemoveDeviceSecrets, {}, {});
  if (!r) return fail(std::move(r).error());
  return {};
}

void LibsecretStore::remove_later(const SecretRemoval& removal) { worker_->owe(removal); }

std::optional<bool> LibsecretStore::known_presence(std::string_view account) { return worker_->known(account); }

void LibsecretStore::vouch_for(std::string_view account, std::optional<std::string> print) {
  worker_->vouch(account, std::move(print));
}

bool LibsecretStore::still_counts(std::string_view account, std::string_view value) {
  return worker_->counts(account, value);
}

void LibsecretStore::on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) {
  worker_->listen(std::move(confirmed));
}

}  // namespace pelvarok
