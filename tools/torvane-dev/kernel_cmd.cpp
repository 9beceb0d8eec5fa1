// torvane-dev kernel: runs the plane geometry kernel on JSON input so the
// external checks can judge its answers with tools of their own.
//   kernel oracle    polygons with arcs -> areas, flattened rings, point tests,
//                    union and difference of pairs
//   kernel orient2d  [[ax, ay, bx, by, cx, cy], ...] -> orientation signs
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kernel/overlay.hpp"
#include "kernel/pline.hpp"
#include "kernel/predicates.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane::kernel;
using nlohmann::json;

// Appends to the caller's buffer, as write_polygons does, so one document grows in a single
// string. The coordinates come out flat rather than as pairs: the points (1,2) and (3,4) give
// [1,2,3,4], and an empty ring gives [].
void write_ring(std::string& out, const std::vector<P>& ring) {
  out += '[';
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (i > 0) out += ',';
    fmt::format_to(std::back_inserter(out), "{},{}", ring[i].x, ring[i].y);
  }
  out += ']';
}

// Writes each polygon as an object with its outer ring and a holes array. The array is present
// even when empty, so a reader need not test for the key.
void write_polygons(std::string& out, const std::vector<Polygon>& polys) {
  out += '[';
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"outer\":";
    write_ring(out, polys[i].outer);
    out += ",\"holes\":[";
    for (std::size_t h = 0; h < polys[i].holes.size(); ++h) {
      if (h > 0) out += ',';
      write_ring(out, polys[i].holes[h]);
    }
    out += "]}";
  }
  out += ']';
}

// Adds up the areas one polygon at a time; an empty list gives 0.
double total_area(const std::vector<Polygon>& polys) {
  double a = 0.0;
  for (const Polygon& p : polys) a += polygon_area(p);
  return a;
}

// Input: {"polygons": [[[x, y, bulge], ...], ...], "fine": [index, ...],
// "fine_tolerance", "coarse_tolerance", "queries": [[index, x, y], ...],
// "pairs": [[i, j], ...], "rings_for_pairs": n}.
int run_oracle(const json& in) {
  // Every index in fine, queries and pairs refers to this list, so it keeps the input order.
  std::vector<Pline> plines;
  for (const json& poly : in.at("polygons")) {
    std::vector<PlineVertex> vs;
    for (const json& v : poly) vs.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
    plines.push_back(pline_from_vertices(vs, true));
  }
  const double fine_tol = in.at("fine_tolerance").get<double>();
  const double coarse_tol = in.at("coarse_tolerance").get<double>();
  std::vector<Ring> coarse;
  coarse.reserve(plines.size());
  // Flattened once by index, so the rings printed as coarse_rings are the very ones the pairs are
  // computed from.
  for (const Pline& pl : plines) coarse.push_back(pline_points_within(pl, coarse_tol));

  std::string out = "{\"areas\":[";
  for (std::size_t i = 0; i < plines.size(); ++i) {
    // The area is signed and taken from the contour with its arcs, not from a flattened ring.
    fmt::format_to(std::back_inserter(out), "{}{}", i > 0 ? "," : "", pline_signed_area(plines[i]));
  }
  out += "],\"fine_rings\":[";
  bool first = true;
  for (const json& idx : in.at("fine")) {
    if (!first) out += ',';
    first = false;
    write_ring(out, pline_points_within(plines.at(idx.get<std::size_t>()), fine_tol));
  }
  out += "],\"coarse_rings\":[";
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    if (i > 0) out += ',';
    write_ring(out, coarse[i]);
  }
  out += "],\"contains\":[";
  // The fine loop may have left this false; without the reset the first answer would get a leading
  // comma.
  first = true;
  for (const json& q : in.at("queries")) {
    const Pline& pl = plines.at(q.at(0).get<std::size_t>());
    const bool inside = pline_contains_point(pl, {q.at(1).get<double>(), q.at(2).get<double>()});
    out += first ? "" : ",";
    out += inside ? "true" : "false";
    first = false;
  }
  // The only optional key: when it is absent, pairs report areas alone.
  const std::size_t rings_for = in.value("rings_for_pairs", std::size_t{0});
  out += "],\"pairs\":[";
  std::size_t k = 0;
  for (const json& pair : in.at("pairs")) {
    // Each operand is one coarse ring without holes. Order matters for the difference: the pair
    // [2,5] gives ring 2 minus ring 5.
    const std::vector<Polygon> a{{coarse.at(pair.at(0).get<std::size_t>()), {}}};
    const std::vector<Polygon> b{{coarse.at(pair.at(1).get<std::size_t>()), {}}};
    const std::vector<Polygon> both{a[0], b[0]};
    const auto u = overlay_union(both);
    const auto d = overlay_difference(a, b);
    fmt::format_to(std::back_inserter(out), "{}{{\"union_area\":{},\"difference_area\":{}", k > 0 ? "," : "",
                   total_area(u), total_area(d));
    // Limits the bulky ring output to the leading pairs: with rings_for_pairs 2 and three pairs, k
    // = 0 and 1 carry rings and k = 2 only its areas.
    if (k < rings_for) {
      out += ",\"union\":";
      write_polygons(out, u);
      out += ",\"difference\":";
      write_polygons(out, d);
    }
    out += '}';
    ++k;
  }
  out += "]}\n";
  // Written only once complete, so an exception from a missing key or a bad index leaves stdout
  // empty.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Each entry holds the points a, b and c as six numbers. A shorter entry makes at() throw, and an
// empty input prints [].
int run_orient(const json& in) {
  std::string out = "[";
  bool first = true;
  for (const json& t : in) {
    const int s = orient2d_sign({t.at(0).get<double>(), t.at(1).get<double>()},
                                {t.at(2).get<double>(), t.at(3).get<double>()},
                                {t.at(4).get<double>(), t.at(5).get<double>()});
    fmt::format_to(std::back_inserter(out), "{}{}", first ? "" : ",", s);
    first = false;
  }
  out += "]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Returns 2 for a wrong subcommand and 1 for input that cannot be read, parsed or used. Without a
// file argument it reads standard input.
int kernel_command(torvane::dev::Args args) {
  if (args.empty() || (args[0] != "oracle" && args[0] != "orient2d")) {
    std::fprintf(stderr, "kernel: expected oracle or orient2d\n");
    return 2;
  }
  std::string text;
  if (!torvane::dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    const json in = json::parse(text);
    return args[0] == "oracle" ? run_oracle(in) : run_orient(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kernel: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("kernel", "kernel oracle|orient2d [FILE|-]: geometry kernel answers as JSON",
                    kernel_command);
