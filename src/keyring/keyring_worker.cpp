#include "keyring/keyring_worker.hpp"

#include <glib.h>

#include <thread>

#include "keyring/keyring_calls.hpp"

namespace pelvarok {

Result<std::optional<std::string>> KeyringWorker::run(Op op, std::string_view account, std::string_view value) {
  auto call = std::make_shared<Call>();
  call->op = op;
  call->account = std::string(account);
  call->value = std::string(value);
  std::unique_lock lock(mutex_);
  // An item whose removal is owed is gone for every reader, whatever the
  // keyring still holds; so is every item of an account vouched for with no
  // value (nobody signed in): such a read waits on no keyring, and a stalled
  // one cannot fail it.
  if (op == Op::kGet && owed_locked(account)) return std::optional<std::string>();
  if (auto it = vouched_.find(account); op == Op::kGet && it != vouched_.end() && !it->second) {
    return std::optional<std::string>();
  }
  std::string print;
  if (op == Op::kSet && vouched_.contains(account)) {
    print = secret_print(value);
    vouched_.insert_or_assign(std::string(account), print);
  }
  if (is_removal(op)) forget_locked(removal_of(*call));
  queue_.push_back(call);
  wake_worker_locked();
  if (answered_.wait_for(lock, limit_, [&] { return call->outcome.has_value(); })) {
    auto out = std::move(*call->outcome);
    // A read answered after its item stopped counting (a removal owed
    // meanwhile, another value vouched for) reads nothing: what was read
    // before a sign-out is not used after it.
    if (op == Op::kGet && out && out->has_value() && (call->revoked || !vouched_locked(account, **out))) {
      wipe_secret(**out);
      return std::optional<std::string>();
    }
    if (op == Op::kSet && !out) unvouch_locked(account, print);
    return out;
  }
  call->abandoned = true;
  if (op == Op::kSet) unvouch_locked(account, print);
  if (is_removal(op)) {
    // Whether or not it has gone out yet, the removal is carried out before
    // any later call: for every caller to come, it is done.
    owe_locked(removal_of(*call));
    return std::optional<std::string>();
  }
  // A write already sent may still land: once the keyring has answered it,
  // it is removed again before the next call runs, and no read finds it
  // meanwhile, so the failure answered here stays true.
  if (op == Op::kSet && call->started) owe_locked(SecretRemoval::of(call->account));
  const auto ms = limit_.count();
  return fail(err_keychain(ms % 1000 == 0 ? "no answer within " + std::to_string(ms / 1000) + " s"
                                          : "no answer within " + std::to_string(ms) + " ms"));
}

void KeyringWorker::listen(std::function<void(const SecretRemoval&)> confirmed) {
  // Waits for a confirmation being told: once this returns, the old
  // listener is not called again.
  std::lock_guard lock(listener_mutex_);
  confirmed_ = std::move(confirmed);
}

void KeyringWorker::close() {
  listen(nullptr);
  std::lock_guard lock(mutex_);
  closing_ = true;
  work_.notify_one();
}

void KeyringWorker::wake_worker_locked() {
  if (!worker_) {
    worker_ = true;
    std::thread([self = shared_from_this()] { self->work(); }).detach();
  }
  work_.notify_one();
}

Result<std::optional<std::string>> KeyringWorker::perform(Op op, const std::string& account, const std::string& value) const {
  auto done = [](Result<void> r) -> Result<std::optional<std::string>> {
    if (!r) return fail(std::move(r).error());
    return std::optional<std::string>();
  };
  switch (op) {
    case Op::kGet: return keyring_get(service_, account);
    case Op::kSet: return done(keyring_set(service_, account, value));
    case Op::kRemove: return done(keyring_remove(service_, account));
    case Op::kRemoveDeviceSecrets: return done(keyring_remove_device_secrets(service_));
  }
  return std::optional<std::string>();
}

void KeyringWorker::tell_confirmed(const SecretRemoval& removal) {
  std::lock_guard lock(listener_mutex_);
  if (confirmed_) confirmed_(removal);
}

void KeyringWorker::drop_abandoned_locked() {
  while (!queue_.empty() && queue_.front()->abandoned) queue_.pop_front();
}

void KeyringWorker::work() {
  // The keyring's prompts answer through signals, which arrive in the
  // thread's own main context: never the window's.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::unique_lock lock(mutex_);
  while (true) {
    drop_abandoned_locked();
    if (!debts_.empty() && (!queue_.empty() || std::chrono::steady_clock::now() >= retry_at_)) {
      settle_first_locked(lock);
      continue;
    }
    if (queue_.empty()) {
      if (closing_ && debts_.empty()) {
        worker_ = false;
        break;
      }
      if (debts_.empty()) {
        work_.wait(lock);
      } else {
        work_.wait_until(lock, retry_at_);
      }
      continue;
    }
    auto call = queue_.front();
    queue_.pop_front();
    call->started = true;
    current_ = call;
    lock.unlock();
    auto r = perform(call->op, call->account, call->value);
    if (r && is_removal(call->op)) tell_confirmed(removal_of(*call));
    lock.lock();
    current_.reset();
    learn_locked(call->op, call->account, call->value, r);
    wipe_secret(call->value);
    if (!call->waited) looking_.erase(call->account);
    if (call->waited && !call->abandoned) {
      call->outcome.emplace(std::move(r));
      answered_.notify_all();
    }
  }
  lock.unlock();
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}


}  // namespace pelvarok
