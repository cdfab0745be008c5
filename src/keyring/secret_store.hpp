#pragma once
// The two secrets of a paired till (the device secret and the cashier's
// session token) live in the desktop's password store, never in the offline
// store. SecretStore names them by account only; LibsecretStore
// (libsecret_store.hpp) talks to the freedesktop Secret Service.
//
// A removal may be owed: asked for, and not yet confirmed by the keyring.
// From the moment it is owed until the keyring confirms it, no read finds
// the item. A removal that must hold past the process is written down in the
// offline store before it is owed (offline/owed_removal_rows.hpp), and every
// start owes it again.
//
// An account may be vouched for: its item is then found only while its value
// is the one the offline store vouches for (named by its print), so that a
// store that was lost, or a session that ended, never lends a secret the
// keyring still holds. The till vouches for the session token this way.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelvarok {

inline constexpr std::string_view kSecretServiceName = "uz.pelvarok.zaviv";
inline constexpr std::string_view kSessionTokenAccount = "session_token";
inline constexpr std::string_view kDeviceSecretPrefix = "device_secret:";
// How long a caller waits for its call to the keyring.
inline constexpr std::chrono::milliseconds kSecretCallLimit{25'000};

// "device_secret:" and the device id exactly as the server sent it.
[[nodiscard]] std::string device_secret_account(std::string_view device_id);

// A value's fingerprint: 32 hex digits of its 128-bit BLAKE2b hash. It names
// a secret in the offline store without holding it.
[[nodiscard]] std::string secret_print(std::string_view value);

// keychain_error "Kompyuterning parollar omboriga kirib bo'lmadi: " + the client's text.
[[nodiscard]] OfflineError err_keychain(std::string_view client_text);

// The item of one account, or the items of every account beginning
// "device_secret:"; with a print, the account's item only while it holds
// the value of that print: the removal of one session token never takes a
// later one.
struct SecretRemoval {
  bool every_device_secret = false;
  std::string account;  // when not every_device_secret
  std::string print;    // empty: whatever the item holds

  [[nodiscard]] static SecretRemoval of(std::string_view account) { return {false, std::string(account), {}}; }
  [[nodiscard]] static SecretRemoval of_value(std::string_view account, std::string_view print) {
    return {false, std::string(account), std::string(print)};
  }
  [[nodiscard]] static SecretRemoval device_secrets() { return {true, {}, {}}; }
  [[nodiscard]] bool covers(std::string_view other) const {
    return every_device_secret ? other.starts_with(kDeviceSecretPrefix) : other == account;
  }
  bool operator==(const SecretRemoval&) const = default;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Absent when the account has no item, or a removal that covers it is owed.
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
  // Owes the removal and answers at once, for a caller that need not wait on
  // the keyring; it is carried out before any later call.
  virtual void remove_later(const SecretRemoval& removal) = 0;
  void remove_later(std::string_view account) { remove_later(SecretRemoval::of(account)); }
  // Whether the account has an item, as far as the calls finished so far
  // show, without asking the keyring; none while nothing is known yet (the
  // libsecret store then starts a look of its own).
  [[nodiscard]] virtual std::optional<bool> known_presence(std::string_view account) = 0;
  // `confirmed` hears of every removal the keyring confirmed (owed or asked
  // for), before any later call goes to the keyring; it may run on a thread
  // of the store's own and must not call the store. Once this returns with
  // nothing, the earlier one is no longer called.
  virtual void on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) = 0;

  // From now on the account's item is found (by get and known_presence) only
  // while its value has this print; none: never. A write of the account
  // vouches for its value from the moment it is asked for until it fails; a
  // removal that takes the vouched value, asked for or owed, vouches for
  // nothing, and a read in flight then answers absent. An item found that is
  // not vouched for is removed (owed, with its print). An account never
  // named here is found whatever it holds.
  virtual void vouch_for(std::string_view account, std::optional<std::string> print) = 0;
  // Whether a value read from the account earlier still counts: it is the
  // value vouched for, and no removal owed since takes it. A caller that
  // keeps a value for a while asks before each use.
  [[nodiscard]] virtual bool still_counts(std::string_view account, std::string_view value) = 0;
  // `written` hears, on the writer's thread before set answers, of every
  // write of a vouched-for account that succeeded, with the value's print.
  void on_vouched_write(std::function<void(std::string_view account, const std::string& print)> written);

 protected:
  void tell_vouched_write(std::string_view account, const std::string& print);

 private:
  std::mutex written_mutex_;  // held while the listener runs
  std::function<void(std::string_view, const std::string&)> written_;
};

}  // namespace pelvarok
