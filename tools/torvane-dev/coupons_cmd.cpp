// torvane-dev coupons: the kerf and bevel coupons' rings, flattened to points
// within 0.001 mm of their arcs, so that an external check can judge their
// senses, areas and sizes.
// Output: {"coupons": [{"name", "area_mm2", "outer": [[x, y], ...],
//          "holes": [[[x, y], ...], ...]}, ...]}.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "setup/coupons.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;

json coupons_ring(const torvane::kernel::Pline& pl) {
  json ring = json::array();
  for (const auto& p : torvane::kernel::pline_points_within(pl, 0.001)) ring.push_back({p.x, p.y});
  return ring;
}

json coupons_part(const torvane::geometry::Part& part) {
  json holes = json::array();
  for (const auto& h : part.holes) holes.push_back(coupons_ring(h.pline));
  return {{"name", part.name}, {"area_mm2", part.area_mm2}, {"outer", coupons_ring(part.outer.pline)},
          {"holes", holes}};
}

int coupons_command(torvane::dev::Args args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: torvane-dev coupons\n");
    return 2;
  }
  const json out{{"coupons",
                  {coupons_part(torvane::setup::make_kerf_coupon(torvane::base::Uuid{})),
                   coupons_part(torvane::setup::make_bevel_coupon(torvane::base::Uuid{}, 6.0, 30.0))}}};
  const std::string text = out.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

TORVANE_DEV_COMMAND("coupons", "coupons: the calibration coupons' flattened rings as JSON", coupons_command);
