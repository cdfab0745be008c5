#pragma once
// The secret store over the desktop's Secret Service (keyring_calls.hpp).
//
// A keyring may take any time to answer (stopped, or waiting on an unlock
// prompt nobody answers), and a call already sent is not taken back by giving
// up on it: it may still land long after. So the store makes its calls one at
// a time on a worker of its own, in the order they were asked for; a caller
// waits at most a bound (25 s) for its call. A call is finished when the
// keyring has answered it, not when its caller stopped waiting: the worker
// waits for that answer, and only then sets right what the call did. A write
// its caller gave up on is removed again; a removal its caller gave up on, or
// one owed without waiting, is carried out before the next call runs, and
// tried again while the keyring refuses it. No call ever needs the caller's
// thread, and known_presence answers from what the finished calls showed, so
// the window's main thread never waits on the keyring.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "keyring/secret_store.hpp"

namespace pelvarok {

class KeyringWorker;

class LibsecretStore final : public SecretStore {
 public:
  LibsecretStore();
  // Calls still owed are carried out by the worker after the store is gone.
  ~LibsecretStore() override;
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  Result<std::optional<std::string>> get(std::string_view account) override;
  Result<void> set(std::string_view account, std::string_view value) override;
  Result<void> remove(std::string_view account) override;
  Result<void> remove_device_secrets() override;
  using SecretStore::remove_later;
  void remove_later(const SecretRemoval& removal) override;
  [[nodiscard]] std::optional<bool> known_presence(std::string_view account) override;
  void on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) override;
  void vouch_for(std::string_view account, std::optional<std::string> print) override;
  [[nodiscard]] bool still_counts(std::string_view account, std::string_view value) override;

 private:
  std::shared_ptr<KeyringWorker> worker_;
};

}  // namespace pelvarok
