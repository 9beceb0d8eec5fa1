// The nester on the ESICUP strip-packing instances: an instance read into a
// nesting input (one part per item, its quantity in copies, the strip as the
// usable area filled from x = 0) and the arranged layout written back as
// JSON with its used length and density. Shared by the nesting benchmark and
// torvane-dev nest-esicup, so the layouts the two judge never differ.
//
// The instances come in units of their own, some a few dozen wide, while the
// nester's fixed allowances are millimetres: each instance is scaled by a
// power of two that makes its strip 1000 to 2000 mm wide, as a shop's sheet
// is, and the layout is scaled back (exactly, a power of two) so that it
// reads in the instance's units. Density does not depend on the scale.
//
// For an instance whose items allow turns that no nester choice gives (the
// half-turn sets {0, 180}), the optimizer alone with each item's exact
// orientation list is the second figure: the same scale, the same layout
// form.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/uuid.hpp"
#include "geometry/part.hpp"
#include "geometry/place.hpp"
#include "kernel/pline.hpp"
#include "collision/item.hpp"
#include "collision/problem.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::bench {

struct NestEsicupItem {
  std::string id;
  std::uint64_t quantity = 0;
  std::vector<double> orientations;  // degrees
  std::vector<kernel::P> points;     // as published, either way round
  double area = 0.0;                 // of one copy, positive
};

struct NestEsicupInstance {
  std::string name;
  double strip_width = 0.0;   // the fixed side: the strip's y extent
  double board_length = 0.0;  // the nominal x extent of the board
  std::vector<NestEsicupItem> items;
  double item_area = 0.0;  // sum of quantity x area
  double scale = 1.0;      // millimetres per instance unit, a power of two
};

// The power of two that takes a strip of this width into [1000, 2000) mm.
inline double nest_esicup_scale(double strip_width) {
  double s = 1.0;
  while (strip_width * s < 1000.0) s *= 2.0;
  while (strip_width * s >= 2000.0) s /= 2.0;
  return s;
}

// Shoelace area of a closed ring, positive counter-clockwise.
inline double nest_esicup_signed_area(const std::vector<kernel::P>& pts) {
  double twice = 0.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const kernel::P& a = pts[i];
    const kernel::P& b = pts[(i + 1) % pts.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2.0;
}

// The instance in `path`; none with the reason in `error` when the file is
// unreadable or not of the form (an item needs 3 points, a quantity and an
// orientation list that holds 0, since the nester can always lay it as drawn).
inline std::optional<NestEsicupInstance> read_nest_esicup(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return std::nullopt;
  }
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = path + " is not JSON";
    return std::nullopt;
  }
  try {
    NestEsicupInstance out;
    out.name = j.value("name", path);
    out.strip_width = j.at("strip_width").get<double>();
    out.board_length = j.at("board_length").get<double>();
    if (!(out.strip_width > 0) || !(out.board_length > 0)) {
      error = path + ": strip_width and board_length must be positive";
      return std::nullopt;
    }
    for (const auto& it : j.at("items")) {
      NestEsicupItem item;
      item.id = it.at("id").get<std::string>();
      item.quantity = it.at("quantity").get<std::uint64_t>();
      item.orientations = it.at("orientations").get<std::vector<double>>();
      for (const auto& p : it.at("points")) item.points.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
      item.area = std::abs(nest_esicup_signed_area(item.points));
      const bool has_zero = std::any_of(item.orientations.begin(), item.orientations.end(),
                                        [](double a) { return std::abs(std::remainder(a, 360.0)) < 1e-3; });
      if (item.points.size() < 3 || !(item.area > 0) || !has_zero) {
        error = path + ": item " + item.id + " needs 3 points, an area and the orientation 0";
        return std::nullopt;
      }
      out.item_area += double(item.quantity) * item.area;
      out.items.push_back(std::move(item));
    }
    out.scale = nest_esicup_scale(out.strip_width);
    return out;
  } catch (const nlohmann::json::exception& e) {
    error = path + ": " + e.what();
    return std::nullopt;
  }
}

// Quarter turns only when every item allows all four; otherwise as drawn
// (the nester has no half-turn-only option, and quarter turns would break a
// {0, 180} item's rules).
inline nest::Turns nest_esicup_turns(const NestEsicupInstance& inst) {
  for (const NestEsicupItem& item : inst.items) {
    std::vector<double> a;
    for (double d : item.orientations) a.push_back(std::fmod(std::fmod(d, 360.0) + 360.0, 360.0));
    for (double q : {0.0, 90.0, 180.0, 270.0})
      if (std::none_of(a.begin(), a.end(), [q](double d) { return std::abs(d - q) < 1e-3; }))
        return nest::Turns::as_drawn;
  }
  return nest::Turns::turns_90;
}

// The item index of every copy, in the order of the input's items.
inline std::vector<std::size_t> nest_esicup_copy_items(const NestEsicupInstance& inst) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < inst.items.size(); ++k) out.insert(out.end(), inst.items[k].quantity, k);
  return out;
}

// The item's points in millimetres.
inline std::vector<kernel::P> nest_esicup_scaled_points(const NestEsicupInstance& inst, const NestEsicupItem& item) {
  std::vector<kernel::P> out;
  out.reserve(item.points.size());
  for (const kernel::P& p : item.points) out.push_back({p.x * inst.scale, p.y * inst.scale});
  return out;
}

// Ids come from indices (part k: k, copy j: 2^64 + j), so every run of one
// commit gets the same input. Sizes in millimetres (the instance's scale).
inline nest::NestInput nest_esicup_input(const NestEsicupInstance& inst, std::chrono::nanoseconds seconds) {
  nest::NestInput in;
  in.usable = {{0, 0}, {inst.board_length * inst.scale, inst.strip_width * inst.scale}};
  in.seconds = seconds;
  in.spacing = 0;
  in.lead_reach = 0;
  in.max_sheets = 1;
  in.fill_holes = false;
  in.gather = nest::Gather::left;
  in.turns = nest_esicup_turns(inst);
  std::vector<std::shared_ptr<const geometry::Part>> parts;
  for (std::size_t k = 0; k < inst.items.size(); ++k) {
    kernel::Pline outer = kernel::pline_from_points(nest_esicup_scaled_points(inst, inst.items[k]), true);
    if (kernel::pline_signed_area(outer) < 0) kernel::pline_invert(outer);
    parts.push_back(std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
        base::uuid_from_value(k), inst.items[k].id, {}, {0, std::move(outer), geometry::ContourRole::Outer}, {}, {})));
  }
  const std::vector<std::size_t> copy_items = nest_esicup_copy_items(inst);
  for (std::size_t j = 0; j < copy_items.size(); ++j)
    in.items.push_back({parts[copy_items[j]], {}, base::uuid_from_value((static_cast<unsigned __int128>(1) << 64) + j),
                        false});
  return in;
}

struct NestEsicupLayout {
  double used_length = 0.0;       // the largest x of a placed copy's outline
  std::optional<double> density;  // none when a copy is unplaced
  std::uint64_t unplaced = 0;
  nlohmann::json json;
};

// The layout's JSON: the instance's figures and its copies.
inline nlohmann::json nest_esicup_json(const NestEsicupInstance& inst, const NestEsicupLayout& out, bool stopped,
                                       nlohmann::json copies) {
  return {{"name", inst.name},
          {"strip_width", inst.strip_width},
          {"board_length", inst.board_length},
          {"scale", inst.scale},
          {"used_length", out.used_length},
          {"density", out.density ? nlohmann::json(*out.density) : nlohmann::json()},
          {"unplaced", out.unplaced},
          {"stopped", stopped},
          {"copies", std::move(copies)}};
}

// The layout of an outcome of nest_esicup_input(inst): per copy its item id,
// bbox centre, turn and state, with the figures above, in the instance's
// units.
inline NestEsicupLayout nest_esicup_layout(const NestEsicupInstance& inst, const nest::NestInput& in,
                                           const nest::NestOutcome& outcome) {
  NestEsicupLayout out;
  const std::vector<std::size_t> copy_items = nest_esicup_copy_items(inst);
  nlohmann::json copies = nlohmann::json::array();
  for (std::size_t j = 0; j < copy_items.size(); ++j) {
    const std::optional<geometry::Placement> placed =
        j < outcome.placements.size() ? outcome.placements[j].placed : std::nullopt;
    nlohmann::json c{{"id", inst.items[copy_items[j]].id}};
    if (placed) {
      out.used_length = std::max(
          out.used_length, geometry::placed_outline_extents(*placed, *in.items[j].part).second.x / inst.scale);
      c["x_mm"] = placed->x_mm / inst.scale;
      c["y_mm"] = placed->y_mm / inst.scale;
      c["rotation_deg"] = placed->rotation_deg;
      c["mirrored"] = placed->mirrored;
      c["state"] = "placed";
    } else {
      ++out.unplaced;
      c["x_mm"] = c["y_mm"] = c["rotation_deg"] = nullptr;
      c["state"] = "unplaced";
    }
    copies.push_back(std::move(c));
  }
  if (out.unplaced == 0 && out.used_length > 0) out.density = inst.item_area / (inst.strip_width * out.used_length);
  out.json = nest_esicup_json(inst, out, outcome.stopped, std::move(copies));
  return out;
}

// Whether the nester's turn choice loses some item's allowed turns: then the
// optimizer alone, with the exact lists, is reported too.
inline bool nest_esicup_turns_inexact(const NestEsicupInstance& inst) {
  if (nest_esicup_turns(inst) == nest::Turns::turns_90) return false;
  for (const NestEsicupItem& item : inst.items)
    for (double d : item.orientations)
      if (std::abs(std::remainder(d, 360.0)) >= 1e-3) return true;
  return false;
}

// The optimizer's items: one per instance item (id = its index), in
// millimetres, with the item's own orientation list.
inline std::vector<collision::ItemInput> nest_esicup_optimizer_items(const NestEsicupInstance& inst) {
  std::vector<collision::ItemInput> out;
  for (std::size_t k = 0; k < inst.items.size(); ++k) {
    const NestEsicupItem& item = inst.items[k];
    collision::ItemInput in;
    in.id = k;
    in.demand = item.quantity;
    std::vector<collision::Point> pts;
    for (const kernel::P& p : nest_esicup_scaled_points(inst, item))
      pts.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    in.shape.value = collision::ShapeInput::Outline{std::move(pts)};
    std::vector<float> turns;
    for (double d : item.orientations) turns.push_back(static_cast<float>(d));
    in.rotations.value = collision::RotationInput::Discrete{std::move(turns)};
    out.push_back(std::move(in));
  }
  return out;
}

// The optimizer's layout (of nest_esicup_optimizer_items) in the same form:
// each placed item's bbox centre of its published points, carried through
// the engine's centring and the placement, and its turn snapped to the
// item's nearest allowed orientation; copies in the order of the items.
inline NestEsicupLayout nest_esicup_optimizer_layout(const NestEsicupInstance& inst,
                                                     const collision::SPSolution* solution, bool stopped) {
  NestEsicupLayout out;
  std::vector<std::vector<nlohmann::json>> by_item(inst.items.size());
  if (solution) {
    for (const auto entry : solution->layout_snapshot.placed_items) {
      const collision::PlacedItem& placed = entry.value;
      const std::size_t k = placed.item->external_id;
      if (k >= inst.items.size()) continue;
      const NestEsicupItem& item = inst.items[k];
      const double theta = double(placed.d_transf.rotation) * 57.29577951308232;
      double turn = item.orientations.front();
      for (double d : item.orientations)
        if (std::abs(std::remainder(theta - d, 360.0)) < std::abs(std::remainder(theta - turn, 360.0))) turn = d;
      const double r = turn * 0.017453292519943295;
      const double co = std::abs(std::remainder(turn, 90.0)) < 1e-9 ? std::round(std::cos(r)) : std::cos(r);
      const double si = std::abs(std::remainder(turn, 90.0)) < 1e-9 ? std::round(std::sin(r)) : std::sin(r);
      const auto [px, py] = placed.item->original_shape->pre_transformation.translation;
      double x0 = item.points.front().x, x1 = x0, y0 = item.points.front().y, y1 = y0;
      for (const kernel::P& p : item.points) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      // The bbox centre in millimetres, centred as the engine centred the shape.
      const double cx = (x0 + x1) / 2.0 * inst.scale + double(px);
      const double cy = (y0 + y1) / 2.0 * inst.scale + double(py);
      const double wx = (double(placed.d_transf.translation.first) + co * cx - si * cy) / inst.scale;
      const double wy = (double(placed.d_transf.translation.second) + si * cx + co * cy) / inst.scale;
      const double hx = (x1 - x0) / 2.0, hy = (y1 - y0) / 2.0;
      for (const kernel::P& p : item.points) {
        const double dx = p.x - (x0 + hx), dy = p.y - (y0 + hy);
        out.used_length = std::max(out.used_length, wx + co * dx - si * dy);
      }
      by_item[k].push_back({{"id", item.id},
                            {"x_mm", wx},
                            {"y_mm", wy},
                            {"rotation_deg", turn},
                            {"mirrored", false},
                            {"state", "placed"}});
    }
  }
  nlohmann::json copies = nlohmann::json::array();
  for (std::size_t k = 0; k < inst.items.size(); ++k)
    for (std::uint64_t j = 0; j < inst.items[k].quantity; ++j) {
      if (j < by_item[k].size()) {
        copies.push_back(by_item[k][j]);
      } else {
        ++out.unplaced;
        copies.push_back({{"id", inst.items[k].id},
                          {"x_mm", nullptr},
                          {"y_mm", nullptr},
                          {"rotation_deg", nullptr},
                          {"state", "unplaced"}});
      }
    }
  if (out.unplaced == 0 && out.used_length > 0) out.density = inst.item_area / (inst.strip_width * out.used_length);
  out.json = nest_esicup_json(inst, out, stopped, std::move(copies));
  return out;
}

}  // namespace torvane::bench
