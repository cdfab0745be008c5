#pragma once
// The two secrets of a paired till (the device secret and the cashier's
// session token) live in the desktop's password store, never in the offline
// store. SecretStore names them by account only; the libsecret
// implementation talks to the freedesktop Secret Service, the in-memory one
// serves tests of code that merely uses secrets.
//
// A keyring may take any time to answer (stopped, or waiting on an unlock
// prompt nobody answers), and a call already sent is not taken back by giving
// up on it: it may still land long after. So the libsecret store makes its
// calls one at a time on a worker of its own, in the order they were asked
// for; a caller waits at most a bound (25 s) for its call. What a call left
// behind by its caller still does when it lands is set right before the next
// call runs: a late write is removed again, a late removal stands. No call
// ever needs the caller's thread, and known_presence answers from what the
// finished calls showed, so the window's main thread never waits on the
// keyring.

#include <chrono>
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
inline constexpr std::string_view kDeviceSecretPrefix = "device_secret:";
// How long a caller waits for its call to the keyring.
inline constexpr std::chrono::milliseconds kSecretCallLimit{25'000};

// "device_secret:" and the device id exactly as the server sent it.
[[nodiscard]] std::string device_secret_account(std::string_view device_id);

// keychain_error "Kompyuterning parollar omboriga kirib bo'lmadi: " + the client's text.
[[nodiscard]] OfflineError err_keychain(std::string_view client_text);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Absent when the account has no item.
  virtual Result<std::optional<std::string>> get(std::string_view account) = 0;
  // Replaces an earlier value of the account; the account keeps one item. A
  // write that fails leaves no item of the new value behind, even one the
  // keyring stores after the caller was answered.
  virtual Result<void> set(std::string_view account, std::string_view value) = 0;
  // An account without an item counts as removed. A removal the keyring has
  // not confirmed within the bound stays owed and is carried out before any
  // later call, so it counts as done.
  virtual Result<void> remove(std::string_view account) = 0;
  // Removes the items of every account beginning "device_secret:", as remove.
  virtual Result<void> remove_device_secrets() = 0;
  // Owes the account's removal and answers at once, for a caller that may
  // not wait on the keyring; no later call finds the item.
  virtual void remove_later(std::string_view account) = 0;
  // Whether the account has an item, as far as the calls finished so far
  // show, without asking the keyring; none while nothing is known yet (the
  // libsecret store then starts a look of its own).
  [[nodiscard]] virtual std::optional<bool> known_presence(std::string_view account) = 0;
};

// The desktop's Secret Service over the session bus. Items are found by the
// attributes "service", "username" (the account) and "target" ("default") and
// nothing else, so items an earlier version of the program wrote are found.
// A test may give a shorter bound, as it does for the server's deadline.
class SecretLane;
class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string service = std::string(kSecretServiceName),
                          std::chrono::milliseconds limit = kSecretCallLimit);
  // Calls still owed are carried out by the worker after the store is gone.
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  Result<std::optional<std::string>> get(std::string_view account) override;
  Result<void> set(std::string_view account, std::string_view value) override;
  Result<void> remove(std::string_view account) override;
  Result<void> remove_device_secrets() override;
  void remove_later(std::string_view account) override;
  [[nodiscard]] std::optional<bool> known_presence(std::string_view account) override;

 private:
  std::shared_ptr<SecretLane> lane_;
};

// One call each through a store of their own (for tools and tests).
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
  Result<void> remove_device_secrets() override;
  // At once, whatever fail_with() says: an owed removal is carried out once
  // the keyring answers again.
  void remove_later(std::string_view account) override;
  [[nodiscard]] std::optional<bool> known_presence(std::string_view account) override;

  void fail_with(std::optional<std::string> client_text);
  [[nodiscard]] std::map<std::string, std::string> items() const;

 private:
  mutable std::mutex mutex_;  // guards items_ and failure_
  std::map<std::string, std::string, std::less<>> items_;
  std::optional<std::string> failure_;
};

}  // namespace pelvarok
