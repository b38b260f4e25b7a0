#pragma once
// std::expected as the result of a coroutine task. QCoro's task compares its
// coroutine handle with nullptr, and through argument-dependent lookup that
// meets std::expected's unconstrained operator== (GCC 12), which does not
// compile; holding the std::expected as a member, not as a template argument
// of the task, keeps it out of that lookup.
#include <expected>
#include <utility>

namespace quelvas::kit {

template <class T, class E>
class Expected {
 public:
  Expected() = default;  // a value-initialised T (some task runners need one)
  Expected(T v) : v_(std::move(v)) {}
  Expected(std::unexpected<E> e) : v_(std::move(e)) {}

  explicit operator bool() const { return v_.has_value(); }
  bool has_value() const { return v_.has_value(); }
  T& operator*() & { return *v_; }
  const T& operator*() const& { return *v_; }
  T&& operator*() && { return *std::move(v_); }
  T* operator->() { return &*v_; }
  const T* operator->() const { return &*v_; }
  const E& error() const { return v_.error(); }

 private:
  std::expected<T, E> v_;
};

template <class E>
class Expected<void, E> {
 public:
  Expected() = default;
  Expected(std::unexpected<E> e) : v_(std::move(e)) {}

  explicit operator bool() const { return v_.has_value(); }
  bool has_value() const { return v_.has_value(); }
  const E& error() const { return v_.error(); }

 private:
  std::expected<void, E> v_;
};

}  // namespace quelvas::kit
