/*
 * Keeps the owed removals and carries them out on the worker ahead of the queued calls. Owing one
 * first stops readers from finding the item, then appends the debt. The worker settles the front
 * debt with the mutex released, so others may be added meanwhile, but it alone pops them. A
 * refused removal stays in front and is tried again after a growing delay, or sooner when a call
 * is waiting.
 */
#include "keyring/keyring_worker.hpp"

#include <algorithm>

#include "keyring/keyring_calls.hpp"

namespace pelvarok {

void KeyringWorker::owe(SecretRemoval removal) {
  std::lock_guard lock(mutex_);
  forget_locked(removal);
  owe_locked(std::move(removal));
}

bool KeyringWorker::owed_locked(std::string_view account) const {
  // A debt with a print does not hide the account, which may hold another value by now.
  return std::any_of(debts_.begin(), debts_.end(),
                     [&](const SecretRemoval& d) { return d.print.empty() && d.covers(account); });
}

void KeyringWorker::forget_locked(const SecretRemoval& removal) {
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

void KeyringWorker::owe_locked(SecretRemoval removal) {
  // One owed removal is enough: no call runs between the two. The one
  // being carried out does not count: it may have taken the item already,
  // and its confirmation must not clear a debt owed since.
  const auto from = debts_.begin() + (settling_ && !debts_.empty() ? 1 : 0);
  if (std::find(from, debts_.end(), removal) == debts_.end()) debts_.push_back(std::move(removal));
  // Set even when the debt was already listed, so a worker sleeping through its back-off tries
  // again now.
  retry_at_ = std::chrono::steady_clock::now();
  wake_worker_locked();
}

Result<std::optional<std::string>> KeyringWorker::perform_removal(const SecretRemoval& removal) const {
  if (removal.every_device_secret) return perform(Op::kRemoveDeviceSecrets, {}, {});
  if (!removal.print.empty()) {
    auto found = keyring_get(service_, removal.account);
    if (!found) return found;
    const bool same = found->has_value() && secret_print(**found) == removal.print;
    if (found->has_value()) wipe_secret(**found);
    // A missing item or another value leaves this removal nothing to take, so it counts as done.
    if (!same) return std::optional<std::string>();
  }
  return perform(Op::kRemove, removal.account, {});
}

void KeyringWorker::settle_first_locked(std::unique_lock<std::mutex>& lock) {
  const SecretRemoval removal = debts_.front();
  // Makes owe_locked skip the front debt when it looks for duplicates, so the pop below cannot
  // drop one owed meanwhile.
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
  // Failures in a row wait 2, 4, 8, 16, 32 and then 60 s, as 64 is capped; a success goes back to
  // 2.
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

}  // namespace pelvarok
