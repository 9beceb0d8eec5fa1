// torvane-dev nest-lattice FILE: lattices of footprints for the check against
// shapely. Each footprint (line/arc vertices about its reference point) is
// flattened outward within 0.05 mm and prepared with its turns; each motif
// is laid out with rows along x and along y.
//   in:  [{"footprint": [[x, y, bulge], ...], "turns": [deg, ...], "gather": 0..5,
//          "motifs": [[[orientation, dx, dy], ...], ...]}, ...]
//   out: [{"ring": [[x, y], ...], "angles": [deg, ...],
//          "lattices": [null | {"motif": [[o, dx, dy], ...], "a": [x, y], "b": [x, y],
//                               "area_per_copy": v, "anchor": k}, ...]}, ...]
// The lattices come motif by motif, rows along x before rows along y. With
// "paired": true the item also answers "candidates": every lattice the
// candidate search collects for all its orientations, rows along x, thorough.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kernel/overlay.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/patterns/lattice.hpp"
#include "nest/patterns/lattice_candidates.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

void lattice_cmd_lattice(std::string& out, const std::optional<nest::Lattice>& l) {
  if (!l) {
    out += "null";
    return;
  }
  out += "{\"motif\":[";
  for (std::size_t k = 0; k < l->motif.size(); ++k) {
    fmt::format_to(std::back_inserter(out), "{}[{},{},{}]", k ? "," : "", l->motif[k].orientation,
                   l->motif[k].offset.x, l->motif[k].offset.y);
  }
  fmt::format_to(std::back_inserter(out), "],\"a\":[{},{}],\"b\":[{},{}],\"area_per_copy\":{},\"anchor\":{}}}", l->a.x,
                 l->a.y, l->b.x, l->b.y, l->area_per_copy, l->anchor);
}

int nest_lattice_command(dev::Args args) {
  std::string text;
  if (!dev::read_input(args.empty() ? "-" : args[0], text)) return 1;
  try {
    const json in = json::parse(text);
    std::string out = "[";
    for (std::size_t c = 0; c < in.size(); ++c) {
      const json& item = in[c];
      std::vector<kernel::PlineVertex> vs;
      for (const json& v : item.at("footprint")) {
        vs.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
      }
      const nest::Ring ring = nest::flatten_arcs_outward(kernel::pline_from_vertices(vs, true), 0.05);
      const auto turns = item.at("turns").get<std::vector<double>>();
      std::vector<nest::NestPart> parts{
          nest::prepare_nest_part(ring, turns, std::abs(kernel::ring_signed_area(ring)))};
      const nest::NestProblem problem =
          nest::new_nest_problem({{0, 0}, {3000, 1500}}, static_cast<nest::Gather>(item.at("gather").get<int>()), 1,
                                 std::move(parts), {0}, {});
      out += c ? ",{\"ring\":[" : "{\"ring\":[";
      for (std::size_t i = 0; i < ring.size(); ++i) {
        fmt::format_to(std::back_inserter(out), "{}[{},{}]", i ? "," : "", ring[i].x, ring[i].y);
      }
      out += "],\"angles\":[";
      const auto& orientations = problem.parts[0].orientations;
      for (std::size_t i = 0; i < orientations.size(); ++i) {
        fmt::format_to(std::back_inserter(out), "{}{}", i ? "," : "", orientations[i].angle_deg);
      }
      out += "],\"lattices\":[";
      bool first = true;
      for (const json& m : item.at("motifs")) {
        std::vector<nest::MotifCopy> motif;
        for (const json& copy : m) {
          motif.push_back({copy.at(0).get<std::uint64_t>(), {copy.at(1).get<double>(), copy.at(2).get<double>()}});
        }
        for (const bool along_x : {true, false}) {
          out += first ? "" : ",";
          first = false;
          lattice_cmd_lattice(out, nest::lattice_layout(problem, 0, motif, along_x, true));
        }
      }
      out += "]";
      if (item.value("paired", false)) {
        std::vector<std::uint64_t> all(orientations.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        const bool along_x[1] = {true};
        std::vector<nest::Lattice> found;
        nest::collect_lattice_candidates(problem, 0, all, along_x, true, {}, found);
        out += ",\"candidates\":[";
        for (std::size_t i = 0; i < found.size(); ++i) {
          if (i) out += ',';
          lattice_cmd_lattice(out, found[i]);
        }
        out += "]";
      }
      out += "}";
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nest-lattice: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("nest-lattice", "nest-lattice [FILE|-]: lattices of footprints as JSON", nest_lattice_command);
