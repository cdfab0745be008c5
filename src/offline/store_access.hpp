#pragma once
// How the fiscal operations that talk to the module reach the offline store:
// one short step at a time with the store locked, never across a module or
// server request. The application state provides the real lock; MutexStore
// is the plain form (a connection behind its own mutex).

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

class StoreAccess {
 public:
  virtual ~StoreAccess() = default;
  // Runs step with the store locked; a lock that cannot be taken is the error.
  virtual Result<void> with_connection(const std::function<Result<void>(sqlite::Connection&)>& step) = 0;
};

class MutexStore final : public StoreAccess {
 public:
  explicit MutexStore(sqlite::Connection& conn) : conn_(conn) {}
  Result<void> with_connection(const std::function<Result<void>(sqlite::Connection&)>& step) override {
    std::lock_guard lock(mutex_);
    return step(conn_);
  }

 private:
  std::mutex mutex_;  // guards conn_
  sqlite::Connection& conn_;
};

// One store step that answers a value.
template <class T, class F>
Result<T> in_store(StoreAccess& store, F&& step) {
  std::optional<Result<T>> out;
  auto locked = store.with_connection([&](sqlite::Connection& conn) -> Result<void> {
    out.emplace(step(conn));
    return {};
  });
  if (!locked) return fail(std::move(locked).error());
  return std::move(*out);
}

}  // namespace pelvarok
