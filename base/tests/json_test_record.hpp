// A record that holds every kind of value the JSON layer knows, declared the
// way real records are; shared by the JSON tests and `torvane-dev json
// --sample`, which the writer check compares with Python's json module.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"

namespace torvane::base::json_sample {

namespace json = torvane::base::json;

enum class WorkUnits : std::uint8_t { in, mm };
// The array follows the order of the enumerators, in at 0 and mm at 1, so a change to one list
// needs the same change in the other.
constexpr std::array<std::string_view, 2> enum_names(WorkUnits) { return {"in", "mm"}; }

enum class CommentStyle : std::uint8_t { Paren, Semicolon, None };
constexpr std::array<std::string_view, 3> enum_names(CommentStyle) {
  return {"Paren", "Semicolon", "None"};
}

struct BevelV {
  double angle_deg = 0;
  friend bool operator==(const BevelV&, const BevelV&) = default;
};
template <class V>
void fields(V& v, BevelV& b) {
  // The second name is the tag that wraps the fields in the text: BevelV{30} is written as
  // {"V":{"angle_deg":30.0}}.
  v.variant("Bevel", "V");
  v("angle_deg", b.angle_deg);
}

struct BevelYTop {
  double angle_deg = 0;
  double land_mm = 0;
  friend bool operator==(const BevelYTop&, const BevelYTop&) = default;
};
template <class V>
void fields(V& v, BevelYTop& b) {
  v.variant("Bevel", "YTop");
  v("angle_deg", b.angle_deg);
  v("land_mm", b.land_mm);
}

struct BevelX {
  double top_deg = 0;
  double bottom_deg = 0;
  std::optional<double> top_depth_mm;
  std::optional<double> bottom_depth_mm;
  friend bool operator==(const BevelX&, const BevelX&) = default;
};
template <class V>
void fields(V& v, BevelX& b) {
  v.variant("Bevel", "X");
  v("top_deg", b.top_deg);
  v("bottom_deg", b.bottom_deg);
  // An empty depth leaves its key out instead of writing null: BevelX{30, 45, 1.0, nullopt} gives
  // top_deg, bottom_deg and top_depth_mm, and no bottom_depth_mm.
  v("top_depth_mm", b.top_depth_mm, json::omit_default, json::defaulted);
  v("bottom_depth_mm", b.bottom_depth_mm, json::omit_default, json::defaulted);
}

using Bevel = std::variant<BevelV, BevelYTop, BevelX>;

// A point: skips keys it does not know.
struct P {
  double x = 0;
  double y = 0;
  friend bool operator==(const P&, const P&) = default;
};
template <class V>
void fields(V& v, P& p) {
  v.record("P", json::skip_unknown);
  v("x", p.x);
  v("y", p.y);
}

// Refuses keys it does not know.
struct Sample {
  std::uint32_t schema = 0;
  base::Uuid id;
  std::string name;
  WorkUnits units = WorkUnits::mm;
  std::optional<CommentStyle> comments;
  std::uint8_t decimals = 0;
  std::uint16_t amps = 0;
  std::int64_t cursor = 0;
  double thickness_mm = 0;
  std::optional<double> kerf_mm;
  std::optional<double> depth_mm;
  bool chain_blocks = true;
  std::vector<P> points;
  // A sorted map, so its keys are written in byte order, a before b, whatever the order of
  // insertion.
  std::map<std::string, P> named;
  std::vector<Bevel> bevels;
  base::Timestamp created;
  std::filesystem::path file;
  std::string note;
  std::uint32_t s_max = 1000;
  std::vector<std::string> lines;
  // Doubles compare by value here, so -0.0 equals 0.0, and a record holding NaN does not equal
  // even itself.
  friend bool operator==(const Sample&, const Sample&) = default;
};
template <class V>
void fields(V& v, Sample& s) {
  v.record("Sample", json::refuse_unknown);
  // The order of these calls is the order of the keys in the written text, so moving one breaks
  // the expected texts of the writer tests.
  v("schema", s.schema);
  v("id", s.id);
  v("name", s.name);
  v("units", s.units);
  v("comments", s.comments);
  v("decimals", s.decimals);
  v("amps", s.amps, json::defaulted);
  v("cursor", s.cursor, json::defaulted);
  v("thickness_mm", s.thickness_mm);
  v("kerf_mm", s.kerf_mm);
  // An empty depth_mm leaves no key behind, while an empty kerf_mm, declared without omit_default,
  // is written as null.
  v("depth_mm", s.depth_mm, json::omit_default);
  v("chain_blocks", s.chain_blocks, json::defaulted);
  v("points", s.points);
  v("named", s.named);
  v("bevels", s.bevels);
  v("created", s.created);
  v("file", s.file);
  v("note", s.note, json::alias("vmd_note"));
  // Left out while it holds the member's initial value, 1000, and written at 1200; a text without
  // the key has to read back as 1000.
  v("s_max", s.s_max, json::defaulted, json::omit_default);
  v("lines", s.lines, json::defaulted);
}

}  // namespace torvane::base::json_sample
