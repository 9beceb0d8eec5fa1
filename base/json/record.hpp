// Records as JSON: one declaration per record drives reading from text,
// reading from a parsed value, the positional array form and every writer.
//
// A record declares its fields once, in declaration order, with a visitor
// function beside it (found by argument-dependent lookup):
//
//   struct Tabs {
//     double width_mm = 0;
//     double height_mm = 0;
//     std::optional<double> spacing_mm;
//     bool on_holes = false;
//   };
//   template <class V> void fields(V& v, Tabs& t) {
//     v.record("Tabs", json::refuse_unknown);  // name for messages, unknown-key policy
//     v("width_mm", t.width_mm);                // required
//     v("height_mm", t.height_mm, json::alias("height"));
//     v("spacing_mm", t.spacing_mm, json::omit_default);  // optional: absent or null is unset
//     v("on_holes", t.on_holes, json::defaulted);          // absent: false, its initializer
//   }
//
//   auto tabs = json::read_text<Tabs>(text);       // expected<Tabs, Error>
//   auto same = json::read_value<Tabs>(value);     // from a parsed nlohmann::json
//   auto text = json::write_text(*tabs, json::Style::indented);  // ends with one LF
//   auto val = json::write_value(*tabs);           // expected<nlohmann::json, Error>
//
// The rules a declaration sets:
// - A field is required unless it is a std::optional (unset when absent or
//   null) or marked json::defaulted (when absent it keeps the value it has in
//   a default-constructed record, so member initializers are the read
//   defaults). Null is accepted only by std::optional fields.
// - In the positional array form only trailing defaulted fields may be left
//   off; an optional field without json::defaulted must be given (as null).
// - json::omit_default leaves the key out when written while the value equals
//   its absent value (an unset optional, or the default-constructed record's
//   value); otherwise every field is written (an unset optional as null).
// - json::alias("k") names a second key for the field; both keys count as the
//   same field for duplicates, and unknown-key refusals list it after the name.
// - v.record(name, policy) comes first; json::refuse_unknown fails on a key
//   that is no field, listing the keys in declaration order;
//   json::skip_unknown skips it with its value.
// - A variant of an externally tagged enumeration (a std::variant of such
//   records) declares v.variant("Bevel", "X", policy) instead of v.record and
//   is written {"X": {fields}}. Two other shapes: v.variant("Op", "Stop",
//   json::unit_variant) declares no field and is written as the bare string
//   "Stop" (read from "Stop" or {"Stop": null}); v.variant("Op", "Note",
//   json::newtype_variant) declares exactly one field, written as the value
//   itself: {"Note": "text"}. A variant of an enumeration written with a tag
//   member declares v.variant("ImportOutcome", "failed",
//   json::tag_member("kind")) and is written {"kind": "failed", fields...};
//   it is never read.
// - An enumeration without data gives its names in declaration order by an
//   ADL function: constexpr std::array<std::string_view, 2> enum_names(WorkUnits)
//   { return {"in", "mm"}; } (values 0..N-1 in that order).
// fields() must only name the fields, never change them: writers call it on
// a const record.
//
// Value kinds: bool, the integer types (refusing fractions, exponents and
// values outside their width), Usize (a u64 named "usize" in messages),
// double (any number; NaN and the infinities are written as null),
// std::string, std::filesystem::path (a write fails on a path that is not
// UTF-8, except through an answer sink), std::optional, std::vector, std::map
// with string keys (written in key order), base::Uuid, base::Timestamp,
// nlohmann::json (any value), enumerations, std::variant of variant records,
// and records.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/messages.hpp"
#include "base/json/sink.hpp"
#include "base/json/source.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"

namespace torvane::base::json {

enum class Unknown : std::uint8_t { refuse, skip };
inline constexpr Unknown refuse_unknown = Unknown::refuse;
inline constexpr Unknown skip_unknown = Unknown::skip;

struct Defaulted {};
inline constexpr Defaulted defaulted{};
struct OmitDefault {};
inline constexpr OmitDefault omit_default{};
struct Alias {
  std::string_view key;
};
struct UnitVariant {};
inline constexpr UnitVariant unit_variant{};
struct NewtypeVariant {};
inline constexpr NewtypeVariant newtype_variant{};
// Written only: {"kind": "Name", fields...}, the tag member first.
struct TagMember {
  std::string_view key;
};
constexpr TagMember tag_member(std::string_view key) { return TagMember{key}; }
enum class VariantShape : std::uint8_t {
  fields,   // {"Name": {fields}}
  unit,     // "Name"
  newtype,  // {"Name": value of its one field}
  tagged,   // {"<tag>": "Name", fields...}, written only
};
constexpr Alias alias(std::string_view key) { return Alias{key}; }

template <class T>
struct Codec;

namespace detail {

struct FieldOps {
  bool (*read)(Source&, void*);
  void (*write)(Sink&, const void*);
  bool (*is_unset)(const void*);             // std::optional only
  bool (*equal)(const void*, const void*);  // when the type has ==
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
bool read_erased(Source& s, void* p) {
  return Codec<T>::read(s, *static_cast<T*>(p));
}
template <class T>
void write_erased(Sink& k, const void* p) {
  Codec<T>::write(k, *static_cast<const T*>(p));
}
template <class T>
bool unset_erased(const void* p) {
  return !static_cast<const T*>(p)->has_value();
}
template <class T>
bool equal_erased(const void* a, const void* b) {
  return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

// `Equal`: only fields that json::omit_default compares with their default
// get an equality test, so other field types need no ==.
template <class T, bool Equal>
inline constexpr FieldOps field_ops{
    &read_erased<T>, &write_erased<T>,
    [] {
      if constexpr (IsOptional<T>::value)
        return &unset_erased<T>;
      else
        return static_cast<bool (*)(const void*)>(nullptr);
    }(),
    [] {
      if constexpr (Equal)
        return &equal_erased<T>;
      else
        return static_cast<bool (*)(const void*, const void*)>(nullptr);
    }()};

struct Field {
  std::string_view name;
  std::string_view alias;
  void* ptr;
  const FieldOps* ops;
  bool optional;
  bool defaulted;
  bool omit;
};

struct RecordInfo {
  std::string_view name;     // "Probe", or the enumeration's name for a variant
  std::string_view variant;  // the variant's name ("X"), empty for a record
  Unknown unknown = Unknown::refuse;
  VariantShape shape = VariantShape::fields;
  std::string_view tag;  // the tag member's key of a tagged variant
};

// The visitor that collects a record's declaration.
class FieldList {
 public:
  FieldList() = default;
  FieldList(const FieldList& o) : info(o.info), n_(o.n_), spill_(o.spill_) {
    for (std::size_t i = 0; i < n_ && spill_.empty(); ++i) inline_[i] = o.inline_[i];
  }
  FieldList& operator=(const FieldList&) = delete;

  void record(std::string_view name, Unknown unknown = Unknown::refuse) {
    info.name = name;
    info.unknown = unknown;
  }
  void variant(std::string_view type, std::string_view name, Unknown unknown = Unknown::skip) {
    info.name = type;
    info.variant = name;
    info.unknown = unknown;
  }
  void variant(std::string_view type, std::string_view name, UnitVariant) {
    info.name = type;
    info.variant = name;
    info.shape = VariantShape::unit;
  }
  void variant(std::string_view type, std::string_view name, NewtypeVariant) {
    info.name = type;
    info.variant = name;
    info.shape = VariantShape::newtype;
  }
  void variant(std::string_view type, std::string_view name, TagMember tag) {
    info.name = type;
    info.variant = name;
    info.shape = VariantShape::tagged;
    info.tag = tag.key;
  }

  template <class T, class... Options>
  void operator()(std::string_view name, T& field, Options... options) {
    constexpr bool omit = (std::is_same_v<Options, OmitDefault> || ...);
    constexpr bool dflt = (std::is_same_v<Options, Defaulted> || ...);
    static_assert(!omit || IsOptional<T>::value || (dflt && std::equality_comparable<T>),
                  "json::omit_default needs an optional, or a defaulted field with ==");
    Field f{name, {}, &field, &field_ops<T, omit && dflt>, IsOptional<T>::value, false, false};
    (apply(f, options), ...);
    push(f);
  }

  RecordInfo info;
  std::size_t size() const { return n_; }
  const Field* data() const { return spill_.empty() ? inline_ : spill_.data(); }

 private:
  static void apply(Field& f, Defaulted) { f.defaulted = true; }
  static void apply(Field& f, OmitDefault) { f.omit = true; }
  static void apply(Field& f, Alias a) { f.alias = a.key; }
  void push(const Field& f);

  static constexpr std::size_t inline_capacity = 40;
  Field inline_[inline_capacity];
  std::size_t n_ = 0;
  std::vector<Field> spill_;
};

// The engine, shared by every record (json/record.cpp).
bool read_fields(Source& s, const FieldList& fl);
void write_fields(Sink& k, const FieldList& fl, const FieldList& (*defaults)());
bool read_unsigned(Source& s, std::uint64_t max, std::string_view expected, std::uint64_t& out);
bool read_signed(Source& s, std::int64_t min, std::int64_t max, std::string_view expected,
                 std::int64_t& out);
bool read_float(Source& s, double& out);
bool read_text_value(Source& s, std::string& out);
bool read_path(Source& s, std::filesystem::path& out);
void write_path(Sink& k, const std::filesystem::path& p);
bool read_uuid_value(Source& s, Uuid& out);
bool read_timestamp_value(Source& s, Timestamp& out);
// Any value; a key given twice in one object fails unless last_wins. With
// last_wins, `repeated` (when given) receives each repeated key in text order.
bool read_any(Source& s, nlohmann::json& out, bool last_wins = false,
              std::vector<RepeatedKey>* repeated = nullptr);
void write_any(Sink& k, const nlohmann::json& v);
// Enumerations: `index` into names (declaration order).
bool read_enum(Source& s, std::span<const std::string_view> names, std::size_t& index);
// Externally tagged variants: the tag (`bare` when it came as a plain string,
// which has no content and no end), the content of the declared shape, then
// the end of the one-key object.
bool read_variant_tag(Source& s, std::span<const std::string_view> names, std::size_t& index,
                      bool& bare);
bool read_variant_content(Source& s, const FieldList& fl, bool bare);
bool end_variant(Source& s);
void write_variant(Sink& k, const FieldList& fl, const FieldList& (*defaults)());
// Sequences and maps.
bool begin_list(Source& s);
bool begin_map(Source& s);
bool next_map_key(Source& s, std::string& key, bool& more);

template <class T>
const FieldList& default_fields() {
  static T record{};
  static const FieldList list = [] {
    FieldList f;
    fields(f, record);
    return f;
  }();
  return list;
}

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_unsigned_v<T>) {
    if constexpr (sizeof(T) == 1) return "u8";
    if constexpr (sizeof(T) == 2) return "u16";
    if constexpr (sizeof(T) == 4) return "u32";
    if constexpr (sizeof(T) == 8) return "u64";
  } else {
    if constexpr (sizeof(T) == 1) return "i8";
    if constexpr (sizeof(T) == 2) return "i16";
    if constexpr (sizeof(T) == 4) return "i32";
    if constexpr (sizeof(T) == 8) return "i64";
  }
}

}  // namespace detail

template <class T>
concept Record = requires(detail::FieldList& v, T& r) { fields(v, r); };
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T e) { enum_names(e); };

template <>
struct Codec<bool> {
  static bool read(Source& s, bool& out) { return s.read_bool(out, msg::a_boolean); }
  static void write(Sink& k, bool b) { k.boolean(b); }
};

template <std::integral T>
  requires(!std::is_same_v<T, bool>)
struct Codec<T> {
  static bool read(Source& s, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t v;
      if (!detail::read_unsigned(s, std::numeric_limits<T>::max(), detail::int_name<T>(), v))
        return false;
      out = static_cast<T>(v);
    } else {
      std::int64_t v;
      if (!detail::read_signed(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                               detail::int_name<T>(), v))
        return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  static void write(Sink& k, T v) {
    if constexpr (std::is_unsigned_v<T>)
      k.unsigned_int(v);
    else
      k.signed_int(v);
  }
};

// A count or an index: read and written as a u64, named "usize" in messages.
struct Usize {
  std::uint64_t value = 0;
  friend auto operator<=>(const Usize&, const Usize&) = default;
};

template <>
struct Codec<Usize> {
  static bool read(Source& s, Usize& out) {
    return detail::read_unsigned(s, std::numeric_limits<std::uint64_t>::max(), msg::usize, out.value);
  }
  static void write(Sink& k, Usize v) { k.unsigned_int(v.value); }
};

template <>
struct Codec<double> {
  static bool read(Source& s, double& out) { return detail::read_float(s, out); }
  static void write(Sink& k, double x) { k.floating(x); }
};

template <>
struct Codec<std::string> {
  static bool read(Source& s, std::string& out) { return detail::read_text_value(s, out); }
  static void write(Sink& k, const std::string& v) { k.string(v); }
};

template <>
struct Codec<std::filesystem::path> {
  static bool read(Source& s, std::filesystem::path& out) { return detail::read_path(s, out); }
  static void write(Sink& k, const std::filesystem::path& v) { detail::write_path(k, v); }
};

template <>
struct Codec<Uuid> {
  static bool read(Source& s, Uuid& out) { return detail::read_uuid_value(s, out); }
  static void write(Sink& k, const Uuid& v) { k.string(uuid_text(v)); }
};

template <>
struct Codec<Timestamp> {
  static bool read(Source& s, Timestamp& out) { return detail::read_timestamp_value(s, out); }
  static void write(Sink& k, const Timestamp& v) { k.string(timestamp_text(v)); }
};

template <>
struct Codec<nlohmann::json> {
  static bool read(Source& s, nlohmann::json& out) { return detail::read_any(s, out); }
  static void write(Sink& k, const nlohmann::json& v) { detail::write_any(k, v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Source& s, std::optional<T>& out) {
    Kind kind = Kind::null;
    if (!s.peek(kind)) return false;
    if (kind == Kind::null) {
      out.reset();
      return s.read_null();
    }
    out.emplace();
    return Codec<T>::read(s, *out);
  }
  static void write(Sink& k, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(k, *v);
    else
      k.null();
  }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static bool read(Source& s, std::vector<T, A>& out) {
    out.clear();
    if (!detail::begin_list(s)) return false;
    while (true) {
      bool more = false;
      if (!s.next_element(more)) return false;
      if (!more) return true;
      if (!Codec<T>::read(s, out.emplace_back())) return false;
    }
  }
  static void write(Sink& k, const std::vector<T, A>& v) {
    k.begin_array();
    for (const auto& e : v) Codec<T>::write(k, e);
    k.end_array();
  }
};

template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
  static bool read(Source& s, std::map<std::string, T, C, A>& out) {
    out.clear();
    if (!detail::begin_map(s)) return false;
    std::string key;
    while (true) {
      bool more = false;
      if (!detail::next_map_key(s, key, more)) return false;
      if (!more) return true;
      if (out.contains(key)) return s.fail(msg::duplicate_key(key));
      if (!Codec<T>::read(s, out[key])) return false;
    }
  }
  static void write(Sink& k, const std::map<std::string, T, C, A>& v) {
    k.begin_object();
    for (const auto& [key, e] : v) {
      k.key(key);
      Codec<T>::write(k, e);
    }
    k.end_object();
  }
};

template <NamedEnum E>
struct Codec<E> {
  static constexpr auto names = enum_names(E{});
  static bool read(Source& s, E& out) {
    std::size_t i = 0;
    if (!detail::read_enum(s, names, i)) return false;
    out = static_cast<E>(i);
    return true;
  }
  static void write(Sink& k, E e) {
    auto i = static_cast<std::size_t>(e);
    if (i < names.size())
      k.string(names[i]);
    else
      k.null();
  }
};

template <Record T>
struct Codec<T> {
  static bool read(Source& s, T& out) {
    T r{};
    detail::FieldList fl;
    fields(fl, r);
    if (!detail::read_fields(s, fl)) return false;
    out = std::move(r);
    return true;
  }
  static void write(Sink& k, const T& r) {
    detail::FieldList fl;
    fields(fl, const_cast<T&>(r));
    detail::write_fields(k, fl, &detail::default_fields<T>);
  }
};

// An externally tagged enumeration: {"Name": {fields}}, "Name" for a unit
// variant, {"Name": value} for a newtype variant.
template <Record... Alts>
struct Codec<std::variant<Alts...>> {
  using V = std::variant<Alts...>;
  static const std::array<std::string_view, sizeof...(Alts)>& names() {
    static const std::array<std::string_view, sizeof...(Alts)> n{
        detail::default_fields<Alts>().info.variant...};
    return n;
  }
  template <std::size_t I>
  static bool read_alt(Source& s, V& out, bool bare) {
    using Alt = std::variant_alternative_t<I, V>;
    Alt a{};
    detail::FieldList fl;
    fields(fl, a);
    if (!detail::read_variant_content(s, fl, bare)) return false;
    out.template emplace<I>(std::move(a));
    return true;
  }
  static bool read(Source& s, V& out) {
    std::size_t index = 0;
    bool bare = false;
    if (!detail::read_variant_tag(s, names(), index, bare)) return false;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool r = false;
      (void)((I == index ? (r = read_alt<I>(s, out, bare), true) : false) || ...);
      return r;
    }(std::index_sequence_for<Alts...>{});
    return ok && (bare || detail::end_variant(s));
  }
  static void write(Sink& k, const V& v) {
    std::visit(
        [&]<class Alt>(const Alt& a) {
          detail::FieldList fl;
          fields(fl, const_cast<Alt&>(a));
          detail::write_variant(k, fl, &detail::default_fields<Alt>);
        },
        v);
  }
};

// Reads a whole document: one value of type T with only whitespace around it.
template <class T>
expected<T, Error> read_text(std::string_view text, const ReadOptions& options = {}) {
  auto s = text_source(text, options);
  T out{};
  if (!Codec<T>::read(*s, out) || !finish_text_source(*s)) return unexpected(s->take_error());
  return out;
}

// Reads T from a parsed value: a key given twice was already reduced to its
// last occurrence, objects are visited in byte order of their keys, errors
// carry no position, and variant fields must be objects.
template <class T>
expected<T, Error> read_value(const nlohmann::json& value, const ReadOptions& options = {}) {
  auto s = value_source(value, options);
  T out{};
  if (!Codec<T>::read(*s, out)) return unexpected(s->take_error());
  return out;
}

// Indented (ending with one LF) or compact text.
template <class T>
expected<std::string, Error> write_text(const T& v, Style style) {
  std::string out;
  auto k = text_sink(out, style);
  Codec<T>::write(*k, v);
  if (k->failed()) return unexpected(k->take_error());
  if (style == Style::indented) out += '\n';
  return out;
}

// The parsed-value rendering (objects keep their keys in byte order).
template <class T, class J = nlohmann::json>
expected<J, Error> write_value(const T& v) {
  J out;
  auto k = value_sink(out);
  Codec<T>::write(*k, v);
  if (k->failed()) return unexpected(k->take_error());
  return out;
}

}  // namespace torvane::base::json
