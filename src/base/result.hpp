/*
 * Carries failures as return values. fail() wraps an error in Unexpected, which converts
 * implicitly into an Expected whose error type can be built from it, so a function returns either
 * a plain value or fail(...). The accessors check which side is held and end the process through
 * fatal() on the wrong one, so a caller tests ok() first. The void form keeps a flag in place of a
 * value.
 */
#pragma once
// Expected<T, E>: a value or the error that stopped it. Result<T> is the
// common case whose error is an OfflineError.

#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace pelvarok {

template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

// Decaying E stores the error by value: an lvalue is copied in, an rvalue is moved.
template <class E>
[[nodiscard]] Unexpected<std::decay_t<E>> fail(E&& error) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

// Construction and access go by variant index, not by type, so T and E may be the same type.
template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}  // NOLINT
  // Lets a function return something T can be built from. Expected itself and T are excluded so
  // that copies, moves and plain values keep their own constructors.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Expected> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Expected(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Expected*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T* operator->() { return &checked_value(); }
  const T* operator->() const { return &const_cast<Expected*>(this)->checked_value(); }
  T& operator*() & { return checked_value(); }
  const T& operator*() const& { return const_cast<Expected*>(this)->checked_value(); }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Expected*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

 private:
  T& checked_value() {
    if (v_.index() != 0) fatal("Expected: value() taken from an error");
    return std::get<0>(v_);
  }
  E& checked_error() {
    if (v_.index() != 1) fatal("Expected: error() taken from a value");
    return std::get<1>(v_);
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : error_(E(std::move(u.error))), failed_(true) {}  // NOLINT

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Expected*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

 private:
  E& checked_error() {
    if (!failed_) fatal("Expected: error() taken from a success");
    return error_;
  }
  // Exists on success too, so E must be default-constructible here.
  E error_{};
  bool failed_ = false;
};

template <class T>
using Result = Expected<T, OfflineError>;

}  // namespace pelvarok
