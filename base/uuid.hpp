// UUIDs: the 128-bit identity of parts, copies, jobs and stock records.
// Written as 36 lower-case hyphenated hex digits; read from the four text forms
// (plain 32 digits, grouped, braced, "urn:uuid:"), digits of either case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::base {

struct Uuid {
  // The 16 bytes in the order their digits appear in the text form.
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// Why a text is not a UUID.
enum class UuidFault {
  WrongLength,      // not 32, 36, 38 or 45 characters
  BadCharacter,     // a character that is not a hexadecimal digit where one belongs
  MisplacedHyphen,  // grouped form with the wrong number or length of groups
  MissingBrace,     // 38 characters not enclosed in "{" and "}"
  BadPrefix,        // 45 characters not starting with "urn:uuid:"
};

struct UuidError {
  UuidFault fault;
  // Why, in one of four wordings: "invalid character: found `c` at i" (i the
  // byte offset from 0), "invalid length: found n", "invalid group count:
  // expected 5, found n", "invalid group length in group g: expected e, found n".
  std::string reason;
  std::string message;  // "UUID parsing failed: " and the reason
  friend bool operator==(const UuidError&, const UuidError&) = default;
};

// A random version-4 UUID (RFC 4122 variant) from the kernel's random bytes.
expected<Uuid, Error> new_uuid_v4();
// The same for records made in memory, where a failure of the kernel's random
// source (a broken system) has no one to report to: it ends the program.
Uuid fresh_uuid_v4();

// The 36-character lower-case hyphenated form, 8-4-4-4-12.
std::string uuid_text(const Uuid& id);

// Reads any of the four accepted text forms.
expected<Uuid, UuidError> read_uuid(std::string_view text);

// The bytes in text order read as one unsigned number, most significant first.
unsigned __int128 uuid_value(const Uuid& id);
Uuid uuid_from_value(unsigned __int128 value);

// A hash of the 16 bytes for maps keyed by ids: both halves mixed, so ids
// that differ only in a few bytes (the fixed "lock" ids) spread as well as
// random ones.
std::size_t uuid_hash(const Uuid& id);

}  // namespace torvane::base

template <>
struct std::hash<torvane::base::Uuid> {
  std::size_t operator()(const torvane::base::Uuid& id) const noexcept { return torvane::base::uuid_hash(id); }
};
