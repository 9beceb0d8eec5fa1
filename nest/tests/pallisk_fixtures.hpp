// Shared fixtures of the optimizer adapter tests: parts, copies, and strip
// layouts built on the collision engine from the adapter's own item records,
// with each placed item given by its part index, turn and centroid position.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "collision/instance.hpp"
#include "collision/problem.hpp"
#include "geometry/part.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest::testing {

inline std::shared_ptr<const geometry::Part> pallisk_rect_part(unsigned id, double w, double h, double x0 = 0,
                                                               double y0 = 0) {
  const std::vector<kernel::P> pts{{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "r", {}, {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer}, {},
      {}));
}

inline NestItem pallisk_copy(std::shared_ptr<const geometry::Part> part, unsigned id, bool block = false) {
  return {std::move(part), {}, base::uuid_from_value(500 + id), block};
}

// One placed item of a strip layout.
struct StripItemAt {
  std::uint64_t part_index = 0;  // the record id
  double turn_deg = 0.0;         // in the strip
  double x = 0.0;                // where the item's centroid lies
  double y = 0.0;
};

// The layout of the records in a strip of the given height: the items
// placed where asked (no collision test).
inline std::shared_ptr<const collision::SPSolution> strip_layout(std::span<const collision::ItemInput> records,
                                                                 double strip_height,
                                                                 std::span<const StripItemAt> at) {
  collision::SPInstanceInput in;
  in.name = "t";
  in.items.assign(records.begin(), records.end());
  in.strip_height = static_cast<float>(strip_height);
  const collision::SPInstance inst = collision::build_sp_instance(collision::optimizer_import_config(), in).value();
  collision::SPProblem problem = collision::new_sp_problem(inst).value();
  collision::change_strip_width(problem, 1e5f).value();
  for (const StripItemAt& a : at) {
    std::uint64_t idx = 0;
    while (idx < records.size() && records[idx].id != a.part_index) ++idx;
    const collision::DTransformation d{false, static_cast<float>(a.turn_deg * std::numbers::pi / 180.0),
                                       {static_cast<float>(a.x), static_cast<float>(a.y)}};
    const auto placed = collision::place_item_in_problem(problem, {idx, d});
    if (!placed) {
      ADD_FAILURE() << "placing part " << a.part_index << ": " << placed.error().message;
      return nullptr;
    }
  }
  return collision::save_problem_solution(problem);
}

}  // namespace torvane::nest::testing
