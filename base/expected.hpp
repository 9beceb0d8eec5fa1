// The one result type of the project: torvane::expected<T, E>.
// std::expected where the standard library has it with the monadic members
// (and_then, transform, or_else: __cpp_lib_expected >= 202211L); elsewhere a
// small class of our own with the members the code uses. g++ 12's
// std::expected lacks the monadic members and Debian's clang 14 (the fuzz
// build) cannot compile <expected> at all, so both use our class today.
// Never include <expected> directly.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#if !defined(TORVANE_OWN_EXPECTED) && defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#endif
#if defined(__cpp_lib_expected) && !defined(__clang__)
#include <expected>
#define TORVANE_HAVE_STD_EXPECTED 1
#if __cpp_lib_expected >= 202211L
// Another standard header can define the library's feature macro even when TORVANE_OWN_EXPECTED is
// set, so this may be set then too. The alias choice at the end therefore tests both macros.
#define TORVANE_STD_EXPECTED_MONADIC 1
#endif
#endif

namespace torvane {

namespace own {

// Marks a value as an error, so that expected<T, E> can tell failure from success even when T and
// E are the same type.
template <class E>
class unexpected {
 public:
  constexpr explicit unexpected(const E& e) : e_(e) {}
  constexpr explicit unexpected(E&& e) : e_(std::move(e)) {}
  constexpr const E& error() const& noexcept { return e_; }
  constexpr E& error() & noexcept { return e_; }
  constexpr E&& error() && noexcept { return std::move(e_); }

 private:
  E e_;
};
// Deduces by value: unexpected("text") becomes unexpected<const char*>, which the constructors of
// expected then convert to E.
template <class E>
unexpected(E) -> unexpected<E>;

// Thrown by value() on an error, as std::expected does; callers test first.
template <class E>
class bad_expected_access : public std::exception {
 public:
  // The exception owns its error, so a handler can still read it after the expected is gone.
  explicit bad_expected_access(E e) : e_(std::move(e)) {}
  const char* what() const noexcept override { return "bad expected access"; }
  const E& error() const& noexcept { return e_; }

 private:
  E e_;
};

template <class T, class E>
class expected;

namespace detail {
template <class X>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<expected<T, E>> : std::true_type {};
}  // namespace detail

// Index 0 holds the value and index 1 the error. Access goes by index, never by type, because
// std::get<T> would not compile where T and E are the same.
template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;
  template <class U>
  using rebind = expected<U, E>;

  // Default construction means success with a value-initialized T: expected<int, E>() holds 0.
  constexpr expected()
    requires std::is_default_constructible_v<T>
      : v_(std::in_place_index<0>) {}
  // Implicit, so a function can return a plain T. Without the first constraint a non-const
  // expected being copied would match U&& better than the copy constructor; the second leaves
  // errors to the constructors below.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, unexpected<E>> &&
             std::is_constructible_v<T, U>)
  constexpr expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // Test first: std::get throws on the wrong alternative, and inside noexcept that ends the
  // program. Only value() gives an error the caller can catch.
  constexpr T& operator*() & noexcept { return std::get<0>(v_); }
  constexpr const T& operator*() const& noexcept { return std::get<0>(v_); }
  // Refers into the temporary, so the result must be moved or copied from before the full
  // expression ends.
  constexpr T&& operator*() && noexcept { return std::get<0>(std::move(v_)); }
  constexpr T* operator->() noexcept { return std::addressof(std::get<0>(v_)); }
  constexpr const T* operator->() const noexcept { return std::addressof(std::get<0>(v_)); }

  constexpr T& value() & {
    check();
    return std::get<0>(v_);
  }
  constexpr const T& value() const& {
    check();
    return std::get<0>(v_);
  }
  constexpr T&& value() && {
    check();
    return std::get<0>(std::move(v_));
  }
  // The reverse precondition: calling this on a success ends the program.
  constexpr E& error() & noexcept { return std::get<1>(v_); }
  constexpr const E& error() const& noexcept { return std::get<1>(v_); }
  constexpr E&& error() && noexcept { return std::get<1>(std::move(v_)); }

  template <class U>
  constexpr T value_or(U&& other) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(other));
  }
  template <class U>
  constexpr T value_or(U&& other) && {
    // *this is an lvalue even in an && member, so without std::move the value would be copied.
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(other));
  }

  // For steps that can fail themselves: f returns an expected, and its result is passed on
  // unwrapped. On an error f is not called and the error is rewrapped in f's result type, whose
  // value type may differ from T.
  template <class F>
  constexpr auto and_then(F&& f) const& {
    using R = std::remove_cvref_t<std::invoke_result_t<F, const T&>>;
    if (has_value()) return std::invoke(std::forward<F>(f), **this);
    return R(unexpected<E>(error()));
  }
  template <class F>
  constexpr auto and_then(F&& f) && {
    using R = std::remove_cvref_t<std::invoke_result_t<F, T&&>>;
    if (has_value()) return std::invoke(std::forward<F>(f), std::move(**this));
    return R(unexpected<E>(std::move(error())));
  }
  // For steps that cannot fail: f returns a plain value, which is wrapped here. It must not return
  // a reference, since std::variant cannot hold one.
  template <class F>
  constexpr auto transform(F&& f) const& {
    using U = std::remove_cv_t<std::invoke_result_t<F, const T&>>;
    // A void result cannot be passed to a constructor, so f is run first and an empty success
    // returned.
    if constexpr (std::is_void_v<U>) {
      if (!has_value()) return expected<void, E>(unexpected<E>(error()));
      std::invoke(std::forward<F>(f), **this);
      return expected<void, E>();
    } else {
      if (!has_value()) return expected<U, E>(unexpected<E>(error()));
      return expected<U, E>(std::invoke(std::forward<F>(f), **this));
    }
  }
  // Runs f only on an error, to recover or to change the error type. A success is copied into f's
  // result type, even from a temporary, so T must be copyable.
  template <class F>
  constexpr auto or_else(F&& f) const& {
    using R = std::remove_cvref_t<std::invoke_result_t<F, const E&>>;
    if (has_value()) return R(**this);
    return std::invoke(std::forward<F>(f), error());
  }

 private:
  constexpr void check() const {
    if (!has_value()) throw bad_expected_access<E>(std::get<1>(v_));
  }
  std::variant<T, E> v_;
};

// With no value to store, a flag tells success from failure. The error member exists either way,
// so E must be default-constructible.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() noexcept : e_() {}
  template <class G>
  constexpr expected(const unexpected<G>& u) : failed_(true), e_(u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : failed_(true), e_(std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return !failed_; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // Checks nothing, even on a failure; value() is the one that throws.
  constexpr void operator*() const noexcept {}
  constexpr void value() const {
    if (failed_) throw bad_expected_access<E>(e_);
  }
  // On a success this gives the default-constructed E instead of ending the program as the general
  // template does.
  constexpr E& error() & noexcept { return e_; }
  constexpr const E& error() const& noexcept { return e_; }
  constexpr E&& error() && noexcept { return std::move(e_); }

  template <class F>
  constexpr auto and_then(F&& f) const& {
    using R = std::remove_cvref_t<std::invoke_result_t<F>>;
    if (has_value()) return std::invoke(std::forward<F>(f));
    return R(unexpected<E>(e_));
  }
  template <class F>
  constexpr auto transform(F&& f) const& {
    using U = std::remove_cv_t<std::invoke_result_t<F>>;
    if constexpr (std::is_void_v<U>) {
      if (failed_) return expected<void, E>(unexpected<E>(e_));
      std::invoke(std::forward<F>(f));
      return expected<void, E>();
    } else {
      if (failed_) return expected<U, E>(unexpected<E>(e_));
      return expected<U, E>(std::invoke(std::forward<F>(f)));
    }
  }
  template <class F>
  constexpr auto or_else(F&& f) const& {
    using R = std::remove_cvref_t<std::invoke_result_t<F, const E&>>;
    // There is no value to carry over, so f's result type must be default-constructible, and that
    // default must mean success.
    if (has_value()) return R();
    return std::invoke(std::forward<F>(f), e_);
  }

 private:
  bool failed_ = false;
  E e_;
};

}  // namespace own

#if defined(TORVANE_STD_EXPECTED_MONADIC) && !defined(TORVANE_OWN_EXPECTED)
using std::expected;
using std::unexpected;
#else
using own::expected;
using own::unexpected;
#endif

}  // namespace torvane
