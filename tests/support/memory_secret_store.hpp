#pragma once
// The secret store in memory, for tests of the code that uses secrets.
// Vouched-for accounts behave as in the libsecret store. fail_with() makes every later call fail with keychain_error carrying that
// text until it is cleared.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "keyring/secret_store.hpp"

namespace pelvarok {

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view account) override;
  Result<void> set(std::string_view account, std::string_view value) override;
  Result<void> remove(std::string_view account) override;
  Result<void> remove_device_secrets() override;
  // At once, whatever fail_with() says.
  using SecretStore::remove_later;
  void remove_later(const SecretRemoval& removal) override;
  [[nodiscard]] std::optional<bool> known_presence(std::string_view account) override;
  void on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) override;
  void vouch_for(std::string_view account, std::optional<std::string> print) override;
  [[nodiscard]] bool still_counts(std::string_view account, std::string_view value) override;

  void fail_with(std::optional<std::string> client_text);
  [[nodiscard]] std::map<std::string, std::string> items() const;

 private:
  void confirm(const SecretRemoval& removal);
  bool vouched_locked(std::string_view account, const std::string& value) const;
  void forget_locked(const SecretRemoval& removal);

  mutable std::mutex mutex_;  // guards items_ and failure_
  std::map<std::string, std::string, std::less<>> items_;
  std::optional<std::string> failure_;
  std::map<std::string, std::optional<std::string>, std::less<>> vouched_;
  std::mutex listener_mutex_;  // guards confirmed_; held while it runs
  std::function<void(const SecretRemoval&)> confirmed_;
};

}  // namespace pelvarok
