#pragma once
// The one object shared by the page's commands, the sync thread and the
// update machinery. Built once by the setup step, it lives until the process
// ends. Every field carries its own lock.
//
// Lock order: the store mutex is the outer lock; it is the only one under
// which another lock of AppState is taken (the grant key's write lock by
// grant renewal, last_sync and then update by desktop_status). Nothing takes
// the store mutex while holding another lock here, and no request to the
// server or the fiscal module, print job, browser wait or event emission
// happens under any of them, save the sync pass mutex, which spans a whole
// pass and is taken before all of them. No call to the secret store is made
// under any of them either: a keyring may take 25 s to give up. An internal
// fault aborts the process, so no lock is ever found abandoned and taking
// one never fails.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "keyring/secret_store.hpp"
#include "offline/grant_key.hpp"
#include "offline/sqlite.hpp"
#include "offline/store_access.hpp"
#include "records/server_reach.hpp"
#include "records/update_release.hpp"
#include "records/update_status.hpp"
#include "records/wire.hpp"
#include "state/system_printing.hpp"
#include "state/wake.hpp"

namespace pelvarok {

class PageStateStore;

// Holds the store mutex for as long as it lives (or until release()).
class StoreGuard {
 public:
  StoreGuard(std::mutex& mutex, sqlite::Connection& conn) : lock_(mutex), conn_(&conn) {}
  StoreGuard(std::unique_lock<std::mutex> held, sqlite::Connection& conn) : lock_(std::move(held)), conn_(&conn) {}
  StoreGuard(StoreGuard&&) noexcept = default;
  StoreGuard& operator=(StoreGuard&&) noexcept = default;

  [[nodiscard]] sqlite::Connection& conn() { return *conn_; }
  sqlite::Connection* operator->() { return conn_; }
  sqlite::Connection& operator*() { return *conn_; }
  [[nodiscard]] bool holds() const { return lock_.owns_lock(); }
  // Lets the mutex go before the guard ends (say, before a server request).
  void release() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  sqlite::Connection* conn_;
};

// The one connection of the offline store behind its mutex.
class StoreLock {
 public:
  explicit StoreLock(sqlite::Connection conn) : conn_(std::move(conn)) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Waits while another holder has it.
  [[nodiscard]] StoreGuard lock() { return StoreGuard(mutex_, conn_); }
  // None when another holder has it; never waits.
  [[nodiscard]] std::optional<StoreGuard> try_lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) return std::nullopt;
    return StoreGuard(std::move(held), conn_);
  }

 private:
  std::mutex mutex_;  // guards conn_
  sqlite::Connection conn_;
};

// The store lock as the fiscal operations take it: one step at a time.
class StoreLockAccess final : public StoreAccess {
 public:
  explicit StoreLockAccess(StoreLock& lock) : lock_(lock) {}
  Result<void> with_connection(const std::function<Result<void>(sqlite::Connection&)>& step) override {
    StoreGuard guard = lock_.lock();
    return step(guard.conn());
  }

 private:
  StoreLock& lock_;
};

// The pinned grant-signing key in decoded form. Readers copy it out and let
// the read lock go at once; they never verify a token while holding it.
class GrantKeySlot {
 public:
  explicit GrantKeySlot(std::optional<GrantKey> key = std::nullopt) : key_(std::move(key)) {}
  GrantKeySlot(const GrantKeySlot&) = delete;
  GrantKeySlot& operator=(const GrantKeySlot&) = delete;

  [[nodiscard]] std::optional<GrantKey> copy() const {
    std::shared_lock lock(mutex_);
    return key_;
  }
  void replace(std::optional<GrantKey> key) {
    std::unique_lock lock(mutex_);
    key_ = std::move(key);
  }

 private:
  mutable std::shared_mutex mutex_;  // guards key_
  std::optional<GrantKey> key_;
};

// The update state at start-up: enabled when the compiled-in update public
// key is not empty after trimming white space.
[[nodiscard]] UpdateStatus initial_update_status(std::string_view update_public_key);

struct AppState {
  AppState(std::unique_ptr<SecretStore> secret_store, std::unique_ptr<PrinterBackend> backend,
           sqlite::Connection store_connection, std::optional<GrantKey> pinned_key, UpdateStatus initial_update);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // No lock: callable from any thread but the window's main thread, which
  // reads only its known_presence.
  const std::unique_ptr<SecretStore> secrets;
  const std::unique_ptr<PrinterBackend> printer_backend;  // stateless, no lock
  StoreLock store;
  GrantKeySlot grant_key;
  // The page's own kept state (offline/page_state.hpp), none when its file did
  // not open: what a session keeps there leaves with the session
  // (state/session_end.hpp). Set by setup before the state is shared, never
  // changed after; the store carries its own lock.
  std::shared_ptr<PageStateStore> page_state;

  std::mutex sync_wake_mutex;  // guards sync_wake
  std::optional<WakeSender> sync_wake;  // filled by setup before the state is registered

  // One sync pass at a time, whoever starts it (the sync thread, sync_now,
  // update_install): a pass may then take every sale still "sending" for one
  // an earlier pass failed to settle. Taken before the store mutex, never
  // while another lock of AppState is held.
  std::mutex sync_pass_mutex;

  // Written by every request of a sync pass and of the page's forwarded
  // requests; atomic, so it takes no lock.
  ServerReach server_reach;

  std::mutex last_sync_mutex;  // guards last_sync
  SyncOutcome last_sync;

  std::mutex update_mutex;  // guards update
  UpdateStatus update;

  std::mutex pending_update_mutex;  // guards pending_update; never held together with update_mutex
  std::optional<FoundUpdate> pending_update;

  std::atomic<bool> login_cancel{false};
};

}  // namespace pelvarok
