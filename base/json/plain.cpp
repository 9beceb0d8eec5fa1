/*
 * Reads JSON text in two ways: parse_text builds a whole nlohmann value through detail::read_any,
 * while rewrite_text passes each value from a TextReader straight to a Sink through copy_value,
 * without building a document tree. copy_value picks its branch from the next character and
 * returns false at the first failure; the reader keeps the error until the public function takes
 * it out.
 */
#include "base/json/plain.hpp"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/json/messages.hpp"
#include "base/json/record.hpp"
#include "base/json/text_reader.hpp"

namespace torvane::base::json {

expected<nlohmann::json, Error> parse_text(std::string_view text, Duplicates duplicates,
                                           std::vector<RepeatedKey>* repeated) {
  auto s = text_source(text, {});
  nlohmann::json out;
  // The finishing check runs only after a value was read; when either step fails, the partly
  // filled value is dropped and the error comes from the source.
  if (!detail::read_any(*s, out, duplicates == Duplicates::last_wins, repeated) || !finish_text_source(*s))
    return unexpected(s->take_error());
  return out;
}

namespace {

// Copies one value from the reader to the sink; the reader's depth limit
// bounds the recursion.
bool copy_value(TextReader& r, Sink& k, std::string& scratch) {
  char c = r.peek();
  bool more = false;
  switch (c) {
    case '[':
      if (!r.begin_array()) return false;
      k.begin_array();
      while (true) {
        if (!r.next_element(more)) return false;
        if (!more) break;
        if (!copy_value(r, k, scratch)) return false;
      }
      k.end_array();
      return true;
    case '{': {
      if (!r.begin_object()) return false;
      k.begin_object();
      // One set per object, so an inner object may reuse a key of the outer one. It holds its own
      // copies, since scratch is reused for the values and keys that follow.
      std::unordered_set<std::string> seen;
      while (true) {
        std::string_view key;
        if (!r.next_key(scratch, key, more)) return false;
        if (!more) break;
        if (!seen.emplace(key).second) return r.fail_here(msg::duplicate_key(key));
        k.key(key);
        if (!copy_value(r, k, scratch)) return false;
      }
      k.end_object();
      return true;
    }
    case '"': {
      std::string_view v;
      if (!r.read_string(scratch, v)) return false;
      k.string(v);
      return true;
    }
    case 't':
    case 'f': {
      bool b;
      if (!r.read_bool(b)) return false;
      k.boolean(b);
      return true;
    }
    case 'n':
      if (!r.read_null()) return false;
      k.null();
      return true;
    // peek gives '\0' both at the end and for a NUL byte in the text; at_end tells the two apart.
    case '\0': return r.fail(r.at_end() ? msg::eof_value : msg::expected_value, r.offset());
    default: {
      if (c != '-' && (c < '0' || c > '9')) return r.fail(msg::expected_value, r.offset());
      Number n;
      if (!r.read_number(n)) return false;
      // Keeping the three forms apart hands integers to the sink as integers, not by way of a
      // double.
      switch (n.form) {
        case Number::Form::unsigned_int: k.unsigned_int(n.u); break;
        case Number::Form::negative_int: k.signed_int(n.i); break;
        case Number::Form::floating: k.floating(n.d); break;
      }
      return true;
    }
  }
}

}  // namespace

expected<std::string, Error> rewrite_text(std::string_view text, Style style) {
  TextReader r(text);
  std::string out;
  auto k = text_sink(out, style);
  std::string scratch;
  if (!copy_value(r, *k, scratch) || !r.finish()) return unexpected(r.take_error());
  if (style == Style::indented) out += '\n';
  return out;
}

}  // namespace torvane::base::json
