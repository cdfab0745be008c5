/*
 * Keeps secrets in a map and, for vouched accounts, the print of the one value that counts. Reads,
 * writes and removals change both maps under one mutex, then release it before telling the
 * outside. This order matters because the removal listener runs under a mutex of its own and may
 * call back into the store, which would deadlock if the first were still held.
 */
#include "support/memory_secret_store.hpp"

namespace pelvarok {

Result<std::optional<std::string>> MemorySecretStore::get(std::string_view account) {
  std::unique_lock lock(mutex_);
  if (failure_) return fail(err_keychain(*failure_));
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>();
  // A value that does not match its vouched print is deleted and reported as removed, and the
  // caller sees an absent secret.
  if (!vouched_locked(account, it->second)) {
    // Taken before the erase, which destroys the value the print is made from.
    const auto removal = SecretRemoval::of_value(account, secret_print(it->second));
    items_.erase(it);
    lock.unlock();
    confirm(removal);
    return std::optional<std::string>();
  }
  return std::optional<std::string>(it->second);
}

Result<void> MemorySecretStore::set(std::string_view account, std::string_view value) {
  bool vouched = false;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(err_keychain(*failure_));
    items_.insert_or_assign(std::string(account), std::string(value));
    // Only accounts already vouched for get a new print; writing to others does not start
    // vouching.
    if (auto it = vouched_.find(account); it != vouched_.end()) {
      it->second = secret_print(value);
      vouched = true;
    }
  }
  if (vouched) tell_vouched_write(account, secret_print(value));
  return {};
}

Result<void> MemorySecretStore::remove(std::string_view account) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(err_keychain(*failure_));
    if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
    forget_locked(SecretRemoval::of(account));
  }
  // Confirmed even when there was nothing to erase.
  confirm(SecretRemoval::of(account));
  return {};
}

Result<void> MemorySecretStore::remove_device_secrets() {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(err_keychain(*failure_));
    std::erase_if(items_, [](const auto& item) { return item.first.starts_with(kDeviceSecretPrefix); });
    forget_locked(SecretRemoval::device_secrets());
  }
  confirm(SecretRemoval::device_secrets());
  return {};
}

void MemorySecretStore::remove_later(const SecretRemoval& removal) {
  {
    std::lock_guard lock(mutex_);
    // A removal with a print takes only the value with that print, so a newer secret written since
    // then survives; an empty print takes whatever is there.
    std::erase_if(items_, [&](const auto& item) {
      return removal.covers(item.first) && (removal.print.empty() || removal.print == secret_print(item.second));
    });
    forget_locked(removal);
  }
  confirm(removal);
}

// Always gives a definite answer, and does not consult failure_.
std::optional<bool> MemorySecretStore::known_presence(std::string_view account) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(account);
  return it != items_.end() && vouched_locked(account, it->second);
}

// A null print means that no stored value counts until set() records one.
void MemorySecretStore::vouch_for(std::string_view account, std::optional<std::string> print) {
  std::lock_guard lock(mutex_);
  vouched_.insert_or_assign(std::string(account), std::move(print));
}

bool MemorySecretStore::still_counts(std::string_view account, std::string_view value) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(account);
  return it != items_.end() && it->second == value && vouched_locked(account, it->second);
}

// Callers hold mutex_. An account without an entry is not vouched for, so its value counts as it
// is; one with an entry needs a print equal to the value's.
bool MemorySecretStore::vouched_locked(std::string_view account, const std::string& value) const {
  auto it = vouched_.find(account);
  return it == vouched_.end() || (it->second && *it->second == secret_print(value));
}

void MemorySecretStore::forget_locked(const SecretRemoval& removal) {
  for (auto& [account, print] : vouched_) {
    // The print is reset but the entry stays, so the account remains vouched for and a value put
    // back behind the store's back does not count.
    if (removal.covers(account) && print && (removal.print.empty() || removal.print == *print)) print.reset();
  }
}

void MemorySecretStore::on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) {
  std::lock_guard lock(listener_mutex_);
  confirmed_ = std::move(confirmed);
}

void MemorySecretStore::confirm(const SecretRemoval& removal) {
  // The lock is held during the callback, so a listener must not register another listener or
  // trigger a removal from inside it.
  std::lock_guard lock(listener_mutex_);
  if (confirmed_) confirmed_(removal);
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
