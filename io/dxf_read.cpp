/*
 * Turns the bytes of a drawing into contours, marks and feature layers in millimetres. The loader
 * gives the drawing and a prescan of the same text gives a raw scan; the drawing's entities are
 * converted first, and the raw scan then supplies counts of the types that conversion doesn't
 * handle. Inserts and plain entities draw on one vertex budget held in the expansion context, and
 * running over it ends the read. Lesser trouble is tallied by type and becomes warnings at the
 * end. The factor k must be known before the entity pass, because geometry is scaled as it is
 * converted.
 */
#include "io/dxf_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "io/dxf_load.hpp"
#include "io/dxf_prescan.hpp"
#include "io/layers.hpp"
#include "io/pline_make.hpp"

namespace torvane::io {
namespace {

using geometry::Units;
using kernel::Pline;

// $INSUNITS codes that state one of the ten units.
std::optional<Units> stated_units(int insunits) {
  // Any other code, 0 among them, gives nothing; read_dxf_with_loader then falls back to the unit
  // in the options and adds a warning.
  switch (insunits) {
    case 1: return Units::in;
    case 2: return Units::ft;
    case 4: return Units::mm;
    case 5: return Units::cm;
    case 6: return Units::m;
    case 8: return Units::uin;
    case 9: return Units::mil;
    case 10: return Units::yd;
    case 13: return Units::um;
    case 14: return Units::dm;
    default: return std::nullopt;
  }
}

// Types the raw pass leaves to the entity pass.
bool raw_type_is_read(std::string_view type) {
  // The raw pass reports what it meets as skipped, so without its name here a LINE that was
  // converted would be reported too. The match is exact, case included.
  static constexpr std::array<std::string_view, 10> read = {
      "ARC", "LINE", "INSERT", "CIRCLE", "VERTEX", "SEQEND", "SPLINE", "ELLIPSE", "POLYLINE",
      "LWPOLYLINE"};
  return std::find(read.begin(), read.end(), type) != read.end();
}

// 20000000 as "20,000,000".
std::string grouped(std::size_t n) {
  std::string digits = fmt::format("{}", n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits left, this one included, are a multiple of three: 1234567
    // gets one at i = 1 (six left) and at i = 4 (three left). The test on i keeps 123 from
    // becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Names the limit of the whole read, not what was left of the budget when it ran out.
ImportError too_much_geometry(const DxfReadLimits& limits) {
  return {ImportError::DxfDamaged{fmt::format(
      "it holds more geometry than Torvane can read (over {} vertices)", grouped(limits.max_vertices))}};
}

std::size_t vertex_count(const std::vector<Pline>& plines) {
  std::size_t n = 0;
  for (const Pline& p : plines) n += p.vertices.size();
  return n;
}

// Whether a curve's defining points lie beyond reach once in millimetres:
// its flattening would run to the vertex budget before the result is
// dropped. A spline lies within its control points (or near its fit
// points), an ellipse within its major radius of the centre.
bool curve_reaches_far(const DxfEntity& entity, double k) {
  // Written as a negated <= so that a NaN coordinate counts as far; a plain > would let it
  // through.
  const auto far = [](double v) { return !(std::fabs(v) <= far_from_origin_mm); };
  if (const auto* sp = std::get_if<DxfSpline>(&entity.kind)) {
    const auto reaches = [&](const DxfVec3& c) { return far(c.x * k) || far(c.y * k); };
    return std::any_of(sp->control_points.begin(), sp->control_points.end(), reaches) ||
           (sp->fit && std::any_of(sp->fit->points.begin(), sp->fit->points.end(), reaches));
  }
  if (const auto* el = std::get_if<DxfEllipse>(&entity.kind)) {
    const double r = std::hypot(el->major_x, el->major_y) * k;
    // Centre distance plus radius bounds the ellipse on each axis: a centre at x = 100 with major
    // axis (3, 4) and k = 25.4 gives 2540 + 127 = 2667 mm.
    return far(std::fabs(el->cx * k) + r) || far(std::fabs(el->cy * k) + r);
  }
  // Other kinds are judged after conversion, by plines_within_reach in the entity pass.
  return false;
}

// Moves the elements, so `from` keeps its length but its contents must not be relied on
// afterwards.
template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

std::vector<FeatureLayer> resolve_feature_depths(const std::vector<FeatureLayerGroup>& groups,
                                                 double k) {
  // One overload per kind of depth: 0.5 in drawing units with k = 25.4 becomes 12.7 mm, a depth
  // with its own unit ignores k, and Through leaves depth_mm empty. std::visit doesn't compile if
  // a kind has no overload.
  struct Depth {
    double k;
    std::optional<double> operator()(const LayerDepth::InDrawingUnits& d) const { return d.value * k; }
    std::optional<double> operator()(const LayerDepth::WithUnit& d) const {
      return d.value * d.mm_per_unit;
    }
    std::optional<double> operator()(const LayerDepth::Through&) const { return std::nullopt; }
  };
  std::vector<FeatureLayer> out;
  out.reserve(groups.size());
  for (const FeatureLayerGroup& g : groups) {
    FeatureLayer f;
    f.depth_mm = std::visit(Depth{k}, g.rule.depth.value);
    f.layer = g.name;
    f.contours = g.plines;
    f.has_unread_text = g.rule.has_unread_text;
    f.kind = g.rule.kind;
    out.push_back(std::move(f));
  }
  return out;
}

// read_dxf_with_loader recognises this loader by its address and then takes the path that reads
// the text once.
torvane::expected<ImportedDrawing, ImportError> read_dxf(std::string_view bytes,
                                                         const ImportOptions& options,
                                                         const DxfReadLimits& limits) {
  return read_dxf_with_loader(bytes, options, limits, &load_dxf);
}

torvane::expected<ImportedDrawing, ImportError> read_dxf_with_loader(std::string_view bytes,
                                                                     const ImportOptions& options,
                                                                     const DxfReadLimits& limits,
                                                                     DxfLoader loader) {
  // 1. Precheck and 2. load, in one reading of the text: the loader's
  // tokenizer feeds the prescans as it goes, and to the end of the text
  // whatever the loader made of it, so a block that never ends is refused
  // before any load error is told. Another loader leaves them a pass of
  // their own, made first.
  DxfPrescan prescan;
  // If this is still false after the load, the text is prescanned on its own before the result is
  // judged.
  bool prescanned = false;
  bool binary = false;
  const auto refused = [] {
    return torvane::unexpected(ImportError{ImportError::DxfDamaged{"a block definition never ends"}});
  };
  // load_dxf is overloaded; the cast picks the form that takes only the bytes, which is the one
  // read_dxf passes.
  const bool own_loader = loader == static_cast<DxfLoader>(&load_dxf);
  if (!own_loader) {
    binary = !prescan_dxf_text(bytes, prescan);
    prescanned = true;
    if (prescan.unterminated_block()) return refused();
  }
  std::optional<DxfDrawing> loaded;
  // The prescan runs inside the try as well, so an exception from it is handled like one from the
  // loader.
  try {
    auto d = own_loader ? load_dxf(bytes, prescan, prescanned) : loader(bytes);
    if (!prescanned) binary = !prescan_dxf_text(bytes, prescan);
    if (prescan.unterminated_block()) return refused();
    if (!d) return torvane::unexpected(ImportError{ImportError::Dxf{std::move(d.error())}});
    loaded.emplace(std::move(*d));
  } catch (...) {
    // Nothing thrown inside the loader gets past this call; the prescans
    // it cut short are made again on their own.
    if (check_unterminated_blocks(bytes)) return refused();
    return torvane::unexpected(ImportError{ImportError::DxfReaderFailed{}});
  }
  const DxfDrawing& drawing = *loaded;

  // 3. Units.
  ImportedDrawing out;
  // Stays empty when the file states no known unit, which brings the warning below; units_used has
  // a value either way.
  out.units_detected = stated_units(drawing.insunits);
  out.units_used = out.units_detected.value_or(options.fallback_units);
  const double k = mm_per_unit(out.units_used);

  // 4. Raw scan (made above); 5. block table.
  const std::optional<RawDxfScan> raw = binary ? std::nullopt : prescan.take_scan();
  // The context keeps a pointer into `raw`, so `raw` must outlive it. Without a raw scan the
  // pointer is null.
  ExpansionContext context{make_block_table(drawing.blocks), LayerRuleLookup(options),
                           raw ? &raw->blocks : nullptr, limits.copy_budget, limits.max_vertices};

  std::vector<FeatureLayerGroup> features;
  SkipTally tally;
  SkipTally far;  // entities beyond far_from_origin_mm, by type
  std::vector<std::string> warned_layers;

  // 6. Entity pass.
  for (const DxfEntity& entity : drawing.entities) {
    const LayerRule rule = layer_rule_for(options, entity.layer);
    if (entity.paper_space || !entity.visible ||
        std::holds_alternative<LayerRule::Ignore>(rule.value)) {
      continue;
    }
    // Each layer is warned of once, in the order first met. Entities dropped above don't count, so
    // a layer with only hidden ones gives no warning.
    if (std::holds_alternative<LayerRule::Cut>(rule.value) && options.classify_by_name &&
        starts_like_milled_layer(entity.layer) &&
        std::find(warned_layers.begin(), warned_layers.end(), entity.layer) == warned_layers.end()) {
      warned_layers.push_back(entity.layer);
    }
    if (const auto* insert = std::get_if<DxfInsert>(&entity.kind)) {
      // The expansion collects into an accumulator of its own, so an insert that is dropped leaves
      // no part of itself in the output.
      InsertAccumulator acc;
      std::vector<std::string_view> enclosing;
      switch (expand_insert(context, *insert, entity.layer, Transform::scaling(k), enclosing, acc)) {
        case InsertExpansion::Done:
          // One polyline out of reach drops the whole insert, its own tally included, and counts
          // as one far INSERT.
          if (!plines_within_reach(acc.contours) || !plines_within_reach(acc.marks) ||
              !std::all_of(acc.features.begin(), acc.features.end(),
                           [](const FeatureLayerGroup& g) { return plines_within_reach(g.plines); })) {
            far.add("INSERT", "");
            break;
          }
          append(out.contours, acc.contours);
          append(out.marks, acc.marks);
          for (FeatureLayerGroup& g : acc.features) {
            add_feature_contours(features, g.name, g.rule, std::move(g.plines));
          }
          tally.add(acc.tally);
          break;
        case InsertExpansion::TooManyCopies:
          // Only this insert is lost and the read goes on, whereas running out of vertices ends
          // it.
          tally.add("INSERT", " (too many copies)");
          break;
        case InsertExpansion::TooManyVertices:
          return torvane::unexpected(too_much_geometry(limits));
      }
      continue;
    }
    if (curve_reaches_far(entity, k)) {
      far.add(dxf_type_name(entity), "");
      continue;
    }
    EntityConversion conv = convert_dxf_entity(entity, k, context.vertex_budget);
    if (auto* done = std::get_if<EntityConversion::Converted>(&conv.value)) {
      const std::size_t n = vertex_count(done->plines);
      // Compared before subtracting, since an unsigned difference would wrap to a huge budget.
      // With 10 left, 10 vertices pass and 11 end the read. The charge stands even if the result
      // is then dropped as far.
      if (n > context.vertex_budget) return torvane::unexpected(too_much_geometry(limits));
      context.vertex_budget -= n;
      if (!plines_within_reach(done->plines)) {
        far.add(dxf_type_name(entity), "");
        continue;
      }
      if (std::holds_alternative<LayerRule::Cut>(rule.value)) {
        append(out.contours, done->plines);
      } else if (std::holds_alternative<LayerRule::Mark>(rule.value)) {
        append(out.marks, done->plines);
      } else if (const auto* f = std::get_if<LayerRule::Feature>(&rule.value)) {
        add_feature_contours(features, entity.layer, *f, std::move(done->plines));
      }
    } else if (const auto* s = std::get_if<EntityConversion::Skipped>(&conv.value)) {
      tally.add(s->type, s->reason);
    } else if (const auto* u = std::get_if<EntityConversion::Unsupported>(&conv.value)) {
      // With a raw scan, the raw pass counts these types from the file's records; counting them
      // here too would double them.
      if (!raw) tally.add(u->type, "");
    }
  }

  // 7. Raw pass.
  if (raw) {
    for (const RawEntity& record : raw->entities) {
      if (record.paper_space || raw_type_is_read(record.type_name)) continue;
      // The layer rules hold here too, so entities on an ignored layer aren't reported as skipped.
      if (std::holds_alternative<LayerRule::Ignore>(layer_rule_for(options, record.layer).value)) {
        continue;
      }
      tally.add(record.type_name, "");
    }
  }

  // 9. Issues.
  if (!out.units_detected) {
    out.issues.push_back(geometry::file_warning(
        geometry::IssueCode::UnitsMissing,
        fmt::format("This file doesn't say what units it uses, so it was read as {}.",
                    units_message_name(options.fallback_units))));
  }
  // The key is type and reason, so one type can give several warnings. The reason brings its own
  // leading blank: "Skipped 3 INSERT entities (too many copies)."
  for (const auto& [key, count] : tally.counts()) {
    out.issues.push_back(geometry::file_warning(geometry::IssueCode::UnsupportedEntity,
                                 fmt::format("Skipped {} {} {}{}.", count, key.first,
                                             count == 1 ? "entity" : "entities", key.second)));
  }
  for (const auto& [key, count] : far.counts()) {
    out.issues.push_back(geometry::file_warning(geometry::IssueCode::UnsupportedEntity,
                                                far_geometry_message(count, key.first, "entity", "entities")));
  }
  for (const std::string& layer : warned_layers) out.issues.push_back(milled_layer_warning(layer));

  // 10. Fingerprint; 11. feature depths.
  out.sha256 = file_fingerprint(bytes);
  // Counts what the loader delivered, hidden, ignored and skipped entities included; an insert is
  // one, however many copies it makes.
  out.entities = drawing.entities.size();
  out.features = resolve_feature_depths(features, k);
  return out;
}

}  // namespace torvane::io
