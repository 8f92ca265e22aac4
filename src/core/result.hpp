#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/app_error.hpp"

namespace core {

// Failures are values: every operation that can fail hands back either its
// value or the AppError describing why. A tiny stand-in for std::expected,
// which our C++20 toolchain does not ship.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const AppError& error() const& { assert(!ok()); return std::get<1>(v_); }
  AppError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const AppError& error() const& { assert(failed_); return error_; }
  AppError&& error() && { assert(failed_); return std::move(error_); }

 private:
  AppError error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace core

// Propagates a failed Result from the enclosing function.
#define QP_TRY(expr)                                   \
  do {                                                 \
    auto&& qp_try_result_ = (expr);                    \
    if (!qp_try_result_.ok()) return std::move(qp_try_result_).error(); \
  } while (0)

// Binds the value of a successful Result, or returns its error.
#define QP_TRY_ASSIGN(lhs, expr) QP_TRY_ASSIGN_IMPL_(QP_CONCAT_(qp_r_, __LINE__), lhs, expr)
#define QP_CONCAT_INNER_(a, b) a##b
#define QP_CONCAT_(a, b) QP_CONCAT_INNER_(a, b)
#define QP_TRY_ASSIGN_IMPL_(tmp, lhs, expr)    \
  auto tmp = (expr);                           \
  if (!tmp.ok()) return std::move(tmp).error(); \
  lhs = std::move(tmp).value()
