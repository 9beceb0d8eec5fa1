#include "cam/plan/offcuts.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>
#include <cmath>

#include <fmt/format.h>

#include "cam/order/corner_slowdown.hpp"
#include "cam/order/cut_boxes.hpp"
#include "cam/order/cut_part_travel.hpp"
#include "cam/offset/plane.hpp"
#include "cam/plan/stats.hpp"
#include "kernel/box_index.hpp"

namespace torvane::cam {

namespace {

constexpr std::size_t max_offcuts = 8;
constexpr double edge_tolerance_mm = 0.01;  // a side this close to the sheet edge needs no cut
constexpr double square_tolerance_mm = 0.5;  // sizes this close to square are tried once
constexpr double area_tie = 1e-5;
constexpr double fill_tie = 1e-9;

std::vector<Rect> offcut_grown_all(std::span<const Rect> rects, double d) {
  std::vector<Rect> out;
  out.reserve(rects.size());
  for (const Rect& r : rects) out.push_back(grown_rect(r, d));
  return out;
}

// Width from the room to the edge: a gap up to the edge tolerance is closed,
// one below a kerf widened to exactly one kerf.
double offcut_side(double room, double target, double kerf) {
  const double over = room - std::min(target, room);
  if (over <= edge_tolerance_mm) return room;
  if (over >= kerf) return target;
  return room - kerf;
}

struct OffcutCandidate {
  Rect rect;
  double fill = 0.0;
  double cut_len = 0.0;
};

// The first candidate stays best unless a later one fills more, or fills as
// much with a shorter cut.
bool offcut_keep_best(std::optional<OffcutCandidate>& best, const OffcutCandidate& c) {
  if (!best || c.fill > best->fill + fill_tie ||
      (std::fabs(c.fill - best->fill) <= fill_tie && c.cut_len < best->cut_len)) {
    best = c;
    return true;
  }
  return false;
}

}  // namespace

std::vector<OffcutAnchor> offcut_anchors(const Rect& sheet, std::span<const Rect> obstacles) {
  std::vector<OffcutAnchor> out;
  const auto in_x = [&](double x) { return x >= sheet.min.x && x <= sheet.max.x; };
  const auto in_y = [&](double y) { return y >= sheet.min.y && y <= sheet.max.y; };
  for (const auto& [y, dy] : {std::pair{sheet.min.y, 1}, std::pair{sheet.max.y, -1}}) {
    out.push_back({{sheet.min.x, y}, 1, dy});
    out.push_back({{sheet.max.x, y}, -1, dy});
    for (const Rect& o : obstacles) {
      if (in_x(o.max.x)) out.push_back({{o.max.x, y}, 1, dy});
      if (in_x(o.min.x)) out.push_back({{o.min.x, y}, -1, dy});
    }
  }
  for (const auto& [x, dx] : {std::pair{sheet.min.x, 1}, std::pair{sheet.max.x, -1}}) {
    for (const Rect& o : obstacles) {
      if (in_y(o.max.y)) out.push_back({{x, o.max.y}, dx, 1});
      if (in_y(o.min.y)) out.push_back({{x, o.min.y}, dx, -1});
    }
  }
  return out;
}

std::vector<double> widths_in_range(std::span<const std::pair<double, double>> pairs, double min,
                                    double max) {
  std::vector<double> out;
  for (const auto& [w, h] : pairs) {
    if (min <= w && w < max) out.push_back(w);
  }
  return out;
}

namespace {

// The obstacles of one search round with an index over their boxes, so a
// fit reads only those that reach into its rectangle, in their list order
// (the order decides ties).
class OffcutObstacles {
 public:
  explicit OffcutObstacles(std::span<const Rect> obstacles) : obstacles_(obstacles) {
    std::vector<kernel::BoxEntry> entries(obstacles.size());
    for (std::size_t i = 0; i < obstacles.size(); ++i) {
      entries[i] = {obstacles[i], static_cast<std::uint32_t>(i)};
      if (!finite(obstacles[i])) unindexed_.push_back(static_cast<std::uint32_t>(i));
    }
    index_ = kernel::BoxIndex(entries);
    for (const Rect& o : obstacles)
      if (finite(o)) {
        by_min_x_.push_back(o);
        widest_ = std::max(widest_, o.max.x - o.min.x);
      }
    std::sort(by_min_x_.begin(), by_min_x_.end(), [](const Rect& a, const Rect& b) { return a.min.x < b.min.x; });
  }
  std::span<const Rect> all() const { return obstacles_; }
  // Every obstacle whose closed box meets `box`, in list order; the boxes
  // that are not finite numbers (skipped by the index) come too.
  void meeting(const Rect& box, std::vector<std::uint32_t>& out) const {
    out.clear();
    index_.query(box, out);
    out.insert(out.end(), unindexed_.begin(), unindexed_.end());
    std::sort(out.begin(), out.end());
  }
  // Whether an obstacle covers the anchor's corner of any rectangle laid
  // there (it starts at or before the anchor and reaches past it both ways):
  // no size fits there then.
  bool blocks(const OffcutAnchor& anchor, std::vector<std::uint32_t>& scratch) const {
    const P at = anchor.at;
    meeting({at, at}, scratch);
    for (const std::uint32_t i : scratch) {
      const Rect& o = obstacles_[i];
      const bool right = anchor.dir_x > 0, up = anchor.dir_y > 0;
      const double near_x = right ? o.min.x - at.x : at.x - o.max.x;
      const double far_x = right ? o.max.x - at.x : at.x - o.min.x;
      const double near_y = up ? o.min.y - at.y : at.y - o.max.y;
      const double far_y = up ? o.max.y - at.y : at.y - o.min.y;
      if (near_x <= 0 && near_y <= 0 && far_x > 0 && far_y > 0) return true;
    }
    return false;
  }

 private:
  static bool finite(const Rect& r) {
    return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
  }

 public:
  // False when no rectangle laid at the anchor with target (a, b) can fill
  // `floor` of it: the room to the sheet edges bounds the fill, and so does
  // every obstacle reaching into it (a rectangle passing it stops before
  // its near x or below its near y).
  bool may_reach(const Rect& sheet, const OffcutAnchor& anchor, double a, double b, double kerf,
                 double floor, bool* clear = nullptr) const {
    if (clear) *clear = false;
    const P at = anchor.at;
    const bool right = anchor.dir_x > 0, up = anchor.dir_y > 0;
    const double width = offcut_side(right ? sheet.max.x - at.x : at.x - sheet.min.x, a, kerf);
    const double height = offcut_side(up ? sheet.max.y - at.y : at.y - sheet.min.y, b, kerf);
    if (!(std::isfinite(width) && std::isfinite(height) && std::isfinite(at.x) && std::isfinite(at.y) && width > 0 &&
          height > 0 && a * b > 0) ||
        !unindexed_.empty())
      return true;
    const double ab = a * b;
    // Room for the rounding of a piece's sides as its corners give them.
    auto below = [&](double area) { return area / ab * (1.0 + 1e-9) + 1e-12 < floor; };
    if (below(width * height)) return false;
    // A plain walk over the obstacles that can reach the rectangle's x
    // range (by their left sides): it stops at the first one that settles
    // it, which the index's walk does not.
    const double x0 = right ? at.x : at.x - width, x1 = right ? at.x + width : at.x;
    const double slack = 1e-9 * (std::fabs(x0) + widest_) + 1e-9;  // the rounding of a side's width
    auto lo = std::lower_bound(by_min_x_.begin(), by_min_x_.end(), x0 - widest_ - slack,
                               [](const Rect& r, double v) { return r.min.x < v; });
    bool may = true, met = false;
    for (auto it = lo; it != by_min_x_.end() && it->min.x <= x1; ++it) {
      const Rect& o = *it;
      const double near_x = right ? o.min.x - at.x : at.x - o.max.x;
      const double far_x = right ? o.max.x - at.x : at.x - o.min.x;
      const double near_y = up ? o.min.y - at.y : at.y - o.max.y;
      const double far_y = up ? o.max.y - at.y : at.y - o.min.y;
      if (!(near_x < width && near_y < height && far_x > 0 && far_y > 0)) continue;
      met = true;
      const double cx = std::max(near_x, 0.0), cy = std::max(near_y, 0.0);
      if (below(std::max(cx * height, width * cy))) may = false;
      if (!may || clear) break;
    }
    if (clear) *clear = !met;
    return may;
  }

 private:
  std::span<const Rect> obstacles_;
  std::vector<Rect> by_min_x_;  // the finite ones, by left side
  double widest_ = 0.0;
  std::vector<std::uint32_t> unindexed_;
  kernel::BoxIndex index_;
};

// fit_rect_at_anchor over the obstacles that can matter: with an index, only
// those whose box meets the anchor's rectangle (each is tested as the plain
// scan tests it, so the others would have been passed over).
std::optional<Rect> offcut_fit(const Rect& sheet, const OffcutObstacles* indexed, std::span<const Rect> obstacles,
                               const OffcutAnchor& anchor, double w, double l, double min_w, double min_l,
                               double kerf, std::vector<std::uint32_t>& scratch, bool blocked = false,
                               std::optional<Rect>* region = nullptr) {
  const P at = anchor.at;
  const bool right = anchor.dir_x > 0;
  const bool up = anchor.dir_y > 0;
  const double room_x = right ? sheet.max.x - at.x : at.x - sheet.min.x;
  const double room_y = up ? sheet.max.y - at.y : at.y - sheet.min.y;
  const double width = offcut_side(room_x, w, kerf);
  const double height = offcut_side(room_y, l, kerf);
  if (min_w > width || min_l > height) return std::nullopt;

  // Blockers as the corner points nearest the anchor, in growth coordinates.
  std::vector<std::pair<double, double>> corners;
  auto read = [&](const Rect& o) {
    const double near_x = right ? o.min.x - at.x : at.x - o.max.x;
    const double far_x = right ? o.max.x - at.x : at.x - o.min.x;
    const double near_y = up ? o.min.y - at.y : at.y - o.max.y;
    const double far_y = up ? o.max.y - at.y : at.y - o.min.y;
    if (!(near_x < width && near_y < height && far_x > 0 && far_y > 0)) return true;
    if (near_x <= 0 && near_y <= 0) return false;
    corners.emplace_back(std::max(near_x, 0.0), std::max(near_y, 0.0));
    return true;
  };
  if (indexed && std::isfinite(width) && std::isfinite(height) && std::isfinite(at.x) && std::isfinite(at.y)) {
    const P far{at.x + (right ? width : -width), at.y + (up ? height : -height)};
    const Rect reach{{std::min(at.x, far.x), std::min(at.y, far.y)}, {std::max(at.x, far.x), std::max(at.y, far.y)}};
    if (region) *region = reach;
    // A blocker is met by the scan too when the rectangle has some size.
    if (blocked && width > 0 && height > 0) return std::nullopt;
    indexed->meeting(reach, scratch);
    for (const std::uint32_t i : scratch)
      if (!read(indexed->all()[i])) return std::nullopt;
  } else {
    for (const Rect& o : obstacles)
      if (!read(o)) return std::nullopt;
  }

  double best_w = width;
  double best_h = height;
  if (!corners.empty()) {
    std::vector<double> candidates = widths_in_range(corners, min_w, width);
    candidates.push_back(width);
    // The height left at width k is the least cy of the corners with cx < k:
    // corners by cx with running minima answer it by a binary search.
    std::vector<std::pair<double, double>> by_x;
    by_x.reserve(corners.size());
    for (const auto& c : corners)
      if (!std::isnan(c.first)) by_x.push_back(c);
    std::sort(by_x.begin(), by_x.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> lowest(by_x.size() + 1, height);
    for (std::size_t i = 0; i < by_x.size(); ++i) lowest[i + 1] = std::min(lowest[i], by_x[i].second);
    bool found = false;
    double best_area = 0.0;
    for (const double k : candidates) {
      const auto below = std::lower_bound(by_x.begin(), by_x.end(), k,
                                          [](const auto& c, double v) { return c.first < v; });
      const double h = lowest[static_cast<std::size_t>(below - by_x.begin())];
      if (h < min_l) continue;
      const double area = k * h;
      if (!found || area > best_area + area_tie) {
        found = true;
        best_area = area;
        best_w = k;
        best_h = h;
      }
    }
    if (!found) return std::nullopt;
  }
  const P far{at.x + (right ? best_w : -best_w), at.y + (up ? best_h : -best_h)};
  return Rect{{std::min(at.x, far.x), std::min(at.y, far.y)},
              {std::max(at.x, far.x), std::max(at.y, far.y)}};
}

}  // namespace

namespace {

// Fits kept from one round of the search to the next: a round adds one
// obstacle, which changes only the fits whose rectangle it reaches into.
class OffcutFits {
 public:
  struct Fit {
    std::optional<Rect> rect;
    Rect reach;
  };
  const Fit* find(const OffcutAnchor& anchor, double a, double b, double min_a, double min_b) const {
    auto it = fits_.find(key(anchor, a, b, min_a, min_b));
    return it == fits_.end() ? nullptr : &it->second;
  }
  void keep(const OffcutAnchor& anchor, double a, double b, double min_a, double min_b, Fit fit) {
    fits_.emplace(key(anchor, a, b, min_a, min_b), std::move(fit));
  }
  // Drops every fit whose closed rectangle meets the obstacle.
  void obstacle_added(const Rect& o) {
    std::erase_if(fits_, [&](const auto& entry) {
      const Rect& r = entry.second.reach;
      return !(o.max.x < r.min.x || o.min.x > r.max.x || o.max.y < r.min.y || o.min.y > r.max.y);
    });
  }

 private:
  using Key = std::array<std::uint64_t, 7>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = 1469598103934665603ull;
      for (std::uint64_t v : k) h = (h ^ v) * 1099511628211ull;
      return h;
    }
  };
  static Key key(const OffcutAnchor& anchor, double a, double b, double min_a, double min_b) {
    return {std::bit_cast<std::uint64_t>(anchor.at.x), std::bit_cast<std::uint64_t>(anchor.at.y),
            static_cast<std::uint64_t>(anchor.dir_x * 2 + anchor.dir_y + 3), std::bit_cast<std::uint64_t>(a),
            std::bit_cast<std::uint64_t>(b), std::bit_cast<std::uint64_t>(min_a), std::bit_cast<std::uint64_t>(min_b)};
  }
  std::unordered_map<Key, Fit, KeyHash> fits_;
};

// The best fit of one size over its orientations and every anchor; true when
// it replaced `best`.
bool offcut_try_size(const Rect& sheet, const OffcutObstacles& obstacles,
                     std::span<const OffcutAnchor> anchors, double w, double l, double share,
                     bool smallest_is_share, double smallest_side, double kerf,
                     std::optional<OffcutCandidate>& best, std::vector<std::int8_t>& blocked,
                     OffcutFits* fits = nullptr, double reached = -1.0) {
  std::array<std::pair<double, double>, 2> orientations{{{w, l}, {l, w}}};
  const std::size_t n = std::fabs(w - l) > square_tolerance_mm ? 2 : 1;
  bool replaced = false;
  std::vector<std::uint32_t> scratch;
  for (std::size_t o = 0; o < n; ++o) {
    const auto [a, b] = orientations[o];
    const double min_a = smallest_is_share ? share * a : smallest_side;
    const double min_b = smallest_is_share ? share * b : smallest_side;
    for (std::size_t k = 0; k < anchors.size(); ++k) {
      const OffcutAnchor& anchor = anchors[k];
      std::optional<Rect> r;
      if (const OffcutFits::Fit* kept = fits ? fits->find(anchor, a, b, min_a, min_b) : nullptr) {
        r = kept->rect;
      } else {
        // A piece that fills less than one the round is known to reach, by
        // more than the tie, never becomes the round's best.
        const double floor = std::max(best ? best->fill : -1.0, reached) - fill_tie;
        if (floor > 0 && !obstacles.may_reach(sheet, anchor, a, b, kerf, floor)) continue;
        if (blocked[k] < 0) blocked[k] = obstacles.blocks(anchor, scratch) ? 1 : 0;
        std::optional<Rect> reach;
        r = offcut_fit(sheet, &obstacles, obstacles.all(), anchor, a, b, min_a, min_b, kerf, scratch,
                       blocked[k] == 1, &reach);
        if (fits && reach) fits->keep(anchor, a, b, min_a, min_b, {r, *reach});
      }
      if (!r) continue;
      const double width = r->max.x - r->min.x;
      const double height = r->max.y - r->min.y;
      replaced |= offcut_keep_best(
          best, {*r, std::max(height, 0.0) * std::max(width, 0.0) / (a * b),
                 piece_cut_length(sheet, *r)});
    }
  }
  return replaced;
}

// A fill some piece of the round surely reaches: the largest among the fits
// kept from the last round and those with no obstacle in their rectangle;
// -1 when none is known.
double offcut_reached_fill(const Rect& sheet, const OffcutObstacles& obstacles, std::span<const OffcutAnchor> anchors,
                           std::span<const core::StockSize> sizes, double share, double kerf, OffcutFits& fits) {
  double reached = -1.0;
  std::vector<std::uint32_t> scratch;
  for (const core::StockSize& s : sizes) {
    if (!(s.w_mm > 0 && s.l_mm > 0)) continue;
    const std::array<std::pair<double, double>, 2> orientations{{{s.w_mm, s.l_mm}, {s.l_mm, s.w_mm}}};
    const std::size_t n = std::fabs(s.w_mm - s.l_mm) > square_tolerance_mm ? 2 : 1;
    for (std::size_t o = 0; o < n; ++o) {
      const auto [a, b] = orientations[o];
      for (const OffcutAnchor& anchor : anchors) {
        // A piece filling its whole size is as much as the floor needs.
        if (reached >= 1.0) return reached;
        std::optional<Rect> r;
        if (const OffcutFits::Fit* kept = fits.find(anchor, a, b, share * a, share * b)) {
          r = kept->rect;
        } else {
          bool clear = false;
          obstacles.may_reach(sheet, anchor, a, b, kerf, -1.0, &clear);
          if (!clear) continue;
          std::optional<Rect> reach;
          r = offcut_fit(sheet, &obstacles, obstacles.all(), anchor, a, b, share * a, share * b, kerf, scratch, false,
                         &reach);
          if (reach) fits.keep(anchor, a, b, share * a, share * b, {r, *reach});
        }
        if (!r) continue;
        const double width = r->max.x - r->min.x;
        const double height = r->max.y - r->min.y;
        reached = std::max(reached, std::max(height, 0.0) * std::max(width, 0.0) / (a * b));
      }
    }
  }
  return reached;
}

}  // namespace

std::optional<Rect> fit_rect_at_anchor(const Rect& sheet, std::span<const Rect> obstacles,
                                       const OffcutAnchor& anchor, double w, double l,
                                       double min_w, double min_l, double kerf) {
  std::vector<std::uint32_t> scratch;
  return offcut_fit(sheet, nullptr, obstacles, anchor, w, l, min_w, min_l, kerf, scratch);
}

double piece_cut_length(const Rect& sheet, const Rect& piece) {
  const double w = piece.max.x - piece.min.x;
  const double h = piece.max.y - piece.min.y;
  double len = 0.0;
  if (std::fabs(piece.min.y - sheet.min.y) > edge_tolerance_mm) len += w;
  if (std::fabs(piece.max.y - sheet.max.y) > edge_tolerance_mm) len += w;
  if (std::fabs(piece.min.x - sheet.min.x) > edge_tolerance_mm) len += h;
  if (std::fabs(piece.max.x - sheet.max.x) > edge_tolerance_mm) len += h;
  return len;
}

std::vector<OffcutPiece> search_offcuts(const Rect& sheet, std::span<const Rect> cut_boxes,
                                        std::span<const core::StockSize> sizes,
                                        double smallest_share, double clearance, double kerf) {
  std::vector<Rect> obstacles = offcut_grown_all(cut_boxes, clearance);
  std::vector<OffcutPiece> out;
  OffcutFits fits;
  while (out.size() < max_offcuts) {
    const std::vector<OffcutAnchor> anchors = offcut_anchors(sheet, obstacles);
    const OffcutObstacles indexed(obstacles);
    std::vector<std::int8_t> blocked(anchors.size(), -1);
    const double reached = offcut_reached_fill(sheet, indexed, anchors, sizes, smallest_share, kerf, fits);
    std::optional<OffcutCandidate> best;
    const core::StockSize* best_size = nullptr;
    for (const core::StockSize& s : sizes) {
      if (!(s.w_mm > 0 && s.l_mm > 0)) continue;
      if (offcut_try_size(sheet, indexed, anchors, s.w_mm, s.l_mm, smallest_share, true, 0.0,
                          kerf, best, blocked, &fits, reached)) {
        best_size = &s;
      }
    }
    if (!best) break;
    out.push_back({best_size->name, best->rect});
    obstacles.push_back(grown_rect(best->rect, clearance));
    fits.obstacle_added(obstacles.back());
  }
  return out;
}

std::optional<Rect> search_rest_piece(const Rect& sheet, std::span<const Rect> obstacles,
                                      double clearance, double kerf, double smallest_side) {
  const double w = sheet.max.x - sheet.min.x;
  const double l = sheet.max.y - sheet.min.y;
  if (!(w > 0 && l > 0)) return std::nullopt;
  const std::vector<Rect> grown = offcut_grown_all(obstacles, clearance);
  const std::vector<OffcutAnchor> anchors = offcut_anchors(sheet, grown);
  std::optional<OffcutCandidate> best;
  std::vector<std::int8_t> blocked(anchors.size(), -1);
  offcut_try_size(sheet, OffcutObstacles(grown), anchors, w, l, 0.0, false, smallest_side, kerf, best, blocked);
  if (!best) return std::nullopt;
  return best->rect;
}

std::vector<std::vector<P>> remnant_cut_path(const Rect& sheet, const Rect& piece,
                                             double cut_width) {
  // Sides 0 bottom, 1 right, 2 top, 3 left; side k runs from corner k to k + 1.
  const std::array<bool, 4> need{std::fabs(piece.min.y - sheet.min.y) > edge_tolerance_mm,
                                 std::fabs(piece.max.x - sheet.max.x) > edge_tolerance_mm,
                                 std::fabs(piece.max.y - sheet.max.y) > edge_tolerance_mm,
                                 std::fabs(piece.min.x - sheet.min.x) > edge_tolerance_mm};
  const auto count = std::count(need.begin(), need.end(), true);
  if (count == 0 || count == 4) return {};
  const double h = cut_width / 2;
  const auto clamp_in = [&](P p) {
    return P{std::clamp(p.x, sheet.min.x, sheet.max.x), std::clamp(p.y, sheet.min.y, sheet.max.y)};
  };
  const std::array<P, 4> corner{clamp_in({piece.min.x - h, piece.min.y - h}),
                                clamp_in({piece.max.x + h, piece.min.y - h}),
                                clamp_in({piece.max.x + h, piece.max.y + h}),
                                clamp_in({piece.min.x - h, piece.max.y + h})};
  // The first needed side in the order bottom, right, top, left; its run
  // starts after the nearest side before it that needs no cut.
  std::size_t first = 0;
  while (!need[first]) ++first;
  std::size_t start = first;
  while (need[(start + 3) % 4]) start = (start + 3) % 4;
  std::vector<std::vector<P>> out;
  for (std::size_t step = 0; step < 4;) {
    const std::size_t side = (start + step) % 4;
    if (!need[side]) {
      ++step;
      continue;
    }
    std::vector<P> path{corner[side]};
    while (step < 4 && need[(start + step) % 4]) {
      path.push_back(corner[(start + step + 1) % 4]);
      ++step;
    }
    out.push_back(std::move(path));
  }
  return out;
}

namespace {

// Where the head stands after the last step that has a position.
P offcut_head_position(std::span<const ToolpathOp> ops, P fallback) {
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if (const auto* r = std::get_if<Rapid>(&*it)) return r->to;
    if (const auto* p = std::get_if<Pierce>(&*it)) return p->at;
    if (const auto* c = std::get_if<Cut>(&*it)) return seg_to(c->seg);
    if (const auto* c = std::get_if<Ramp>(&*it)) return seg_to(c->seg);
    if (const auto* c = std::get_if<TiltCut>(&*it)) return seg_to(c->seg);
    if (const auto* m = std::get_if<MarkOn>(&*it)) return m->at;
  }
  return fallback;
}

}  // namespace

void append_offcut_cuts(SheetPlan& plan, std::span<const OffcutPiece> pieces, const Rect& sheet,
                        const CutSettings& settings, std::span<const kernel::Pline> cut_parts) {
  std::vector<ToolpathOp> added;
  const P start = offcut_head_position(plan.toolpath.ops, sheet.min);
  P head = start;
  const double width = settings.cut_width_mm;
  std::vector<std::pair<P, const std::string*>> pierced_for;  // each trim cut's pierce, by its offcut
  for (const OffcutPiece& piece : pieces) {
    added.emplace_back(Comment{fmt::format("Offcut for {}", piece.name)});
    std::vector<std::vector<P>> paths = remnant_cut_path(sheet, piece.rect, width);
    while (!paths.empty()) {
      std::size_t best = 0;
      bool reverse = false;
      double best_d = 0.0;
      for (std::size_t i = 0; i < paths.size(); ++i) {
        for (const bool last_end : {false, true}) {
          const double d = distance(head, last_end ? paths[i].back() : paths[i].front());
          if ((i == 0 && !last_end) || d < best_d) {
            best = i;
            reverse = last_end;
            best_d = d;
          }
        }
      }
      std::vector<P> path = std::move(paths[best]);
      paths[best] = std::move(paths.back());
      paths.pop_back();
      if (path.size() < 2) continue;
      if (reverse) std::reverse(path.begin(), path.end());
      const double first_len = distance(path[0], path[1]);
      const P dir = unit_or_zero(path[1] - path[0]);
      const P pierce = path[0] + dir * std::min(width, first_len / 2);
      added.emplace_back(Rapid{pierce});
      pierced_for.emplace_back(pierce, &piece.name);
      added.emplace_back(Pierce{pierce, PierceSource{base::Uuid{}, no_part_contour_id}});
      for (std::size_t k = 1; k < path.size(); ++k) {
        added.emplace_back(Cut{Line{path[k]}, settings.feed_mm_min, CutKind::Profile});
      }
      added.emplace_back(TorchOff{});
      head = path.back();
    }
  }
  // Every part is cut free before the trim cuts start; a router's rapids
  // run above the stock.
  if (settings.process != core::Process::Mill && !cut_parts.empty()) {
    std::vector<FreedAt> freed(cut_parts.size());
    std::vector<const kernel::Pline*> outlines(cut_parts.size());
    for (std::size_t c = 0; c < cut_parts.size(); ++c) {
      freed[c] = {0, c};
      outlines[c] = &cut_parts[c];
    }
    // A rapid still left crossing is warned of as the sheet's are, by the
    // offcut it heads for.
    std::vector<std::string> said;
    for (const LeftCrossing& left : route_rapids_around_cut_parts(added, start, freed, outlines, travel_clearance(width))) {
      const auto it = std::find_if(pierced_for.begin(), pierced_for.end(), [&](const auto& p) { return p.first == left.to; });
      if (it == pierced_for.end()) continue;
      const std::vector<std::string> unnamed(left.crossed.size());
      std::string message = crossing_warning(unnamed, settings.lead_out.has_value(), *it->second);
      if (std::find(said.begin(), said.end(), message) != said.end()) continue;
      said.push_back(message);
      plan.issues.push_back(geometry::Issue{geometry::Severity::Warning, geometry::IssueCode::EarlyDrop,
                                            std::move(message), std::nullopt, std::nullopt, 0.5 * (left.from + left.to)});
    }
  }
  if (settings.corner_slowdown) added = apply_corner_slowdown(added, *settings.corner_slowdown, width);
  std::vector<ToolpathOp>& ops = plan.toolpath.ops;
  ops.insert(ops.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  const double pierce_s = pierce_seconds(settings);
  plan.toolpath.stats = toolpath_stats(ops, sheet.min, pierce_s, settings.rapid_mm_min);
  plan.op_seconds = step_seconds(ops, pierce_s, settings.rapid_mm_min, sheet.min);
}

}  // namespace torvane::cam
