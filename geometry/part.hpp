// The part model: parts (an outline with its holes, marks, open lines, milled
// features, edge bevels and issues), their copies on a sheet and where they lie,
// with the constructor that fixes a part's box and area, and small walks over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/issue.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// The length unit a drawing declares, spelled as stored.
enum class Units { in, ft, yd, mil, uin, mm, cm, dm, m, um };

// The drawing file a part came from.
struct PartSource {
  std::string file_name;
  std::string sha256;                   // digest of the drawing file, as text
  std::optional<Units> units_detected;  // none when the drawing declared none

  friend bool operator==(const PartSource&, const PartSource&) = default;
};

enum class ContourRole {
  Outer,  // the outline of a part
  Hole,   // a hole inside the outline
};

// One closed loop of a part. Ids are unique within the part; edge bevels and
// start points refer to a contour by its id.
struct Contour {
  std::uint32_t id = 0;
  kernel::Pline pline;
  ContourRole role = ContourRole::Outer;

  friend bool operator==(const Contour&, const Contour&) = default;
};

// A line that is marked, not cut.
struct Mark {
  kernel::Pline pline;

  friend bool operator==(const Mark&, const Mark&) = default;
};

// An open line of the drawing that belongs to the part without closing.
struct OpenLine {
  kernel::Pline pline;
  kernel::P at;  // where the line is reported to the user

  friend bool operator==(const OpenLine&, const OpenLine&) = default;
};

enum class FeatureKind {
  Pocket,   // milled out to a depth, around its islands
  Drill,    // a drilled hole
  Engrave,  // a line engraved along the outline
};

// A milled pocket, drill hole or engraving of a part.
struct Feature {
  FeatureKind kind = FeatureKind::Pocket;
  std::string layer;              // the drawing layer it came from
  std::optional<double> depth_mm; // none when the feature gives none
  kernel::Pline outline;
  std::vector<Contour> islands;   // islands left standing inside a pocket

  friend bool operator==(const Feature&, const Feature&) = default;
};

// The shape of a beveled side: angles in degrees from the vertical, lengths in mm.
struct Bevel {
  struct V {
    double angle_deg = 0.0;
    friend bool operator==(const V&, const V&) = default;
  };
  struct A {
    double angle_deg = 0.0;
    friend bool operator==(const A&, const A&) = default;
  };
  struct YTop {
    double angle_deg = 0.0;
    double land_mm = 0.0;
    friend bool operator==(const YTop&, const YTop&) = default;
  };
  struct YBottom {
    double angle_deg = 0.0;
    double land_mm = 0.0;
    friend bool operator==(const YBottom&, const YBottom&) = default;
  };
  struct X {
    double top_deg = 0.0;
    double bottom_deg = 0.0;
    std::optional<double> top_depth_mm;
    std::optional<double> bottom_depth_mm;
    friend bool operator==(const X&, const X&) = default;
  };
  struct K {
    double top_deg = 0.0;
    double bottom_deg = 0.0;
    double land_mm = 0.0;
    std::optional<double> top_depth_mm;
    std::optional<double> bottom_depth_mm;
    friend bool operator==(const K&, const K&) = default;
  };

  // The initializer keeps Bevel (and EdgeBevel, Part) default-constructible:
  // inside this class the nested shapes do not yet count as such, so the
  // variant's own default constructor is deleted.
  std::variant<V, A, YTop, YBottom, X, K> shape = V{};

  friend bool operator==(const Bevel&, const Bevel&) = default;
};

// A beveled side: one segment of a contour (segment i runs from vertex i to
// vertex i + 1, the last index being the closing segment) or, without a
// segment, every side of that contour that has no entry of its own.
struct EdgeBevel {
  std::uint32_t contour = 0;               // id of a contour of the same part
  std::optional<std::uint32_t> segment;    // none: the whole contour
  Bevel bevel;

  friend bool operator==(const EdgeBevel&, const EdgeBevel&) = default;
};

// One closed outline with its holes and what the drawing and the user added.
// Invariants (kept by new_part_with_issues): bbox is the extents of the
// outline (all zeros below two vertices), area_mm2 is the outline's area less
// the holes', and every issue names this part's id.
struct Part {
  base::Uuid id;
  std::string name;
  PartSource source;
  Contour outer;               // role Outer
  std::vector<Contour> holes;  // role Hole, in stored order
  kernel::Rect bbox;
  double area_mm2 = 0.0;
  std::vector<Issue> issues;
  std::vector<Mark> marks;
  std::vector<OpenLine> open_lines;
  std::vector<Feature> features;
  std::vector<EdgeBevel> bevels;

  friend bool operator==(const Part&, const Part&) = default;
};

// Where a copy lies on the sheet, about the centre of its part's bbox.
struct Placement {
  double x_mm = 0.0;
  double y_mm = 0.0;
  double rotation_deg = 0.0;  // counter-clockwise about the reference point
  bool mirrored = false;      // across the vertical through the reference point, before turning
  std::uint32_t sheet = 0;    // index of the sheet in a layout of several

  friend bool operator==(const Placement&, const Placement&) = default;
};

// One copy of a part in a job.
struct Instance {
  base::Uuid id;
  base::Uuid part_id;
  std::optional<Placement> placed;  // none while it is not on a sheet
  bool locked = false;
  bool mirrored = false;

  friend bool operator==(const Instance&, const Instance&) = default;
};

// The stock sheet of a job.
struct Sheet {
  double w_mm = 0.0;
  double l_mm = 0.0;
  std::optional<std::string> label;
  // Outlines already cut out of this sheet, each flat x0, y0, x1, y1, ...
  std::vector<std::vector<double>> cut;

  friend bool operator==(const Sheet&, const Sheet&) = default;
};

// Builds a part from its contours: bbox from the outline's extents (arcs
// included; all zeros below two vertices), area_mm2 = |outline area| less the
// sum of |hole area|, every issue's part_id set to id; marks, open lines,
// features and bevels empty. Never fails.
Part new_part_with_issues(base::Uuid id, std::string name, PartSource source, Contour outer,
                          std::vector<Contour> holes, std::vector<Issue> issues);

// A walk over loop i = 0 .. count-1 of an owner, each given by `at(owner, i)`
// as a reference into the owner. Plain iterators rather than std::views, which
// clang 14 (the fuzz build) cannot compile over libstdc++ 12.
template <class Owner, class Item, const Item& (*at)(const Owner&, std::size_t)>
class LoopWalk {
 public:
  class iterator {
   public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using reference = const Item&;
    iterator() = default;
    iterator(const Owner* owner, std::size_t i) : owner_(owner), i_(i) {}
    const Item& operator*() const { return at(*owner_, i_); }
    const Item* operator->() const { return &at(*owner_, i_); }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

   private:
    const Owner* owner_ = nullptr;
    std::size_t i_ = 0;
  };

  LoopWalk(const Owner& owner, std::size_t count) : owner_(&owner), count_(count) {}
  iterator begin() const { return {owner_, 0}; }
  iterator end() const { return {owner_, count_}; }
  std::size_t size() const { return count_; }

 private:
  const Owner* owner_;
  std::size_t count_;
};

inline const Contour& part_contour_at(const Part& part, std::size_t i) {
  return i == 0 ? part.outer : part.holes[i - 1];
}
inline const kernel::Pline& feature_loop_at(const Feature& feature, std::size_t i) {
  return i == 0 ? feature.outline : feature.islands[i - 1].pline;
}

// The part's contours in order: the outline, then each hole in stored order.
inline auto part_contours_iter(const Part& part) {
  return LoopWalk<Part, Contour, part_contour_at>(part, part.holes.size() + 1);
}

// The feature's loops in order: the outline, then each island's polyline.
inline auto feature_loops_iter(const Feature& feature) {
  return LoopWalk<Feature, kernel::Pline, feature_loop_at>(feature, feature.islands.size() + 1);
}

// True when no issue of the part is an OpenContour, whatever its severity.
bool part_is_placeable(const Part& part);

// The bevel of one side of contour `contour`: an entry for that very segment
// wins over one for the whole contour, whatever their order; among equal
// entries the first wins. Without a segment only a whole-contour entry counts.
std::optional<Bevel> bevel_for_segment(const Part& part, std::uint32_t contour,
                                       std::optional<std::uint32_t> segment);

}  // namespace torvane::geometry
