/*
 * Turns one INSERT into placed polylines by recursion over the blocks it names. expand_insert
 * multiplies the parent's linear part by its own, takes the largest stretch of the product, has
 * each entity of the block converted at that stretch and then places the result through
 * transform_pline with the stretch divided out again. A nested INSERT receives the undivided
 * transform as its parent. Both budgets sit in the context and shrink across calls, so one context
 * has to serve the whole file. When a budget runs out the accumulator holds a partial result, so
 * callers must look at the outcome first.
 */
#include "io/dxf_blocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace torvane::io {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

constexpr std::size_t max_nesting = 32;
constexpr double chord_tolerance = 0.01;  // mm

struct Linear {
  double a = 1, b = 0, c = 0, d = 1;  // (x, y) -> (a x + b y, c x + d y)
};

// Matrix product p q, so the result applies q first and then p; the order matters once a rotation
// meets unequal scales.
Linear compose(const Linear& p, const Linear& q) {
  return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c,
          p.c * q.b + p.d * q.d};
}

Linear linear_of(const Transform& t) { return {t.t0, t.t1, t.t2, t.t3}; }

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Raw block records converted (or knowingly passed over) through the model.
bool raw_type_is_read(std::string_view type) {
  static constexpr std::array<std::string_view, 11> read = {
      "ARC",   "LINE",   "ATTDEF",  "INSERT",   "CIRCLE",    "VERTEX",
      "SEQEND", "SPLINE", "ELLIPSE", "POLYLINE", "LWPOLYLINE"};
  return std::find(read.begin(), read.end(), type) != read.end();
}

std::size_t vertex_count(const std::vector<Pline>& plines) {
  std::size_t n = 0;
  for (const Pline& p : plines) n += p.vertices.size();
  return n;
}

// Takes one from a budget; false when it is spent.
bool take_one(std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  return true;
}

void route(InsertAccumulator& acc, const LayerRule& rule, std::string_view layer,
           std::vector<Pline> plines) {
  if (std::holds_alternative<LayerRule::Cut>(rule.value)) {
    for (Pline& p : plines) acc.contours.push_back(std::move(p));
  } else if (std::holds_alternative<LayerRule::Mark>(rule.value)) {
    for (Pline& p : plines) acc.marks.push_back(std::move(p));
  } else if (const auto* f = std::get_if<LayerRule::Feature>(&rule.value)) {
    add_feature_contours(acc.features, layer, *f, std::move(plines));
  }
}

// The result is a view of one of the arguments. Passed down through nested INSERTs that are
// themselves on 0, it carries the outermost INSERT's layer to the innermost entity.
std::string_view effective_layer(std::string_view own, std::string_view insert_layer) {
  return own == "0" ? insert_layer : own;
}

}  // namespace

BlockTable make_block_table(const std::vector<DxfBlock>& blocks) {
  BlockTable table;
  table.reserve(blocks.size());
  for (const DxfBlock& b : blocks) table.try_emplace(b.name, &b);
  return table;
}

Pline transform_pline(const Transform& n, bool similarity, bool mirrors, const Pline& pl,
                      std::size_t vertex_limit) {
  if (similarity) {
    std::vector<PlineVertex> v;
    v.reserve(pl.vertices.size());
    for (const PlineVertex& x : pl.vertices) {
      const P q = n.apply({x.x, x.y});
      v.push_back({q.x, q.y, mirrors ? -x.bulge : x.bulge});
    }
    return kernel::pline_from_vertices(v, pl.closed);
  }
  // Chorded one segment at a time so that a limit stops a long polyline of
  // large arcs early; the points are those of the whole polyline.
  const Pline merged = kernel::pline_remove_repeated(pl, 1e-5);
  std::vector<P> points;
  const std::size_t count = merged.vertices.size();
  const std::size_t segments = kernel::pline_segment_count(merged);
  for (std::size_t i = 0; i < segments && points.size() <= vertex_limit; ++i) {
    const PlineVertex& start = merged.vertices[i];
    if (kernel::bulge_is_straight(start.bulge)) {
      points.push_back(n.apply(kernel::vertex_point(start)));
      continue;
    }
    const PlineVertex& end = merged.vertices[kernel::pline_segment_end(merged, i)];
    const std::array<PlineVertex, 2> seg = {start, {end.x, end.y, 0.0}};
    const std::vector<P> chords =
        kernel::pline_points_within(Pline{{seg.begin(), seg.end()}, false}, chord_tolerance);
    // The last chord point is left out because the next segment starts with it; keeping it would
    // repeat the joint.
    for (std::size_t k = 0; k + 1 < chords.size(); ++k) points.push_back(n.apply(chords[k]));
  }
  if (count > 0 && (!merged.closed || count == 1) && points.size() <= vertex_limit) {
    points.push_back(n.apply(kernel::vertex_point(merged.vertices[count - 1])));
  }
  return kernel::pline_from_points(points, pl.closed);
}

InsertExpansion expand_insert(ExpansionContext& context, const DxfInsert& insert,
                              std::string_view layer, const Transform& parent,
                              std::vector<std::string_view>& enclosing,
                              InsertAccumulator& acc) {
  const auto report = [&](std::string_view reason) {
    acc.tally.add("INSERT", reason);
    return InsertExpansion::Done;
  };

  // 1. Block.
  const auto found = context.blocks.find(insert.block_name);
  if (found == context.blocks.end()) return report(" (its block is missing)");
  const DxfBlock& block = *found->second;

  // 2. Extrusion and the copy's linear part.
  const ExtrusionFlatness flat = is_flat_extrusion(insert.extrusion);
  const double theta = insert.rotation * std::numbers::pi / 180.0;
  const double cos_t = std::cos(theta);
  const double sin_t = std::sin(theta);
  const double sign = flat.mirror_sign;
  // This is diag(sign, 1) · R(θ) · S. Turned by 90 degrees with scales 2 and 3 and sign 1 it is a
  // = 0, b = -3, c = 2, d = 0.
  const Linear local{sign * cos_t * insert.x_scale, -sign * sin_t * insert.y_scale,
                     sin_t * insert.x_scale, cos_t * insert.y_scale};
  const Linear p = compose(linear_of(parent), local);
  // e and f are the sizes of the turning and the reflecting part of the map, and they give its two
  // stretches directly. For the 90 degree example under an identity parent, e = 2.5 and f = 0.5,
  // so the stretches are 3 and 2.
  const double e = std::hypot((p.a + p.d) / 2, (p.c - p.b) / 2);
  const double f = std::hypot((p.a - p.d) / 2, (p.c + p.b) / 2);
  const double sigma_max = e + f;
  const double sigma_min = std::abs(e - f);
  // One of the two parts must vanish for circles to stay circles. Scales -1 and 1 give e = 0 and f
  // = 1: a similarity that mirrors.
  const bool similarity = std::min(e, f) <= std::max(e, f) * 1e-9;
  const bool mirrors = f > e;

  // 3 to 7. What stops this INSERT before any copy.
  if ((block.flags & 4) != 0) return report(" (its block is in another file)");
  // Only the blocks open around this one are compared, so a block may appear repeatedly side by
  // side while direct and indirect cycles stop here.
  if (std::find(enclosing.begin(), enclosing.end(), std::string_view(block.name)) !=
      enclosing.end()) {
    return report(" (its block contains itself)");
  }
  if (enclosing.size() >= max_nesting) return report(" (blocks nested too deep)");
  if (!flat.flat) return report(" (not flat in the XY plane)");
  if (!all_finite({insert.x, insert.y, insert.x_scale, insert.y_scale, insert.rotation,
                   insert.column_spacing, insert.row_spacing, block.base_x, block.base_y})) {
    return report(" (unreadable)");
  }
  // Written with a negation so that NaN is refused too. It also keeps sigma_max above zero for the
  // divisions below.
  if (!(sigma_min > 0) || !std::isfinite(sigma_max)) return report(" (scaled to zero)");

  // 8 and 9.
  enclosing.push_back(block.name);
  // Copies with zero spacing would fall on each other, so five rows at spacing 0 become one;
  // counts below 2 give one as well.
  const int rows = insert.row_spacing != 0 && insert.row_count >= 2 ? insert.row_count : 1;
  const int columns =
      insert.column_spacing != 0 && insert.column_count >= 2 ? insert.column_count : 1;
  const auto raw_list = [&]() -> const std::vector<RawEntity>* {
    if (!context.raw_blocks) return nullptr;
    const auto it = context.raw_blocks->find(block.name);
    return it == context.raw_blocks->end() ? nullptr : &it->second;
  }();
  // R(θ)·S applied to the base point, the same for every copy.
  const P base_rs{cos_t * insert.x_scale * block.base_x - sin_t * insert.y_scale * block.base_y,
                  sin_t * insert.x_scale * block.base_x + cos_t * insert.y_scale * block.base_y};

  // Wrapped in a lambda so that each early return still reaches the pop_back below; `enclosing`
  // must come back unchanged.
  const auto run = [&]() -> InsertExpansion {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        // 10.1 Budget.
        if (!take_one(context.copy_budget)) return InsertExpansion::TooManyCopies;
        // 10.2 Transform.
        const double gx = c * insert.column_spacing;
        const double gy = r * insert.row_spacing;
        // The array grid turns with the insert but is not scaled: at 90 degrees and column spacing
        // 10, column 1 sits 10 above column 0.
        const P origin{insert.x + cos_t * gx - sin_t * gy, insert.y + sin_t * gx + cos_t * gy};
        // Subtracting the turned and scaled base point makes the block's base land on the
        // insertion point.
        const P local_t{sign * (origin.x - base_rs.x), origin.y - base_rs.y};
        const P t = parent.apply(local_t);
        const Transform copy{p.a, p.b, p.c, p.d, t.x, t.y};
        // Entities arrive already enlarged by sigma_max, so only the linear part is divided. With
        // a parent scaling of 25.4 and unrotated insert scales of 2, a radius of 1 is converted to
        // 50.8 and the normalised linear part is the identity.
        const Transform normalised{p.a / sigma_max, p.b / sigma_max, p.c / sigma_max,
                                   p.d / sigma_max, t.x,           t.y};
        // 10.3 Block entities.
        for (const DxfEntity& entity : block.entities) {
          const std::string_view eff = effective_layer(entity.layer, layer);
          const LayerRule rule = context.layer_rule(eff);
          if (std::holds_alternative<LayerRule::Ignore>(rule.value) || !entity.visible) continue;
          // Each entity costs one unit on top of the one for its copy: a 3 by 4 array of a block
          // with 10 drawn entities, none of them an INSERT, takes 12 + 120 = 132 before any raw
          // records.
          if (!take_one(context.copy_budget)) return InsertExpansion::TooManyCopies;
          if (const auto* nested = std::get_if<DxfInsert>(&entity.kind)) {
            const InsertExpansion inner = expand_insert(context, *nested, eff, copy, enclosing, acc);
            if (inner != InsertExpansion::Done) return inner;
            continue;
          }
          EntityConversion conv = convert_dxf_entity(entity, sigma_max, context.vertex_budget);
          if (auto* done = std::get_if<EntityConversion::Converted>(&conv.value)) {
            if (vertex_count(done->plines) > context.vertex_budget) {
              return InsertExpansion::TooManyVertices;
            }
            std::vector<Pline> placed;
            placed.reserve(done->plines.size());
            for (const Pline& pl : done->plines) {
              placed.push_back(
                  transform_pline(normalised, similarity, mirrors, pl, context.vertex_budget));
              const std::size_t n = placed.back().vertices.size();
              if (n > context.vertex_budget) return InsertExpansion::TooManyVertices;
              context.vertex_budget -= n;
            }
            route(acc, rule, eff, std::move(placed));
          } else if (const auto* s = std::get_if<EntityConversion::Skipped>(&conv.value)) {
            acc.tally.add(s->type, s->reason);
          } else if (const auto* u = std::get_if<EntityConversion::Unsupported>(&conv.value)) {
            // With a raw scan, step 10.4 counts these records under their own type names; adding
            // them here would count them twice.
            if (!context.raw_blocks) acc.tally.add(u->type, "");
          }
        }
        // 10.4 Raw block records.
        if (raw_list) {
          for (const RawEntity& record : *raw_list) {
            if (raw_type_is_read(record.type_name)) continue;
            const std::string_view eff = effective_layer(record.layer, layer);
            if (std::holds_alternative<LayerRule::Ignore>(context.layer_rule(eff).value)) continue;
            if (!take_one(context.copy_budget)) return InsertExpansion::TooManyCopies;
            // Counted once per copy: one TEXT in a 3 by 4 array adds 12.
            acc.tally.add(record.type_name, "");
          }
        }
      }
    }
    return InsertExpansion::Done;
  };
  const InsertExpansion outcome = run();
  // 11.
  enclosing.pop_back();
  return outcome;
}

}  // namespace torvane::io
