// Every text the JSON layer puts in a read or write error, in one place. The
// text road appends " at line L column C" (json/text_reader); the value road
// does not. A string, key or variant name the reader found is quoted
// shortened (base::echo_text), so a huge value never makes a huge message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torvane::base::json::msg {

// Syntax of the text.
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_unicode_code_point = "invalid unicode code point";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view invalid_utf8 = "invalid UTF-8 in string";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";

// The one failure of a writer.
inline constexpr std::string_view path_not_utf8 = "path contains invalid UTF-8 characters";

// What a value was, for {found}: null, boolean `true`, integer `5`,
// floating point `2.5`, string "x", sequence, map, unit variant.
std::string found_null();
std::string found_bool(bool b);
std::string found_unsigned(std::uint64_t n);
std::string found_signed(std::int64_t n);
std::string found_float(double x);
std::string found_string(std::string_view s);
inline constexpr std::string_view found_sequence = "sequence";
inline constexpr std::string_view found_map = "map";
inline constexpr std::string_view found_unit_variant = "unit variant";

// Names listed in a message: `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string listing(std::span<const std::string_view> names);

std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string duplicate_key(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length N, expected struct X with M elements" and its variant forms.
std::string invalid_length(std::size_t n, std::string_view expected);
std::string struct_expected(std::string_view record);  // "struct X"
std::string struct_with_elements(std::string_view record, std::size_t count);
std::string struct_variant_expected(std::string_view type, std::string_view variant);
std::string struct_variant_with_elements(std::string_view type, std::string_view variant,
                                         std::size_t count);
// "ImportOutcome is only written, never read"
std::string written_only(std::string_view type);
inline constexpr std::string_view fewer_elements = "fewer elements in array";
inline constexpr std::string_view single_key_map = "map with a single key";
inline constexpr std::string_view string_or_map = "string or map";
inline constexpr std::string_view unit = "unit";
inline constexpr std::string_view struct_variant = "struct variant";
inline constexpr std::string_view newtype_variant = "newtype variant";

// The expected texts of the value kinds.
inline constexpr std::string_view a_string = "a string";
inline constexpr std::string_view a_boolean = "a boolean";
inline constexpr std::string_view a_sequence = "a sequence";
inline constexpr std::string_view a_map = "a map";
inline constexpr std::string_view a_uuid = "a formatted UUID string";
inline constexpr std::string_view a_timestamp = "an RFC 3339 formatted date and time string";
inline constexpr std::string_view a_path = "path string";
inline constexpr std::string_view f64 = "f64";
inline constexpr std::string_view usize = "usize";
inline constexpr std::string_view any_value = "any valid JSON value";

// " at line L column C"
std::string at_position(std::size_t line, std::size_t column);

}  // namespace torvane::base::json::msg
