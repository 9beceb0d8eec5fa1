// The layout and arrange forms: the layout `check_layout` checks and the
// findings it answers, the arrange and stock-fit requests with their options,
// the progress messages of `arrange` and its result with the copies' places
// as [id, placement or null] pairs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/kinds.hpp"
#include "app/forms/preset_forms.hpp"
#include "core/files/job_file.hpp"
#include "geometry/json_placement.hpp"
#include "geometry/json_pline.hpp"
#include "nest/place/collide.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"

// The nester's records and enumerations, declared in their own namespace so
// that the codecs find them.
namespace torvane::nest {

constexpr std::array<std::string_view, 6> enum_names(ConflictKind) {
  return {"Overlap", "TooClose", "OffSheet", "InMargin", "EarlierCut", "KerfApart"};
}
constexpr std::array<std::string_view, 6> enum_names(Gather) {
  return {"bottom_left", "bottom_right", "top_left", "top_right", "bottom", "left"};
}
// Names made of digits are strings too: "90", not 90.
constexpr std::array<std::string_view, 5> enum_names(Turns) { return {"as_drawn", "90", "45", "15", "any"}; }

// Every key written; `other_id` null for a finding about one copy.
template <class V>
void fields(V& v, LayoutConflict& c) {
  v.record("LayoutConflict", base::json::skip_unknown);
  v("instance_id", c.instance_id);
  v("other_id", c.other_id);
  v("kind", c.kind);
  v("at", c.at);
  v("gap_mm", c.gap_mm);
}

template <class V>
void fields(V& v, ArrangeProgress& p) {
  v.record("ArrangeProgress", base::json::skip_unknown);
  v("placed", p.placed);
  v("total", p.total);
  v("utilization", p.utilization);
  v("elapsed_s", p.elapsed_s);
}

}  // namespace torvane::nest

namespace torvane::app::forms {

// How many sheets a run may fill: up to 50, or the one sheet only.
enum class Sheets : std::uint8_t { as_needed, one };
constexpr std::array<std::string_view, 2> enum_names(Sheets) { return {"as_needed", "one"}; }

// The layout of `check_layout`.
struct LayoutDto {
  geometry::Sheet sheet;
  double spacing_mm = 0;
  double margin_mm = 0;
  double kerf_mm = 0;
  std::vector<geometry::Instance> instances;
};
template <class V>
void fields(V& v, LayoutDto& d) {
  v.record("LayoutDto", base::json::skip_unknown);
  v("sheet", d.sheet);
  v("spacing_mm", d.spacing_mm);
  v("margin_mm", d.margin_mm);
  v("kerf_mm", d.kerf_mm, base::json::defaulted);
  v("instances", d.instances);
}

// How to arrange; every option has its default, and any `seconds` reads (the
// body bounds the run to 1..600 seconds).
struct ArrangeOptions {
  nest::Gather gather = nest::Gather::bottom_left;
  nest::Turns turns = nest::Turns::turns_90;
  std::uint32_t seconds = 5;
  Sheets sheets = Sheets::as_needed;
  bool fill_holes = true;
  bool share_cuts = false;
  friend bool operator==(const ArrangeOptions&, const ArrangeOptions&) = default;
};
template <class V>
void fields(V& v, ArrangeOptions& o) {
  v.record("ArrangeOptions", base::json::refuse_unknown);
  v("gather", o.gather, base::json::defaulted);
  v("turns", o.turns, base::json::defaulted);
  v("seconds", o.seconds, base::json::defaulted);
  v("sheets", o.sheets, base::json::defaulted);
  v("fill_holes", o.fill_holes, base::json::defaulted);
  v("share_cuts", o.share_cuts, base::json::defaulted);
}

// The request of `arrange`.
struct ArrangeRequest {
  core::ProcessPreset preset;
  geometry::Sheet sheet;
  std::vector<geometry::Instance> instances;
  ArrangeOptions options;
  std::vector<core::StartPoint> starts;
};
template <class V>
void fields(V& v, ArrangeRequest& r) {
  v.record("ArrangeRequest", base::json::skip_unknown);
  v("preset", r.preset);
  v("sheet", r.sheet);
  v("instances", r.instances);
  v("options", r.options, base::json::defaulted);
  v("starts", r.starts, base::json::defaulted);
}

// The request of `find_stock`: no sheet, the copies are tried on the stock.
struct FindRequest {
  core::ProcessPreset preset;
  std::vector<geometry::Instance> instances;
  ArrangeOptions options;
  std::vector<core::StartPoint> starts;
};
template <class V>
void fields(V& v, FindRequest& r) {
  v.record("FindRequest", base::json::skip_unknown);
  v("preset", r.preset);
  v("instances", r.instances);
  v("options", r.options, base::json::defaulted);
  v("starts", r.starts, base::json::defaulted);
}

// Unlike every other argument, the stock-fit request refuses a key that its
// text repeats anywhere inside it: "duplicate field `{key}`".
template <>
struct FormReader<FindRequest> {
  static expected<FindRequest, base::Error> read(const nlohmann::json& value, std::span<const RepeatedKey> repeated);
};

// The copies' places as [id, placement or null] pairs, as the arrange and
// stock answers write them.
struct PlacementPairs {
  std::vector<nest::PlacedInstance> pairs;
};
void placement_pairs(base::json::Sink& sink, std::span<const nest::PlacedInstance> pairs);

// The answer of `arrange`.
struct ArrangeResult {
  PlacementPairs placements;
  double utilization = 0;  // fraction 0..1
  std::uint64_t unplaced = 0;
  bool stopped_early = false;
  std::optional<std::string> warning;
};
template <class V>
void fields(V& v, ArrangeResult& r) {
  v.record("ArrangeResult", base::json::skip_unknown);
  v("placements", r.placements);
  v("utilization", r.utilization);
  v("unplaced", r.unplaced);
  v("stopped_early", r.stopped_early);
  v("warning", r.warning);
}

}  // namespace torvane::app::forms

namespace torvane::base::json {

// Written only.
template <>
struct Codec<app::forms::PlacementPairs> {
  static bool read(Source& s, app::forms::PlacementPairs&) { return s.fail(msg::written_only("placements")); }
  static void write(Sink& k, const app::forms::PlacementPairs& p) { app::forms::placement_pairs(k, p.pairs); }
};

}  // namespace torvane::base::json
