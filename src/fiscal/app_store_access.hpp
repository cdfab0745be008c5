#pragma once
// The fiscal operations' store steps on the application's one store
// connection, taken with lock_store for each step and released after it.

#include "offline/store_access.hpp"
#include "remote/pairing.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

class AppStoreAccess final : public StoreAccess {
 public:
  explicit AppStoreAccess(StoreLock& lock) : lock_(lock) {}
  Result<void> with_connection(const std::function<Result<void>(sqlite::Connection&)>& step) override {
    StoreGuard guard = lock_store(lock_);
    return step(guard.conn());
  }

 private:
  StoreLock& lock_;
};

}  // namespace pelvarok
