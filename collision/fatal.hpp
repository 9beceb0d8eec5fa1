// Errors of the collision engine and the one road a broken invariant takes:
// deep code calls fatal(), which throws InvariantError inside this folder, and
// every entry point catches it through guard_invariants() and hands back a
// CollisionError of kind Invariant, so nothing is thrown past collision/.
#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "base/expected.hpp"

namespace torvane::collision {

enum class CollisionErrorKind {
  Input,      // the caller's input cannot be handled; the message says why
  Invariant,  // the engine's own data is inconsistent: a bug, never bad input
};

struct CollisionError {
  CollisionErrorKind kind = CollisionErrorKind::Input;
  std::string message;
  friend bool operator==(const CollisionError&, const CollisionError&) = default;
};

template <class T>
using Result = torvane::expected<T, CollisionError>;

inline torvane::unexpected<CollisionError> input_error(std::string message) {
  return torvane::unexpected<CollisionError>(
      CollisionError{CollisionErrorKind::Input, std::move(message)});
}

// Thrown by fatal(); caught at the folder's entry points, never seen outside.
class InvariantError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void fatal(const std::string& message);

// The value of an inner result, or fatal with its message: for the places
// where a failure of a validating constructor means a broken invariant.
template <class T>
T value_or_fatal(Result<T>&& r) {
  if (!r) fatal(r.error().message);
  return std::move(*r);
}

namespace detail {
template <class X>
struct as_result {
  using type = Result<X>;
};
template <class X>
struct as_result<torvane::expected<X, CollisionError>> {
  using type = torvane::expected<X, CollisionError>;
};
}  // namespace detail

// Runs f and turns an InvariantError thrown inside into an Invariant error.
// f may return a plain value, void or a Result already.
template <class F>
auto guard_invariants(F&& f) -> typename detail::as_result<std::invoke_result_t<F>>::type {
  using R = std::invoke_result_t<F>;
  using Out = typename detail::as_result<R>::type;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)();
      return Out();
    } else {
      return Out(std::forward<F>(f)());
    }
  } catch (const InvariantError& e) {
    return Out(torvane::unexpected<CollisionError>(
        CollisionError{CollisionErrorKind::Invariant, e.what()}));
  }
}

}  // namespace torvane::collision
