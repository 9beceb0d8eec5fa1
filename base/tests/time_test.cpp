/*
 * Checks the conversion between a Timestamp and its RFC 3339 text in both directions, and the
 * reading of the current time. A Timestamp is whole seconds from the start of 1970 in UTC plus
 * nanoseconds that count forward, also before 1970. Tables of cases cover the writer, the texts
 * the reader accepts and those it refuses with a message; a last test sends values through writer
 * and reader and checks their order.
 */
#include "base/time.hpp"

#include <gtest/gtest.h>

namespace torvane::base {
namespace {

TEST(Timestamp, TextIsUtcWithFractionOnlyWhenNonZero) {
  struct Case {
    Timestamp t;
    const char* text;
  };
  // The nanoseconds add to the seconds, so {-1, 500'000'000} is half a second before 1970 and
  // prints as 23:59:59.5. Trailing zeros of the fraction are dropped, but leading ones stay.
  // Seconds past the latest allowed value print as that last second.
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1709296205, 0}, "2024-03-01T12:30:05Z"},
      {{1709296205, 250'000'000}, "2024-03-01T12:30:05.25Z"},
      {{1709296205, 1}, "2024-03-01T12:30:05.000000001Z"},
      {{1709296205, 999'999'999}, "2024-03-01T12:30:05.999999999Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
      {{-1, 500'000'000}, "1969-12-31T23:59:59.5Z"},
      {{earliest_timestamp_seconds, 0}, "0000-01-01T00:00:00Z"},
      {{latest_timestamp_seconds, 0}, "9999-12-31T23:59:59Z"},
      {{latest_timestamp_seconds + 1000, 0}, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(timestamp_text(c.t), c.text) << c.t.seconds;
}

TEST(Timestamp, ReaderKeepsTheInstantInUtc) {
  struct Case {
    const char* text;
    Timestamp t;
  };
  // An offset is subtracted to reach UTC: 14:30:05+02:00 is 12:30:05, and 07:00:05.5-05:30 is
  // 12:30:05.5. With +11:30 the date also goes back, from 2 March to 1 March. A lower-case t or z
  // reads like the capital letter.
  const Case cases[] = {
      {"2024-03-01T12:30:05Z", {1709296205, 0}},
      {"2024-03-01t12:30:05z", {1709296205, 0}},
      {"2024-03-01T12:30:05.25Z", {1709296205, 250'000'000}},
      {"2024-03-01T12:30:05.250000000Z", {1709296205, 250'000'000}},
      {"2024-03-01T12:30:05.000000001Z", {1709296205, 1}},
      {"2024-03-01T14:30:05+02:00", {1709296205, 0}},
      {"2024-03-01T07:00:05.5-05:30", {1709296205, 500'000'000}},
      {"2024-03-02T00:00:05+11:30", {1709296205, 0}},
      {"2024-03-01T12:30:05-00:00", {1709296205, 0}},
      {"2024-02-29T23:59:60Z", {1709251200, 0}},  // leap second: the next minute's first
      {"1969-12-31T23:59:59.5Z", {-1, 500'000'000}},
      {"0000-01-01T00:00:00Z", {earliest_timestamp_seconds, 0}},
      {"9999-12-31T23:59:59.999999999Z", {latest_timestamp_seconds, 999'999'999}},
  };
  for (const auto& c : cases) {
    auto t = read_timestamp(c.text);
    // The assertion ends the test on a refused text, so *t below is read only when there is a
    // value.
    ASSERT_TRUE(t) << c.text << ": " << t.error().message;
    EXPECT_EQ(*t, c.t) << c.text;
  }
}

TEST(Timestamp, ReaderRefusesWhatIsNotRfc3339) {
  struct Case {
    const char* text;
    // A part of the expected message, not all of it.
    const char* why;
  };
  // Positions count from 1: "2024-03-01" has 10 characters, so the missing 'T' is reported at 11.
  // The year limits apply after the change to UTC: the first minute of year 0000 at +00:01 falls
  // before the range, and the last second of 9999 at -00:01 falls after it. Second 61 is refused,
  // while the reader takes 60 as a leap second.
  const Case cases[] = {
      {"", "digit of the year at position 1"},
      {"2024-03-01", "'T' after the date at position 11"},
      {"2024-03-01 12:30:05Z", "'T' after the date"},
      {"2024-03-01T12:30:05", "'Z' or a UTC offset at position 20"},
      {"2024-03-01T12:30:05.Z", "digit of the fraction"},
      {"2024-03-01T12:30:05.1234567890Z", "more than 9 digits"},
      {"2024-03-01T12:30:05+0200", "':' in the UTC offset"},
      {"2024-03-01T12:30:05+02", "':' in the UTC offset"},
      {"2024-03-01T12:30:05+24:00", "hour of the UTC offset out of range"},
      {"2024-03-01T12:30:05+02:60", "minute of the UTC offset out of range"},
      {"2024-03-01T12:30:05ZZ", "after the timestamp at position 21"},
      {"2024-3-01T12:30:05Z", "digit of the month"},
      {"24-03-01T12:30:05Z", "digit of the year at position 3"},
      {"2024-13-01T12:30:05Z", "month out of range"},
      {"2024-00-01T12:30:05Z", "month out of range"},
      {"2023-02-29T12:30:05Z", "day out of range"},
      {"2024-04-31T12:30:05Z", "day out of range"},
      {"2024-03-01T24:00:00Z", "hour out of range"},
      {"2024-03-01T12:60:00Z", "minute out of range"},
      {"2024-03-01T12:30:61Z", "second out of range"},
      {"0000-01-01T00:00:00+00:01", "outside the years 0000 to 9999"},
      {"9999-12-31T23:59:59-00:01", "outside the years 0000 to 9999"},
      {"+2024-03-01T12:30:05Z", "digit of the year"},
  };
  for (const auto& c : cases) {
    auto t = read_timestamp(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_NE(t.error().message.find(c.why), std::string::npos) << c.text << ": " << t.error().message;
  }
}

TEST(Timestamp, TextReadsBackAndOrdersBySecondsThenFraction) {
  // The samples must stay in ascending order, because each is compared with the one before it. {0,
  // 1}, {0, 10} and {1, 0} show that the fraction decides only between equal seconds.
  const Timestamp samples[] = {{-5, 999'999'999}, {0, 0}, {0, 1}, {0, 10}, {1, 0}, {1709296205, 123'456'789}};
  for (std::size_t i = 0; i < std::size(samples); ++i) {
    auto back = read_timestamp(timestamp_text(samples[i]));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, samples[i]);
    if (i > 0) {
      EXPECT_LT(samples[i - 1], samples[i]);
    }
  }
  const Timestamp now = timestamp_now();
  // 1700000000 lies in November 2023, so this check also needs a system clock that is set later
  // than that.
  EXPECT_GT(now.seconds, 1700000000);
  EXPECT_LT(now.nanos, 1'000'000'000u);
}

}  // namespace
}  // namespace torvane::base
