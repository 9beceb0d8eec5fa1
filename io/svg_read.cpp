// The SVG reader: tree walk, layer sorting, flattening and its issues.
#include "io/svg_read.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <utility>
#include <variant>

#include "geometry/curve.hpp"
#include "io/layers.hpp"
#include "io/pline_make.hpp"
#include "io/svg_labels.hpp"

namespace torvane::io {

namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

// Millimetres per CSS pixel.
constexpr double mm_per_px = 0.26458333333333334;
// Points are converted to millimetres before a curve is evaluated, so this tolerance holds at part
// size whatever scale the path's transform carries.
constexpr double curve_tolerance_mm = 0.01;
// The square of 1e-5 mm, as double arithmetic gives it.
constexpr double closing_point_eps2 = 1.0000000000000002e-10;

// A part drawn at 72 per inch comes out at 72/96 = 0.75 of its size: an inch of 72 pixels is read
// as 19.05 mm instead of 25.4 mm.
constexpr std::string_view pixel_warning =
    "This SVG measures in pixels, read at 96 per inch. Check the part size: some programs, "
    "Illustrator among them, write 72.";

// Picks the list that takes a path, or null when its layer is ignored. The pointer may point into
// walk.features, which grows here, so the caller must finish with it before the next call.
std::vector<Pline>* target_for(SvgWalk& walk, const std::vector<std::string>& layers, bool& drill) {
  drill = false;
  const ImportOptions& options = *walk.options;
  LayerRule rule;
  std::size_t ruling = layers.size();
  // Searches from the innermost group outwards and stops at the first rule other than Cut, so a
  // Cut layer nested in a Mark layer still gives Mark.
  for (std::size_t i = layers.size(); i-- > 0;) {
    LayerRule r = layer_rule_for(options, layers[i]);
    if (!std::holds_alternative<LayerRule::Cut>(r.value)) {
      rule = std::move(r);
      ruling = i;
      break;
    }
  }
  if (std::holds_alternative<LayerRule::Cut>(rule.value)) {
    if (options.classify_by_name) {
      // With no special rule found, all enclosing names are checked, and the search in
      // warned_layers keeps a name from being reported twice.
      for (const std::string& name : layers) {
        if (starts_like_milled_layer(name) &&
            std::find(walk.warned_layers.begin(), walk.warned_layers.end(), name) == walk.warned_layers.end()) {
          walk.warned_layers.push_back(name);
        }
      }
    }
    return &walk.contours;
  }
  if (std::holds_alternative<LayerRule::Ignore>(rule.value)) return nullptr;
  if (std::holds_alternative<LayerRule::Mark>(rule.value)) return &walk.marks;
  const auto& feature = std::get<LayerRule::Feature>(rule.value);
  const std::string& layer = layers[ruling];
  auto it = std::find_if(walk.features.begin(), walk.features.end(),
                         [&](const FeatureLayer& f) { return f.layer == layer; });
  // The first path on a feature layer creates its record; later paths under the same layer name
  // join it, even from another group.
  if (it == walk.features.end()) {
    FeatureLayer f;
    f.layer = layer;
    f.kind = feature.kind;
    f.has_unread_text = feature.has_unread_text;
    // A depth in drawing units is taken as millimetres unchanged, while one with its own unit is
    // converted: 0.25 at 25.4 mm per unit gives 6.35.
    if (const auto* d = std::get_if<LayerDepth::InDrawingUnits>(&feature.depth.value)) {
      f.depth_mm = d->value;
    } else if (const auto* w = std::get_if<LayerDepth::WithUnit>(&feature.depth.value)) {
      f.depth_mm = w->value * w->mm_per_unit;
    }
    walk.features.push_back(std::move(f));
    it = walk.features.end() - 1;
  }
  drill = it->kind == geometry::FeatureKind::Drill;
  return &it->contours;
}

std::string skipped_message(std::size_t count, std::string_view kind) {
  return fmt::format("Skipped {} {} {}. Turn text into paths before exporting.", count, kind,
                     count == 1 ? "element" : "elements");
}

}  // namespace

std::vector<Pline> flatten_svg_path(const SvgPath& path) {
  // One below the limit value, because the curve cases ask for what is left plus one: with nothing
  // given yet that comes to exactly no_vertex_limit.
  std::size_t unlimited = geometry::no_vertex_limit - 1;
  return flatten_svg_path(path, unlimited).value_or(std::vector<Pline>{});
}

bool svg_path_is_far(const SvgPath& path) {
  for (const SvgSegment& s : path.segments) {
    for (const SvgPoint& p : s.p) {
      const SvgPoint q = path.transform.apply(p);
      const double x = static_cast<double>(q.x) * mm_per_px, y = static_cast<double>(q.y) * mm_per_px;
      // Points that are not finite are passed over here and left to flatten_svg_path, which then
      // gives nothing for the path. A point exactly on the limit does not count as far.
      if (std::isfinite(x) && std::isfinite(y) && (std::fabs(x) > far_from_origin_mm || std::fabs(y) > far_from_origin_mm))
        return true;
    }
  }
  return false;
}

std::optional<std::vector<Pline>> flatten_svg_path(const SvgPath& path, std::size_t& vertex_budget) {
  std::vector<Pline> out;
  std::size_t given = 0;  // vertices in `out` and `run`
  // Single points left out of `out` are counted too; the budget errs on the safe side.
  // A point that overflows single precision cannot be drawn or fitted.
  for (const SvgSegment& s : path.segments) {
    // All points are checked before the first vertex is made, so a path is never cut off halfway,
    // and the budget stays as it was.
    for (const SvgPoint& p : s.p) {
      const SvgPoint q = path.transform.apply(p);
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return out;
    }
  }
  std::vector<PlineVertex> run;
  P current;
  // SVG's y axis points down and the drawing's points up, hence the minus sign. The transform is
  // applied in single precision and the result widened before scaling.
  const auto mm = [&](SvgPoint p) {
    const SvgPoint q = path.transform.apply(p);
    return P{static_cast<double>(q.x) * mm_per_px, -static_cast<double>(q.y) * mm_per_px};
  };
  const auto collect_open = [&] {
    // Leaves `run` as it is: the MoveTo case overwrites it straight afterwards, and the last call
    // comes when nothing more will be added.
    if (run.size() >= 2) out.push_back(kernel::pline_from_vertices(run, false));
  };
  for (const SvgSegment& s : path.segments) {
    switch (s.kind) {
      case SvgSegmentKind::MoveTo:
        collect_open();
        current = mm(s.p[0]);
        run.assign(1, {current.x, current.y, 0.0});
        if (++given > vertex_budget) return std::nullopt;
        break;
      case SvgSegmentKind::LineTo:
        current = mm(s.p[0]);
        run.push_back({current.x, current.y, 0.0});
        if (++given > vertex_budget) return std::nullopt;
        break;
      case SvgSegmentKind::QuadTo:
      case SvgSegmentKind::CubicTo: {
        const bool cubic = s.kind == SvgSegmentKind::CubicTo;
        const P p0 = current;
        const P p1 = mm(s.p[0]);
        const P p2 = mm(s.p[1]);
        const P p3 = cubic ? mm(s.p[2]) : P{};
        if (!run.empty()) {
          run.pop_back();  // the curve's first piece starts there
          --given;
        }
        std::vector<PlineVertex> pieces;
        if (cubic) {
          const auto bezier = [&](double t) {
            const double u = 1.0 - t;
            return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
          };
          // The limit is one more than the budget has left, so a curve that fills it is seen as
          // too large below. With a budget of 10 and 4 given, the limit is 7, and 4 + 7 = 11
          // exceeds 10.
          pieces = geometry::flatten_curve(bezier, 0.0, 1.0, 1, curve_tolerance_mm, vertex_budget - given + 1);
          current = p3;
        } else {
          const auto bezier = [&](double t) {
            const double u = 1.0 - t;
            return u * u * p0 + 2.0 * u * t * p1 + t * t * p2;
          };
          pieces = geometry::flatten_curve(bezier, 0.0, 1.0, 1, curve_tolerance_mm, vertex_budget - given + 1);
          current = p2;
        }
        given += pieces.size();
        if (given > vertex_budget) return std::nullopt;
        run.insert(run.end(), pieces.begin(), pieces.end());
        break;
      }
      case SvgSegmentKind::Close:
        if (run.size() >= 2) {
          const double dx = run.back().x - run.front().x, dy = run.back().y - run.front().y;
          // Compares squared distances, which avoids a square root. An end 0.000003 mm and
          // 0.000004 mm off the start gives 2.5e-11 and is dropped, since the closed polyline
          // already joins last to first.
          if (dx * dx + dy * dy <= closing_point_eps2) {
            run.pop_back();
            --given;
          }
          // Tested again because dropping the repeated point may leave a single vertex, which
          // makes no polyline.
          if (run.size() >= 2) out.push_back(kernel::pline_from_vertices(run, true));
        }
        // Without this, the next MoveTo or the final collect_open would add the closed run a
        // second time as an open one.
        run.clear();
        break;
    }
  }
  collect_open();
  // Reached only on success; when the path asks for too much, the caller's budget keeps its old
  // value.
  vertex_budget -= given;
  return out;
}

Pline exact_drill_circle(const Pline& pl) {
  if (pl.closed) {
    // When no circle is found, control falls through and the polyline is returned as it came.
    if (const auto c = detect_circle(pl)) return circle_pline(c->center, c->radius);
  }
  return pl;
}

// Recurses as deep as the tree is nested, which the resolver bounds with svg_max_depth. A group
// without an id adds no layer name, so its paths belong to the groups around it.
void walk_svg_node(SvgWalk& walk, const SvgGroup& group, std::vector<std::string>& layers) {
  const bool pushed = !group.id.empty();
  if (pushed) {
    const auto it = walk.labels.find(group.id);
    layers.push_back(it != walk.labels.end() ? it->second : group.id);
  }
  for (const SvgNode& child : group.children) {
    if (const auto* g = std::get_if<SvgGroup>(&child.value)) {
      walk_svg_node(walk, *g, layers);
    } else if (std::holds_alternative<SvgImage>(child.value)) {
      ++walk.image_count;
    } else if (const auto* path = std::get_if<SvgPath>(&child.value)) {
      ++walk.paths;
      // Hidden paths are counted above but stop here, before target_for could create a feature
      // layer or note a warning for them.
      if (!path->visible) continue;
      bool drill = false;
      std::vector<Pline>* target = target_for(walk, layers, drill);
      // Once the budget is exceeded, nothing more is flattened, as read_svg will discard the lists
      // anyway.
      if (!target || walk.over_budget) continue;
      // Tested before flattening, so a far path uses none of the vertex budget.
      if (svg_path_is_far(*path)) {
        ++walk.far_paths;
        continue;
      }
      std::optional<std::vector<Pline>> plines = flatten_svg_path(*path, walk.vertex_budget);
      if (!plines) {
        walk.over_budget = true;
        continue;
      }
      for (Pline& pl : *plines) {
        target->push_back(drill ? exact_drill_circle(pl) : std::move(pl));
      }
    }
  }
  if (pushed) layers.pop_back();
}

// Reads the bytes twice, once for the resolved tree and once for labels and other facts. If the
// second pass gives nothing, the import goes on with element ids as layer names and without the
// pixel or text warnings.
expected<ImportedDrawing, ImportError> read_svg(std::string_view bytes, const ImportOptions& options) {
  auto tree = parse_svg_tree(bytes);
  if (!tree) return unexpected(ImportError{ImportError::Svg{std::move(tree.error())}});
  std::optional<SvgLabels> facts = read_svg_labels(bytes);

  SvgWalk walk;
  walk.options = &options;
  if (facts) {
    walk.labels = std::move(facts->labels);
    walk.text_count = facts->text_count;
  }
  std::vector<std::string> layers;
  walk_svg_node(walk, tree->root, layers);
  // The lists are incomplete at this point, so the whole import fails rather than returning part
  // of a drawing.
  if (walk.over_budget) {
    return unexpected(ImportError{ImportError::Svg{
        "it holds more geometry than Torvane can read (over 20,000,000 vertices)"}});
  }

  ImportedDrawing drawing;
  // Taken over the bytes as passed in, so any change to the file changes it, even one that leaves
  // the geometry alone.
  drawing.sha256 = file_fingerprint(bytes);
  drawing.contours = std::move(walk.contours);
  drawing.marks = std::move(walk.marks);
  drawing.features = std::move(walk.features);
  if (facts && facts->pixel_units) {
    drawing.issues.push_back(geometry::file_warning(geometry::IssueCode::UnitsMissing, std::string(pixel_warning)));
  }
  if (walk.far_paths > 0) {
    drawing.issues.push_back(geometry::file_warning(geometry::IssueCode::UnsupportedEntity,
                                                    far_geometry_message(walk.far_paths, "path", "element", "elements")));
  }
  for (const std::string& name : walk.warned_layers) drawing.issues.push_back(milled_layer_warning(name));
  if (walk.text_count > 0) {
    drawing.issues.push_back(
        geometry::file_warning(geometry::IssueCode::UnsupportedEntity, skipped_message(walk.text_count, "text")));
  }
  if (walk.image_count > 0) {
    drawing.issues.push_back(
        geometry::file_warning(geometry::IssueCode::UnsupportedEntity, skipped_message(walk.image_count, "image")));
  }
  // flatten_svg_path has already scaled everything to millimetres, so no further unit conversion
  // is due.
  drawing.units_used = geometry::Units::mm;
  drawing.units_detected = geometry::Units::mm;
  drawing.entities = walk.paths;
  return drawing;
}

}  // namespace torvane::io
