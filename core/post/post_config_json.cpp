/*
 * Reads and writes the post settings as JSON. The public readers are thin instances of two
 * templates, one for text and one for parsed values, so they differ only in the type they ask for.
 * The writers hand the post to the JSON layer, whose field order and omission rules come from the
 * `fields` declarations in the header. The two inline writers place the post's keys among those of
 * an enclosing object: one filters the event stream, the other merges a finished value.
 */
#include "core/post/post_config_json.hpp"

#include <memory>
#include <nlohmann/json.hpp>

namespace torvane::core {

namespace {

template <class T>
expected<T, base::Error> from_text(std::string_view text) {
  return json::read_text<T>(text);
}
template <class T>
expected<T, base::Error> from_value(const nlohmann::json& value) {
  return json::read_value<T>(value);
}

// The search runs over the field list the JSON layer holds for T, so there is no second table of
// names to keep in step. For the post, "header" gives 5, and "Header" gives nothing.
template <class T>
std::optional<std::size_t> match_key(std::string_view key) {
  const auto& fl = json::detail::default_fields<T>();
  for (std::size_t i = 0; i < fl.size(); ++i)
    if (fl.data()[i].name == key) return i;
  return std::nullopt;
}

// Passes everything on except the outermost object's brackets, so that a
// record's members land in an object that the caller has opened.
class MembersSink final : public json::Sink {
 public:
  // The caller's sink is held by reference and must outlive this wrapper.
  explicit MembersSink(json::Sink& inner) : inner_(inner) {}
  void null() override { inner_.null(); }
  void boolean(bool b) override { inner_.boolean(b); }
  void unsigned_int(std::uint64_t n) override { inner_.unsigned_int(n); }
  void signed_int(std::int64_t n) override { inner_.signed_int(n); }
  void floating(double x) override { inner_.floating(x); }
  void string(std::string_view s) override { inner_.string(s); }
  void begin_array() override { inner_.begin_array(); }
  void end_array() override { inner_.end_array(); }
  void begin_object() override {
    // Depth counts open objects. The record's own bracket arrives at depth 0 and is swallowed; a
    // nested one, such as that of `probe`, arrives at depth 1 and is passed on.
    if (depth_++ > 0) inner_.begin_object();
  }
  void key(std::string_view k) override { inner_.key(k); }
  void end_object() override {
    // The count drops before the test, mirroring begin_object: closing `probe` goes from 2 to 1
    // and is passed on, closing the record goes from 1 to 0 and is swallowed. Testing before the
    // decrement would close the caller's object.
    if (--depth_ > 0) inner_.end_object();
  }

 private:
  json::Sink& inner_;
  int depth_ = 0;
};

}  // namespace

expected<PostConfig, base::Error> deserialize_post_config_from_json_text(std::string_view text) {
  return from_text<PostConfig>(text);
}
expected<PostConfig, base::Error> deserialize_post_config_from_value(const nlohmann::json& value) {
  return from_value<PostConfig>(value);
}
expected<Probe, base::Error> deserialize_probe_from_json_text(std::string_view text) {
  return from_text<Probe>(text);
}
expected<Probe, base::Error> deserialize_probe_from_value(const nlohmann::json& value) {
  return from_value<Probe>(value);
}
expected<BevelHead, base::Error> deserialize_bevel_head_from_json_text(std::string_view text) {
  return from_text<BevelHead>(text);
}
expected<BevelHead, base::Error> deserialize_bevel_head_from_value(const nlohmann::json& value) {
  return from_value<BevelHead>(value);
}
expected<std::optional<BevelHead>, base::Error> deserialize_optional_bevel_head_from_json_text(
    std::string_view text) {
  // Asking for the optional type is what lets null through; the plain BevelHead reader above has
  // no empty result to give for it.
  return from_text<std::optional<BevelHead>>(text);
}
expected<std::optional<BevelHead>, base::Error> deserialize_optional_bevel_head_from_value(
    const nlohmann::json& value) {
  return from_value<std::optional<BevelHead>>(value);
}
expected<std::optional<TiltSide>, base::Error> deserialize_optional_tilt_side_from_json_text(
    std::string_view text) {
  return from_text<std::optional<TiltSide>>(text);
}
expected<std::optional<TiltSide>, base::Error> deserialize_optional_tilt_side_from_value(
    const nlohmann::json& value) {
  return from_value<std::optional<TiltSide>>(value);
}

// `name` is pasted into both function names, so it has to match the declarations in the header.
#define TORVANE_ENUM_READERS(Type, name)                                                      \
  expected<Type, base::Error> deserialize_##name##_from_json_text(std::string_view text) {    \
    return from_text<Type>(text);                                                             \
  }                                                                                           \
  expected<Type, base::Error> deserialize_##name##_from_value(const nlohmann::json& value) { \
    return from_value<Type>(value);                                                           \
  }
// Each line defines a text reader and a value reader. A new enumeration needs a line here and two
// declarations in the header.
TORVANE_ENUM_READERS(WorkUnits, work_units)
TORVANE_ENUM_READERS(ArcCenter, arc_center)
TORVANE_ENUM_READERS(CommentStyle, comment_style)
TORVANE_ENUM_READERS(Heights, heights)
TORVANE_ENUM_READERS(LineEnding, line_ending)
TORVANE_ENUM_READERS(ZZero, z_zero)
TORVANE_ENUM_READERS(TiltSide, tilt_side)
TORVANE_ENUM_READERS(CornerLoop, corner_loop)
#undef TORVANE_ENUM_READERS

std::optional<std::size_t> match_post_config_key(std::string_view key) {
  return match_key<PostConfig>(key);
}
std::optional<std::size_t> match_bevel_head_key(std::string_view key) {
  return match_key<BevelHead>(key);
}

// The post holds no path, the one value whose write can fail.
expected<std::string, base::Error> serialize_post_config_pretty(const PostConfig& post) {
  return json::write_text(post, json::Style::indented);
}
expected<std::string, base::Error> serialize_post_config_compact(const PostConfig& post) {
  return json::write_text(post, json::Style::compact);
}
expected<nlohmann::json, base::Error> serialize_post_config_value(const PostConfig& post) {
  return json::write_value(post);
}

void serialize_post_config_inline(json::Sink& sink, const PostConfig& post) {
  MembersSink members(sink);
  // The codec writes straight to the wrapper, so the keys land in whatever object is open on
  // `sink`; the caller must have opened one and must still close it.
  json::Codec<PostConfig>::write(members, post);
  // The wrapper is a sink with an error state of its own, so an error recorded there has to be
  // handed over or the caller would not see it.
  if (members.failed()) sink.fail(members.take_error());
}

bool serialize_post_config_inline(nlohmann::json& object, const PostConfig& post) {
  if (object.is_null()) object = nlohmann::json::object();
  if (!object.is_object()) return false;
  // The post is written to a separate value before any key is merged, so a failed write can't
  // leave some members replaced and others not.
  auto written = serialize_post_config_value(post);
  if (!written) return false;
  nlohmann::json members = std::move(*written);
  auto& target = object.get_ref<nlohmann::json::object_t&>();
  // insert_or_assign overwrites a key that is already there, where a plain insert would keep the
  // old value. Values are moved out of `members`, which is not used afterwards.
  for (auto& [key, value] : members.get_ref<nlohmann::json::object_t&>())
    target.insert_or_assign(key, std::move(value));
  return true;
}

}  // namespace torvane::core
