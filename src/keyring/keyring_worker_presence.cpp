/*
 * Answers whether an account has an item from what finished calls left in known_, so asking makes
 * nobody wait for the keyring. The worker updates that map after each successful call, while owed
 * removals and a vouch for nothing override it. An account with no entry gets a background read
 * whose result a later ask finds.
 */
#include "keyring/keyring_worker.hpp"

namespace pelvarok {

std::optional<bool> KeyringWorker::known(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (owed_locked(account)) return false;
  if (auto it = vouched_.find(account); it != vouched_.end() && !it->second) return false;
  if (auto it = known_.find(account); it != known_.end()) return it->second;
  // The insert fails while a look for this account is queued or running, so repeated asks share
  // one call.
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

void KeyringWorker::forget_known_locked(std::string_view account) {
  if (auto it = known_.find(account); it != known_.end()) known_.erase(it);
}

void KeyringWorker::learn_locked(Op op, const std::string& account, const std::string& value,
                                 const Result<std::optional<std::string>>& r) {
  if (!r) return;
  switch (op) {
    case Op::kGet:
      known_[account] = r->has_value() && vouched_locked(account, **r);
      // Owed by print, so a newer value written in the meantime is kept.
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

}  // namespace pelvarok
