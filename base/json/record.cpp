/*
 * Reads and writes records, enumerations, tagged variants and free-form JSON values by walking a
 * list of type-erased fields. Each FieldList entry holds a pointer into the record and a table of
 * functions; read_fields chooses the object or positional form from the kind of the next value and
 * fills the record through those pointers, and write_fields goes the other way. Readers return
 * false once the Source holds the error, so a false result must be passed straight up. Writers
 * return nothing, and their failure shows in the sink's failed(). A variant is read in a fixed
 * order: read_variant_tag, read_variant_content, then end_variant unless the tag came as a bare
 * string.
 */
#include "base/json/record.hpp"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/json/escape.hpp"
#include "base/page_path.hpp"
#include "base/utf8.hpp"
#include "base/json/messages.hpp"

namespace torvane::base::json::detail {

// The first 40 fields stay in the inline array and cost no allocation. n_ counts the fields
// wherever they are stored.
void FieldList::push(const Field& f) {
  if (spill_.empty() && n_ < inline_capacity) {
    inline_[n_++] = f;
    return;
  }
  // The 41st field first copies the 40 inline ones over, because data() switches to spill_ as soon
  // as it is not empty and callers index it as one array in declaration order.
  if (spill_.empty()) spill_.assign(inline_, inline_ + n_);
  spill_.push_back(f);
  ++n_;
}

namespace {

// The largest std::size_t, which cannot be the index of a declared field.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// The empty-alias test matters: without it the key "" would match the first field that has no
// alias.
std::size_t find_field(const FieldList& fl, std::string_view key) {
  const Field* f = fl.data();
  for (std::size_t i = 0; i < fl.size(); ++i)
    if (f[i].name == key || (!f[i].alias.empty() && f[i].alias == key)) return i;
  return npos;
}

// Declaration order, each alias straight after its name, for the unknown-field message.
std::vector<std::string_view> accepted_keys(const FieldList& fl) {
  std::vector<std::string_view> keys;
  const Field* f = fl.data();
  for (std::size_t i = 0; i < fl.size(); ++i) {
    keys.push_back(f[i].name);
    if (!f[i].alias.empty()) keys.push_back(f[i].alias);
  }
  return keys;
}

std::string expected_shape(const FieldList& fl, const ReadOptions& options) {
  if (!fl.info.variant.empty() && options.plain_struct_variant_text) return std::string(msg::struct_variant);
  if (!fl.info.variant.empty()) return msg::struct_variant_expected(fl.info.name, fl.info.variant);
  return msg::struct_expected(fl.info.name);
}

std::string expected_length(const FieldList& fl) {
  if (!fl.info.variant.empty())
    return msg::struct_variant_with_elements(fl.info.name, fl.info.variant, fl.size());
  return msg::struct_with_elements(fl.info.name, fl.size());
}

// Values go directly into the record's fields, so a failed read leaves them partly filled; the
// record codec therefore reads into a fresh record and moves it out only on success. Seen flags
// are kept per field index, not per key text. Up to 64 fields use the stack array, 65 or more the
// vector.
bool read_object(Source& s, const FieldList& fl) {
  if (!s.begin_object()) return false;
  const Field* f = fl.data();
  const std::size_t n = fl.size();
  bool seen_inline[64];
  std::vector<bool> seen_spill;
  bool* seen = seen_inline;
  if (n > 64) {
    seen_spill.assign(n, false);
  } else {
    for (std::size_t i = 0; i < n; ++i) seen_inline[i] = false;
  }
  auto was_seen = [&](std::size_t i) { return n > 64 ? bool(seen_spill[i]) : seen[i]; };
  auto mark = [&](std::size_t i) {
    if (n > 64)
      seen_spill[i] = true;
    else
      seen[i] = true;
  };
  while (true) {
    std::string_view key;
    bool more = false;
    if (!s.next_key(key, more)) return false;
    if (!more) break;
    std::size_t i = find_field(fl, key);
    if (i == npos) {
      if (fl.info.unknown == Unknown::refuse) {
        auto keys = accepted_keys(fl);
        return s.fail(msg::unknown_field(key, keys));
      }
      // The unknown key's value has to be consumed too, or the next call to next_key would meet it
      // instead of a key.
      if (!s.skip_value()) return false;
      continue;
    }
    // A name and its alias give the same index, so "height" after "height_mm" fails here, and the
    // message gives the declared name whichever key was used.
    if (was_seen(i)) return s.fail(msg::duplicate_field(f[i].name));
    mark(i);
    if (!f[i].ops->read(s, f[i].ptr)) return false;
  }
  // Runs only after the closing brace, since keys may come in any order. Absent optional or
  // defaulted fields are not touched and keep what the caller's record held. The first missing
  // field in declaration order is the one reported.
  for (std::size_t i = 0; i < n; ++i)
    if (!was_seen(i) && !f[i].optional && !f[i].defaulted) return s.fail(msg::missing_field(f[i].name));
  return true;
}

// Element i belongs to field i, so the order of the declaration is part of the format: moving a
// field changes what existing arrays mean.
bool read_array(Source& s, const FieldList& fl) {
  if (!s.begin_array()) return false;
  const Field* f = fl.data();
  const std::size_t n = fl.size();
  bool more = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!s.next_element(more)) return false;
    if (!more) {
      // The array ended before field i, so every field from i on must be defaulted. With the
      // fields width_mm, height_mm, spacing_mm (optional only) and on_holes (defaulted), [1,2]
      // fails with length 2, while [1,2,null] is accepted.
      for (std::size_t j = i; j < n; ++j)
        if (!f[j].defaulted) return s.fail(msg::invalid_length(j, expected_length(fl)));
      return true;
    }
    if (!f[i].ops->read(s, f[i].ptr)) return false;
  }
  // All fields are filled, but the end of the array must still be consumed. This is also the only
  // step for a record without fields, which accepts just [].
  if (!s.next_element(more)) return false;
  if (!more) return true;
  if (s.text_road()) return s.fail_syntax(msg::trailing_characters);
  return s.fail(msg::invalid_length(s.array_length(), msg::fewer_elements));
}

// Exact, case-sensitive match; index is left alone when the name is unknown.
bool lookup_name(Source& s, std::span<const std::string_view> names, std::string_view name,
                 std::size_t& index) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) {
      index = i;
      return true;
    }
  return s.fail(msg::unknown_variant(name, names));
}

// Serves both ways of breaking the one-key rule: an empty object and an object with a second key.
bool fail_single_key(Source& s) {
  return s.fail(msg::invalid_value(msg::found_map, msg::single_key_map));
}

bool fail_not_string_or_map(Source& s) {
  if (s.text_road()) return s.fail_syntax(msg::expected_value);
  return s.fail_type(msg::string_or_map);
}

}  // namespace

bool read_fields(Source& s, const FieldList& fl) {
  Kind kind = Kind::null;
  if (!s.peek(kind)) return false;
  if (kind == Kind::object) return read_object(s, fl);
  // Outside the text road a variant's fields in array form fall through to the type error below.
  if (kind == Kind::array && (fl.info.variant.empty() || s.text_road())) return read_array(s, fl);
  return s.fail_type(expected_shape(fl, s.options()));
}

namespace {

// The members of a record between its braces.
void write_members(Sink& k, const FieldList& fl, const FieldList& (*defaults)()) {
  // Without the braces, so that write_variant can put a tag member into the same object first.
  const Field* f = fl.data();
  for (std::size_t i = 0; i < fl.size(); ++i) {
    if (f[i].omit) {
      // ops->equal is set only for fields that are both defaulted and omit_default. Such a field
      // is compared with its default even when it is an optional: if the default is 5, an unset
      // value is still written, as null.
      if (f[i].defaulted && f[i].ops->equal) {
        // Index i means the same field in both lists only because fields() declares the same
        // fields in the same order on every call; a declaration that depended on the record's
        // values would break this.
        if (f[i].ops->equal(f[i].ptr, defaults().data()[i].ptr)) continue;
      } else if (f[i].ops->is_unset && f[i].ops->is_unset(f[i].ptr)) {
        continue;
      }
    }
    k.key(f[i].name);
    f[i].ops->write(k, f[i].ptr);
    if (k.failed()) return;
  }
}

}  // namespace

void write_fields(Sink& k, const FieldList& fl, const FieldList& (*defaults)()) {
  k.begin_object();
  write_members(k, fl, defaults);
  if (k.failed()) return;
  k.end_object();
}

// For u8 (max 255), 300 and -1 fail as invalid values and a number in floating form as an invalid
// type. out is set only on success, so callers may pass an uninitialised variable but must not use
// it after false.
bool read_unsigned(Source& s, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  Number n;
  if (!s.read_number(n, expected)) return false;
  switch (n.form) {
    case Number::Form::floating: return s.fail(msg::invalid_type(n.found(), expected));
    case Number::Form::negative_int: return s.fail(msg::invalid_value(n.found(), expected));
    case Number::Form::unsigned_int: break;
  }
  if (n.u > max) return s.fail(msg::invalid_value(n.found(), expected));
  out = n.u;
  return true;
}

// Each form needs one bound only: for i8, -129 is caught by min and 128 by max.
bool read_signed(Source& s, std::int64_t min, std::int64_t max, std::string_view expected,
                 std::int64_t& out) {
  Number n;
  if (!s.read_number(n, expected)) return false;
  switch (n.form) {
    case Number::Form::floating: return s.fail(msg::invalid_type(n.found(), expected));
    case Number::Form::negative_int:
      if (n.i < min) return s.fail(msg::invalid_value(n.found(), expected));
      out = n.i;
      return true;
    case Number::Form::unsigned_int:
      // The comparison is done unsigned because converting n.u first would turn 2^63 into a
      // negative number that passes the test.
      if (n.u > static_cast<std::uint64_t>(max)) return s.fail(msg::invalid_value(n.found(), expected));
      out = static_cast<std::int64_t>(n.u);
      return true;
  }
  return false;
}

// Takes n.d whatever the form, so integers are accepted as well.
bool read_float(Source& s, double& out) {
  Number n;
  if (!s.read_number(n, msg::f64)) return false;
  out = n.d;
  return true;
}

bool read_text_value(Source& s, std::string& out) {
  std::string_view v;
  if (!s.read_string(v, msg::a_string)) return false;
  out.assign(v);
  return true;
}

// A text that cannot be turned into a path becomes this source's error, and out keeps its old
// value.
bool read_path(Source& s, std::filesystem::path& out) {
  std::string_view v;
  if (!s.read_string(v, msg::a_path)) return false;
  auto path = base::path_from_page_text(v);
  if (!path) return s.fail(path.error());
  out = std::move(*path);
  return true;
}

void write_path(Sink& k, const std::filesystem::path& p) {
  const std::string& text = p.native();
  // Bytes that are not UTF-8 reach only a sink that reports writes_lossy_text(); for others the
  // write fails before any text is passed on.
  if (!k.writes_lossy_text() && !base::is_valid_utf8(text)) return k.fail(Error{std::string(msg::path_not_utf8)});
  k.string(text);
}

bool read_uuid_value(Source& s, Uuid& out) {
  std::string_view v;
  if (!s.read_string(v, msg::a_uuid)) return false;
  auto id = read_uuid(v);
  if (!id) return s.fail(id.error().message);
  out = *id;
  return true;
}

bool read_timestamp_value(Source& s, Timestamp& out) {
  std::string_view v;
  if (!s.read_string(v, msg::a_timestamp)) return false;
  auto t = read_timestamp(v);
  if (!t) return s.fail(t.error().message);
  out = *t;
  return true;
}

namespace {

// "~" and "/" in a key, as a JSON pointer spells them.
void append_pointer_step(std::string& pointer, std::string_view key) {
  // Escaping in one pass keeps the added "~" from being escaped again: the key "a/b~" is appended
  // as "/a~1b~0".
  pointer += '/';
  for (char c : key) {
    if (c == '~')
      pointer += "~0";
    else if (c == '/')
      pointer += "~1";
    else
      pointer += c;
  }
}

// `pointer` is the JSON pointer of the value being read, kept only while
// repeated keys are collected.
bool read_any_at(Source& s, nlohmann::json& out, bool last_wins, std::vector<RepeatedKey>* repeated,
                 std::string& pointer) {
  // Builds the value in place, recursing once per nesting level. Every case assigns out before
  // adding to it, which the handling of repeated keys relies on.
  Kind kind = Kind::null;
  if (!s.peek(kind)) return false;
  switch (kind) {
    case Kind::null: out = nullptr; return s.read_null();
    case Kind::boolean: {
      bool b;
      if (!s.read_bool(b, msg::any_value)) return false;
      out = b;
      return true;
    }
    case Kind::number: {
      Number n;
      if (!s.read_number(n, msg::any_value)) return false;
      switch (n.form) {
        case Number::Form::unsigned_int: out = n.u; break;
        case Number::Form::negative_int: out = n.i; break;
        case Number::Form::floating: out = n.d; break;
      }
      return true;
    }
    case Kind::string: {
      std::string_view v;
      if (!s.read_string(v, msg::any_value)) return false;
      out = std::string(v);
      return true;
    }
    case Kind::array: {
      out = nlohmann::json::array();
      if (!s.begin_array()) return false;
      for (std::size_t index = 0;; ++index) {
        bool more = false;
        if (!s.next_element(more)) return false;
        if (!more) return true;
        // A null placeholder goes in first so the element can be read directly into the array. The
        // reference from back() stays valid because this array does not grow until the nested read
        // returns.
        out.push_back(nullptr);
        const std::size_t mark = pointer.size();
        if (repeated) append_pointer_step(pointer, std::to_string(index));
        if (!read_any_at(s, out.back(), last_wins, repeated, pointer)) return false;
        // Drops the step added for this element: "/a" became "/a/2" for index 2 and is cut back to
        // "/a" before the next one.
        pointer.resize(mark);
      }
    }
    case Kind::object: {
      out = nlohmann::json::object();
      if (!s.begin_object()) return false;
      auto& obj = out.get_ref<nlohmann::json::object_t&>();
      while (true) {
        std::string_view key;
        bool more = false;
        if (!s.next_key(key, more)) return false;
        if (!more) return true;
        // A repeated key inserts nothing and yields the existing entry, which the nested read then
        // replaces whole rather than merges: {"a":{"x":1},"a":{"y":2}} ends as {"a":{"y":2}}.
        auto [it, fresh] = obj.try_emplace(std::string(key));
        if (!fresh) {
          if (!last_wins) return s.fail(msg::duplicate_key(key));
          // The step for this key is not yet appended, so pointer names the object that contains
          // it. A key given three times is recorded twice.
          if (repeated) repeated->push_back(RepeatedKey{pointer, it->first});
        }
        const std::size_t mark = pointer.size();
        if (repeated) append_pointer_step(pointer, it->first);
        if (!read_any_at(s, it->second, last_wins, repeated, pointer)) return false;
        pointer.resize(mark);
      }
    }
  }
  return false;
}

}  // namespace

// Without last_wins the first repeat ends the read, so there is nothing to collect and no pointer
// is built.
bool read_any(Source& s, nlohmann::json& out, bool last_wins, std::vector<RepeatedKey>* repeated) {
  std::string pointer;
  return read_any_at(s, out, last_wins, last_wins ? repeated : nullptr, pointer);
}

void write_any(Sink& k, const nlohmann::json& v) { write_json_value(k, v); }

// Accepts "in" as well as {"in": null}. index is set before the content is checked, so it means
// nothing when the result is false.
bool read_enum(Source& s, std::span<const std::string_view> names, std::size_t& index) {
  Kind kind = Kind::null;
  if (!s.peek(kind)) return false;
  if (kind == Kind::string) {
    std::string_view name;
    return s.read_string(name, msg::string_or_map) && lookup_name(s, names, name, index);
  }
  if (kind != Kind::object) return fail_not_string_or_map(s);
  std::string_view key;
  bool more = false;
  if (!s.begin_object() || !s.next_key(key, more)) return false;
  if (!more) return fail_single_key(s);
  if (!lookup_name(s, names, key, index)) return false;
  Kind content = Kind::null;
  if (!s.peek(content)) return false;
  if (content == Kind::null) {
    if (!s.read_null()) return false;
  } else if (content == Kind::object && s.options().allow_empty_object_enum) {
    // With this option {"in": {}} is accepted too. next_key must report no key here, which also
    // closes the inner object.
    if (!s.begin_object() || !s.next_key(key, more)) return false;
    if (more) return s.fail(msg::invalid_type(msg::found_map, msg::unit));
  } else {
    return s.fail_type(msg::unit);
  }
  // Now at the outer object again: this consumes its end or finds a second key, which is refused.
  if (!s.next_key(key, more)) return false;
  return !more || fail_single_key(s);
}

// For an object, returns with the source just after the key, so the variant's content must be read
// next. For a plain string the value is already complete.
bool read_variant_tag(Source& s, std::span<const std::string_view> names, std::size_t& index,
                      bool& bare) {
  Kind kind = Kind::null;
  if (!s.peek(kind)) return false;
  if (kind == Kind::string) {
    std::string_view name;
    bare = true;
    return s.read_string(name, msg::string_or_map) && lookup_name(s, names, name, index);
  }
  if (kind != Kind::object) return fail_not_string_or_map(s);
  std::string_view key;
  bool more = false;
  bare = false;
  if (!s.begin_object() || !s.next_key(key, more)) return false;
  if (!more) return fail_single_key(s);
  return lookup_name(s, names, key, index);
}

// The shape comes from the declaration, bare from the input, and the two must agree: a unit
// variant may be bare or hold null, while the newtype and fields shapes need content and refuse a
// bare name.
bool read_variant_content(Source& s, const FieldList& fl, bool bare) {
  switch (fl.info.shape) {
    case VariantShape::unit: {
      if (bare) return true;
      Kind content = Kind::null;
      if (!s.peek(content)) return false;
      if (content != Kind::null) return s.fail_type(msg::unit);
      return s.read_null();
    }
    case VariantShape::newtype:
      if (bare) return s.fail(msg::invalid_type(msg::found_unit_variant, msg::newtype_variant));
      if (fl.size() != 1) return s.fail(msg::struct_variant_with_elements(fl.info.name, fl.info.variant, 1));
      return fl.data()[0].ops->read(s, fl.data()[0].ptr);
    case VariantShape::tagged: return s.fail(msg::written_only(fl.info.name));
    case VariantShape::fields: break;
  }
  if (bare) return s.fail(msg::invalid_type(msg::found_unit_variant, msg::struct_variant));
  return read_fields(s, fl);
}

// Call only when the tag was not bare, as a plain string opened no object to close.
bool end_variant(Source& s) {
  std::string_view key;
  bool more = false;
  if (!s.next_key(key, more)) return false;
  return !more || fail_single_key(s);
}

void write_variant(Sink& k, const FieldList& fl, const FieldList& (*defaults)()) {
  if (fl.info.shape == VariantShape::unit) {
    k.string(fl.info.variant);
    return;
  }
  if (fl.info.shape == VariantShape::tagged) {
    k.begin_object();
    k.key(fl.info.tag);
    k.string(fl.info.variant);
    // The members follow the tag in the same object, so a field whose name equals the tag key
    // would give that key twice.
    write_members(k, fl, defaults);
    if (k.failed()) return;
    k.end_object();
    return;
  }
  k.begin_object();
  k.key(fl.info.variant);
  if (fl.info.shape == VariantShape::newtype && fl.size() == 1)
    fl.data()[0].ops->write(k, fl.data()[0].ptr);
  else
    write_fields(k, fl, defaults);
  k.end_object();
}

// Looking at the kind first lets a mismatch be reported as a missing sequence before anything is
// consumed.
bool begin_list(Source& s) {
  Kind kind = Kind::null;
  if (!s.peek(kind)) return false;
  if (kind != Kind::array) return s.fail_type(msg::a_sequence);
  return s.begin_array();
}

bool begin_map(Source& s) {
  Kind kind = Kind::null;
  if (!s.peek(kind)) return false;
  if (kind != Kind::object) return s.fail_type(msg::a_map);
  return s.begin_object();
}

// The key is copied into the caller's string, which the map codec still needs while it reads the
// value. At the end of the map, key keeps its previous text and only more tells.
bool next_map_key(Source& s, std::string& key, bool& more) {
  std::string_view k;
  if (!s.next_key(k, more)) return false;
  if (more) key.assign(k);
  return true;
}

}  // namespace torvane::base::json::detail
