/*
 * Decides which value of an account counts, by comparing prints instead of keeping the values. An
 * account missing from vouched_ is unrestricted, one mapped to nothing matches no value, and one
 * mapped to a print matches that value alone.
 */
#include "keyring/keyring_worker.hpp"

#include <algorithm>

namespace pelvarok {

void KeyringWorker::vouch(std::string_view account, std::optional<std::string> print) {
  std::lock_guard lock(mutex_);
  vouched_.insert_or_assign(std::string(account), std::move(print));
  // What was learned under the earlier vouch may no longer hold.
  forget_known_locked(account);
}

bool KeyringWorker::counts(std::string_view account, std::string_view value) {
  const std::string print = secret_print(value);
  std::lock_guard lock(mutex_);
  // Debts with a print matter here too: one owed for print A rejects A but lets B pass.
  const bool taken = std::any_of(debts_.begin(), debts_.end(), [&](const SecretRemoval& d) {
    return d.covers(account) && (d.print.empty() || d.print == print);
  });
  auto it = vouched_.find(account);
  return !taken && (it == vouched_.end() || it->second == print);
}

bool KeyringWorker::vouches(std::string_view account, const std::string& print) {
  std::lock_guard lock(mutex_);
  auto it = vouched_.find(account);
  return it != vouched_.end() && it->second == print;
}

bool KeyringWorker::vouched_locked(std::string_view account, const std::string& value) const {
  auto it = vouched_.find(account);
  return it == vouched_.end() || (it->second && *it->second == secret_print(value));
}

void KeyringWorker::unvouch_locked(std::string_view account, const std::string& print) {
  auto it = vouched_.find(account);
  // A later write may have put its own print here, and this failure must not clear it.
  if (it == vouched_.end() || it->second != print) return;
  it->second.reset();
  forget_known_locked(account);
}

}  // namespace pelvarok
