/*
 * Forwards the store's operations to a shared KeyringWorker and turns its results into those of
 * the interface. Reads, writes and waited removals go through run, which blocks up to the limit.
 * The rest read or change the worker's own state without waiting for a keyring answer.
 */
#include "keyring/libsecret_store.hpp"

#include <memory>

#include "base/text.hpp"
#include "keyring/keyring_worker.hpp"

namespace pelvarok {

LibsecretStore::LibsecretStore()
    : worker_(std::make_shared<KeyringWorker>(std::string(kSecretServiceName), kSecretCallLimit)) {}

// The worker's thread holds its own shared_ptr, so the worker outlives the store until its queue
// and debts are empty; close also detaches the listener.
LibsecretStore::~LibsecretStore() { worker_->close(); }

Result<std::optional<std::string>> LibsecretStore::get(std::string_view account) {
  return worker_->run(KeyringWorker::Op::kGet, account, {});
}

Result<void> LibsecretStore::set(std::string_view account, std::string_view value) {
  auto r = worker_->run(KeyringWorker::Op::kSet, account, value);
  if (!r) return fail(std::move(r).error());
  // Unless a removal took the value meanwhile: a sign-out that answered
  // first must not find its session written down again.
  if (const std::string print = secret_print(value); worker_->vouches(account, print)) tell_vouched_write(account, print);
  return {};
}

Result<void> LibsecretStore::remove(std::string_view account) {
  // A removal that runs out of time comes back as success, because run has owed it by then; an
  // error means a keyring call failed.
  auto r = worker_->run(KeyringWorker::Op::kRemove, account, {});
  if (!r) return fail(std::move(r).error());
  return {};
}

Result<void> LibsecretStore::remove_device_secrets() {
  auto r = worker_->run(KeyringWorker::Op::kRemoveDeviceSecrets, {}, {});
  if (!r) return fail(std::move(r).error());
  return {};
}

void LibsecretStore::remove_later(const SecretRemoval& removal) { worker_->owe(removal); }

std::optional<bool> LibsecretStore::known_presence(std::string_view account) { return worker_->known(account); }

void LibsecretStore::vouch_for(std::string_view account, std::optional<std::string> print) {
  worker_->vouch(account, std::move(print));
}

bool LibsecretStore::still_counts(std::string_view account, std::string_view value) {
  return worker_->counts(account, value);
}

void LibsecretStore::on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) {
  worker_->listen(std::move(confirmed));
}

}  // namespace pelvarok
