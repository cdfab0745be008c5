#pragma once
// The worker behind LibsecretStore (libsecret_store.hpp): one thread that
// makes the keyring's calls one at a time, and what it keeps under its one
// mutex. Its parts are defined where a reader looks for each:
// - the call queue, the worker's loop and the calls themselves:
//   keyring_worker.cpp;
// - the owed removals, carried out before the next call and tried again
//   with a back-off while the keyring refuses them:
//   keyring_worker_removals.cpp;
// - which value of an account counts (the vouching):
//   keyring_worker_vouching.cpp;
// - what the finished calls showed of each account, for known_presence:
//   keyring_worker_presence.cpp.
// Only the keyring's own files include it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/text.hpp"
#include "keyring/secret_store.hpp"

namespace pelvarok {

class KeyringWorker : public std::enable_shared_from_this<KeyringWorker> {
 public:
  // How long an owed removal the keyring refused waits before it is tried
  // again: the first time, and at most, doubling in between.
  static constexpr std::chrono::seconds kFirstRetry{2};
  static constexpr std::chrono::seconds kLastRetry{60};

  enum class Op { kGet, kSet, kRemove, kRemoveDeviceSecrets };

  KeyringWorker(std::string service, std::chrono::milliseconds limit) : service_(std::move(service)), limit_(limit) {}

  Result<std::optional<std::string>> run(Op op, std::string_view account, std::string_view value);

  void owe(SecretRemoval removal);

  void vouch(std::string_view account, std::optional<std::string> print);

  bool counts(std::string_view account, std::string_view value);

  // Whether the account is vouched for, with the value of this print.
  bool vouches(std::string_view account, const std::string& print);

  std::optional<bool> known(std::string_view account);

  void listen(std::function<void(const SecretRemoval&)> confirmed);

  void close();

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
  bool owed_locked(std::string_view account) const;

  bool vouched_locked(std::string_view account, const std::string& value) const;

  void forget_known_locked(std::string_view account);

  // A failed write vouches for nothing more.
  void unvouch_locked(std::string_view account, const std::string& print);

  // A removal asked for or owed: reads of what it takes, queued or in
  // flight, answer absent, and the value it takes is vouched for no more.
  void forget_locked(const SecretRemoval& removal);

  void owe_locked(SecretRemoval removal);

  void wake_worker_locked();

  // A removal with a print looks first, and takes the item only while it
  // holds that value: no later value is taken by it.
  Result<std::optional<std::string>> perform_removal(const SecretRemoval& removal) const;

  Result<std::optional<std::string>> perform(Op op, const std::string& account, const std::string& value) const;

  // Runs on the worker, without the worker's mutex, before the worker sends
  // anything more to the keyring.
  void tell_confirmed(const SecretRemoval& removal);

  // What a finished call shows of its account. A value read that is not
  // vouched for is removed.
  void learn_locked(Op op, const std::string& account, const std::string& value,
                    const Result<std::optional<std::string>>& r);

  // Settles the first debt; on failure the next call waiting fails with the
  // keyring's error instead of running ahead of the removal it owes.
  void settle_first_locked(std::unique_lock<std::mutex>& lock);

  void drop_abandoned_locked();

  void work();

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


}  // namespace pelvarok
