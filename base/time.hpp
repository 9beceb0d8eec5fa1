// Instants in UTC and their RFC 3339 text, as data files and records store
// them: "2024-03-01T12:30:05.25Z". Readers take any RFC 3339 date-time and keep
// the instant; writers always give UTC with "Z".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::base {

struct Timestamp {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, leap seconds not counted
  std::uint32_t nanos = 0;   // 0 ..= 999'999'999

  // Ordered by seconds, then by the fraction.
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// The first and last instants that the text form can hold (years 0000-9999).
inline constexpr std::int64_t earliest_timestamp_seconds = -62167219200;  // 0000-01-01T00:00:00Z
inline constexpr std::int64_t latest_timestamp_seconds = 253402300799;    // 9999-12-31T23:59:59Z

// The current time from the system clock.
Timestamp timestamp_now();

// "YYYY-MM-DDTHH:MM:SS[.f]Z": the fraction of 1-9 digits without trailing
// zeros, left out when zero. Seconds outside the text's range are clamped to it.
std::string timestamp_text(const Timestamp& t);

// Any RFC 3339 date-time: "T" or "t", a fraction of 1-9 digits, "Z", "z" or
// +hh:mm / -hh:mm. The instant is kept in UTC; a leap second (:60) is read as
// the first second of the next minute. The error says what is wrong.
expected<Timestamp, Error> read_timestamp(std::string_view text);

}  // namespace torvane::base
