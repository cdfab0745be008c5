#pragma once
// The application's managed state, looked up by type. The setup step
// registers each state once; commands on any thread look it up.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace pelvarok::shell {

class StateRegistry {
 public:
  // Registers state of type T; returns false (and keeps the first) when one
  // was already registered.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The registered state of type T, or null. The state lives until the
  // process ends, so the pointer stays valid.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;  // guards states_
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace pelvarok::shell
