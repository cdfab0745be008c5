#include "support/memory_secret_store.hpp"

namespace pelvarok {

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
  {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(err_keychain(*failure_));
    if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
  }
  confirm(SecretRemoval::of(account));
  return {};
}

Result<void> MemorySecretStore::remove_device_secrets() {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(err_keychain(*failure_));
    std::erase_if(items_, [](const auto& item) { return item.first.starts_with(kDeviceSecretPrefix); });
  }
  confirm(SecretRemoval::device_secrets());
  return {};
}

void MemorySecretStore::remove_later(const SecretRemoval& removal) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [&](const auto& item) { return removal.covers(item.first); });
  }
  confirm(removal);
}

std::optional<bool> MemorySecretStore::known_presence(std::string_view account) {
  std::lock_guard lock(mutex_);
  return items_.find(account) != items_.end();
}

void MemorySecretStore::on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) {
  std::lock_guard lock(listener_mutex_);
  confirmed_ = std::move(confirmed);
}

void MemorySecretStore::confirm(const SecretRemoval& removal) {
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
