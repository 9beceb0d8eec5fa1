// The strict number readers of the outside formats the setup imports read
// (tool tables, tool names): the whole text must be a number, nothing is
// skipped, and a value that does not fit fails instead of wrapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::setup {

// A decimal floating-point number: an optional sign ('+' included), digits
// with an optional point (at least one digit), an optional exponent. "1.2.3",
// "-", "", "inf", "nan" and a value out of double's range give none.
std::optional<double> read_decimal(std::string_view text);

// Digits with an optional leading '+': not empty, not a lone sign, within
// the type's range. Defined for uint8_t, uint16_t and uint32_t.
template <class Unsigned>
std::optional<Unsigned> read_unsigned(std::string_view text);

extern template std::optional<std::uint8_t> read_unsigned<std::uint8_t>(std::string_view);
extern template std::optional<std::uint16_t> read_unsigned<std::uint16_t>(std::string_view);
extern template std::optional<std::uint32_t> read_unsigned<std::uint32_t>(std::string_view);

// Inches as thousandths for ids: inches × 1000 rounded half away from zero,
// held within 0…4294967295, at least four digits with leading zeros
// (0.25 gives "0250", 0.1875 gives "0188").
std::string thousandths_id(double inches);

}  // namespace torvane::setup
