// The two read roads behind one interface: JSON text (through the pull
// reader, positions in messages, duplicate keys refused) and a parsed
// nlohmann::json value (no positions; keys visited in byte order). The codecs
// of json/record.hpp read through it; a failure is kept in the source and
// every call after it returns false.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json/text_reader.hpp"

namespace torvane::base::json {

struct ReadOptions {
  // Also accept {"Name": {}} for an enumeration without data.
  bool allow_empty_object_enum = false;
  // A variant whose content is not an object expects "struct variant", not
  // "struct variant Type::Name".
  bool plain_struct_variant_text = false;
};

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

// A key that the text gave twice in one object, where the last value won:
// `object` is the JSON pointer of the object holding it ("" for the top
// level, "/req", "/req/instances/0"), `key` the key itself.
struct RepeatedKey {
  std::string object;
  std::string key;
  friend bool operator==(const RepeatedKey&, const RepeatedKey&) = default;
};

class Source {
 public:
  explicit Source(const ReadOptions& options) : options_(options) {}
  virtual ~Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const ReadOptions& options() const { return options_; }
  virtual bool text_road() const = 0;

  // The kind of the next value; false when the text is broken there.
  virtual bool peek(Kind& kind) = 0;
  // Each reads the next value; a value of another kind fails with
  // "invalid type: {found}, expected {expected}".
  virtual bool read_null() = 0;
  virtual bool read_bool(bool& out, std::string_view expected) = 0;
  virtual bool read_number(Number& out, std::string_view expected) = 0;
  virtual bool read_string(std::string_view& out, std::string_view expected) = 0;
  // Containers, after peek() named their kind.
  virtual bool begin_array() = 0;
  virtual bool next_element(bool& more) = 0;
  virtual bool begin_object() = 0;
  // The key stays valid until the next call on the source.
  virtual bool next_key(std::string_view& key, bool& more) = 0;
  virtual bool skip_value() = 0;
  // Length of the array being read (value road only; 0 on the text road).
  virtual std::size_t array_length() const = 0;

  // Fails at the last token read (the value, key or bracket concerned).
  virtual bool fail(std::string message) = 0;
  // "invalid type: {found}, expected {expected}" about the next value.
  virtual bool fail_type(std::string_view expected) = 0;
  // A failure of the text's syntax at the next value ("expected value",
  // "trailing characters"); the value road has none and callers branch on
  // text_road().
  virtual bool fail_syntax(std::string_view message) = 0;

  bool failed() const { return error_.has_value(); }
  Error take_error() { return std::move(*error_); }

 protected:
  std::optional<Error> error_;

 private:
  ReadOptions options_;
};

// The road from text. `finish()` checks that only whitespace follows.
std::unique_ptr<Source> text_source(std::string_view text, const ReadOptions& options);
bool finish_text_source(Source& source);
// The road from a parsed value.
std::unique_ptr<Source> value_source(const nlohmann::json& value, const ReadOptions& options);

// What a parsed value is, for messages ({found}).
std::string found_of(const nlohmann::json& value);

}  // namespace torvane::base::json
