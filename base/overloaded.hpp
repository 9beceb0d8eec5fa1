// The visitor made of several lambdas, for std::visit over a variant:
//   std::visit(base::Overloaded{[](const A&) {...}, [](const B&) {...}}, v);
#pragma once

namespace torvane::base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 14 (the fuzz build) has no deduction for aggregates.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace torvane::base
