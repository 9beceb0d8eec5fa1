// Small records and enumerations that show the channel's reading rules on
// their own: strict records of one, two and three fields, a lenient one, one
// with an optional field that has no default, and an enumeration with data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/record.hpp"

namespace torvane::app::forms::sample {

enum class Sheets : std::uint8_t { as_needed, one };
constexpr std::array<std::string_view, 2> enum_names(Sheets) { return {"as_needed", "one"}; }

struct Single {
  double a = 0;
};
template <class V>
void fields(V& v, Single& r) {
  v.record("Single", base::json::refuse_unknown);
  v("a", r.a);
}

struct Pair {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};
template <class V>
void fields(V& v, Pair& r) {
  v.record("Pair", base::json::refuse_unknown);
  v("a", r.a);
  v("b", r.b);
}

struct Trio {
  std::string part_id;
  std::uint32_t contour_id = 0;
  double at = 0;
};
template <class V>
void fields(V& v, Trio& r) {
  v.record("Trio", base::json::refuse_unknown);
  v("part_id", r.part_id);
  v("contour_id", r.contour_id);
  v("at", r.at);
}

struct Loose {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};
template <class V>
void fields(V& v, Loose& r) {
  v.record("Loose", base::json::skip_unknown);
  v("a", r.a);
  v("b", r.b);
}

// `b` may be left out of the object but must be given (as null) in an array.
struct Gapped {
  std::uint32_t a = 0;
  std::optional<std::uint32_t> b;
  std::uint32_t c = 7;
};
template <class V>
void fields(V& v, Gapped& r) {
  v.record("Gapped", base::json::skip_unknown);
  v("a", r.a);
  v("b", r.b);
  v("c", r.c, base::json::defaulted);
}

struct Round {
  double r = 0;
};
template <class V>
void fields(V& v, Round& s) {
  v.variant("Shape", "Round");
  v("r", s.r);
}
struct Square {
  double side = 0;
};
template <class V>
void fields(V& v, Square& s) {
  v.variant("Shape", "Square");
  v("side", s.side);
}
using Shape = std::variant<Round, Square>;

}  // namespace torvane::app::forms::sample
