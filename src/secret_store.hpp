#pragma once
// The two secrets of a paired till (the device secret and the cashier's
// session token) live in the desktop's password store, never in the offline
// store. SecretStore names them by account only; the libsecret
// implementation talks to the freedesktop Secret Service, the in-memory one
// serves tests of code that merely uses secrets.
//
// Nothing is cached: every call asks afresh, from any thread, and ends within
// 25 s: a keyring that gives no answer by then is a keychain_error.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace pelvarok {

inline constexpr std::string_view kSecretServiceName = "uz.pelvarok.zaviv";
inline constexpr std::string_view kSessionTokenAccount = "session_token";

// "device_secret:" and the device id exactly as the server sent it.
[[nodiscard]] std::string device_secret_account(std::string_view device_id);

// keychain_error "Kompyuterning parollar omboriga kirib bo'lmadi: " + the client's text.
[[nodiscard]] OfflineError err_keychain(std::string_view client_text);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Absent when the account has no item.
  virtual Result<std::optional<std::string>> get(std::string_view account) = 0;
  // Replaces an earlier value of the account; the account keeps one item.
  virtual Result<void> set(std::string_view account, std::string_view value) = 0;
  // An account without an item counts as removed.
  virtual Result<void> remove(std::string_view account) = 0;
};

// The desktop's Secret Service over the session bus. Items are found by the
// attributes "service", "username" (the account) and "target" ("default") and
// nothing else, so items an earlier version of the program wrote are found.
class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string service = std::string(kSecretServiceName));
  Result<std::optional<std::string>> get(std::string_view account) override;
  Result<void> set(std::string_view account, std::string_view value) override;
  Result<void> remove(std::string_view account) override;

 private:
  std::string service_;
};

Result<std::optional<std::string>> secret_get(std::string_view service, std::string_view account);
Result<void> secret_set(std::string_view service, std::string_view account, std::string_view value);
Result<void> secret_delete(std::string_view service, std::string_view account);

// For tests of the code that uses secrets. fail_with() makes every later call
// fail with keychain_error carrying that text until it is cleared.
class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view account) override;
  Result<void> set(std::string_view account, std::string_view value) override;
  Result<void> remove(std::string_view account) override;

  void fail_with(std::optional<std::string> client_text);
  [[nodiscard]] std::map<std::string, std::string> items() const;

 private:
  mutable std::mutex mutex_;  // guards items_ and failure_
  std::map<std::string, std::string, std::less<>> items_;
  std::optional<std::string> failure_;
};

}  // namespace pelvarok
