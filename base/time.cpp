/*
 * Converts between instants and their date-time text, with a count of days since 1970-01-01 as the
 * middle step in both directions. Reading moves a Scanner from left to right and returns at the
 * first field that is missing or out of range; only a complete text is turned into seconds, with
 * the UTC offset taken off last. Writing clamps first, splits the seconds into a day and a time of
 * day, and turns the day back into a date. The two day functions are inverses, so their constants
 * must change together.
 */
#include "base/time.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace torvane::base {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first. January of year 0 has
  // y = -1, which gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // (153 * month + 2) / 5 is the number of days before a month counted from March: 0 for March, 31
  // for April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2024-03-01, era is 5, yoe 24 and doe 8766, so the result is 730485 + 8766 - 719468 =
  // 19783.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, doe = 146096, the
  // sum is 146096 - 100 + 4 - 1 = 145999 and the year 399; without the last term it would be
  // 146000 and give year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula: day 31 of the March-based year gives 157 / 153 = 1, which is April,
  // and d becomes 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that counting from March took away.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool is_leap_year(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table; read_timestamp checks the month before it calls
// this.
unsigned days_in_month(unsigned y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

// A cursor over the text that reads the fixed-width fields of the form.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  // The NUL given at the end matches no digit, sign or separator, so a text cut short takes the
  // same error path as a wrong character.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Does not check for the end. Callers skip only after peek() has matched a character, which
  // keeps pos_ within the text.
  void skip() { ++pos_; }

  // `count` decimal digits as one number, or nothing when one is missing.
  expected<unsigned, Error> number(std::size_t count, const char* what) {
    unsigned v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = peek();
      // The cursor stays on the offending character, so the position in the message points at it.
      if (c < '0' || c > '9') return unexpected(fail(fmt::format("expected a digit of the {}", what)));
      v = v * 10 + static_cast<unsigned>(c - '0');
      skip();
    }
    return v;
  }

  expected<void, Error> expect(char c, const char* what) {
    if (peek() != c) return unexpected(fail(fmt::format("expected {}", what)));
    skip();
    return {};
  }

  Error fail(const std::string& why) const {
    // Positions are counted from 1: in "2024/03" the slash is reported at position 5.
    return Error{fmt::format("timestamp can't be parsed: {} at position {}", why, pos_ + 1)};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Gives no position, because the cursor has already passed the field when its value is judged.
Error out_of_range(const char* what) {
  return Error{fmt::format("timestamp can't be parsed: {} out of range", what)};
}

}  // namespace

Timestamp timestamp_now() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  // floor rounds down for times before 1970 too, so the remainder is never negative and fits the
  // unsigned nanos.
  const auto s = floor<seconds>(since);
  return Timestamp{s.count(), static_cast<std::uint32_t>(duration_cast<nanoseconds>(since - s).count())};
}

std::string timestamp_text(const Timestamp& t) {
  // Keeps the year at four digits. Clamping leaves the fraction as it is.
  const std::int64_t secs = std::clamp(t.seconds, earliest_timestamp_seconds, latest_timestamp_seconds);
  const std::uint32_t nanos = std::min<std::uint32_t>(t.nanos, 999'999'999);
  std::int64_t days = secs / seconds_per_day;
  std::int64_t rest = secs % seconds_per_day;
  // Before 1970 the remainder is negative. For secs = -1, days is 0 and rest -1, which become -1
  // and 86399: 1969-12-31T23:59:59.
  if (rest < 0) {
    rest += seconds_per_day;
    --days;
  }
  const Civil c = civil_from_days(days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, rest / 3600,
                                rest / 60 % 60, rest % 60);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    // The nine padded digits keep the leading zeros: 250000000 becomes "25", while 5 stays
    // "000000005". A nonzero digit is certain here because nanos is not 0.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  out += 'Z';
  return out;
}

expected<Timestamp, Error> read_timestamp(std::string_view text) {
  Scanner s(text);
  auto year = s.number(4, "year");
  if (!year) return unexpected(year.error());
  if (auto r = s.expect('-', "'-' after the year"); !r) return unexpected(r.error());
  auto month = s.number(2, "month");
  if (!month) return unexpected(month.error());
  // Has to come before the day check, which looks up the length of this month.
  if (*month < 1 || *month > 12) return unexpected(out_of_range("month"));
  if (auto r = s.expect('-', "'-' after the month"); !r) return unexpected(r.error());
  auto day = s.number(2, "day");
  if (!day) return unexpected(day.error());
  if (*day < 1 || *day > days_in_month(*year, *month)) return unexpected(out_of_range("day"));
  if (s.peek() != 'T' && s.peek() != 't') return unexpected(s.fail("expected 'T' after the date"));
  s.skip();
  auto hour = s.number(2, "hour");
  if (!hour) return unexpected(hour.error());
  if (*hour > 23) return unexpected(out_of_range("hour"));
  if (auto r = s.expect(':', "':' after the hour"); !r) return unexpected(r.error());
  auto minute = s.number(2, "minute");
  if (!minute) return unexpected(minute.error());
  if (*minute > 59) return unexpected(out_of_range("minute"));
  if (auto r = s.expect(':', "':' after the minute"); !r) return unexpected(r.error());
  auto second = s.number(2, "second");
  if (!second) return unexpected(second.error());
  // 60 is taken in any minute, without asking whether a leap second occurred there.
  if (*second > 60) return unexpected(out_of_range("second"));

  std::uint32_t nanos = 0;
  if (s.peek() == '.') {
    s.skip();
    unsigned digits = 0;
    while (s.peek() >= '0' && s.peek() <= '9') {
      // The limit also keeps nanos at 999'999'999 or less, which fits 32 bits.
      if (digits == 9) return unexpected(s.fail("more than 9 digits in the fraction of a second"));
      nanos = nanos * 10 + static_cast<std::uint32_t>(s.peek() - '0');
      ++digits;
      s.skip();
    }
    if (digits == 0) return unexpected(s.fail("expected a digit of the fraction of a second"));
    // Scales the fraction to nanoseconds: ".25" is read as 25 with two digits and multiplied by
    // ten seven times, giving 250000000.
    for (; digits < 9; ++digits) nanos *= 10;
  }

  std::int64_t offset = 0;  // local time minus UTC, in seconds
  if (s.peek() == 'Z' || s.peek() == 'z') {
    s.skip();
  } else if (s.peek() == '+' || s.peek() == '-') {
    const bool negative = s.peek() == '-';
    s.skip();
    auto oh = s.number(2, "hour of the UTC offset");
    if (!oh) return unexpected(oh.error());
    if (*oh > 23) return unexpected(out_of_range("hour of the UTC offset"));
    if (auto r = s.expect(':', "':' in the UTC offset"); !r) return unexpected(r.error());
    auto om = s.number(2, "minute of the UTC offset");
    if (!om) return unexpected(om.error());
    if (*om > 59) return unexpected(out_of_range("minute of the UTC offset"));
    offset = static_cast<std::int64_t>(*oh) * 3600 + static_cast<std::int64_t>(*om) * 60;
    if (negative) offset = -offset;
  } else {
    return unexpected(s.fail("expected 'Z' or a UTC offset"));
  }
  if (!s.at_end()) return unexpected(s.fail("unexpected character after the timestamp"));

  // Working in seconds lets the offset cross a day or month without any carrying:
  // 2024-03-01T00:30:00+01:00 becomes 2024-02-29T23:30:00Z.
  const std::int64_t seconds = days_from_civil(*year, *month, *day) * seconds_per_day +
                               std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + std::int64_t{*second} -
                               offset;
  // The fields alone hold the year to 0000-9999, but an offset or second 60 can still cross the
  // edge, as 0000-01-01T00:00:00+00:01 and 9999-12-31T23:59:60Z do.
  if (seconds < earliest_timestamp_seconds || seconds > latest_timestamp_seconds) {
    return unexpected(Error{"timestamp can't be parsed: the instant lies outside the years 0000 to 9999 in UTC"});
  }
  return Timestamp{seconds, nanos};
}

}  // namespace torvane::base
