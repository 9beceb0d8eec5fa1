// torvane-dev curve: flattens splines and ellipses given as JSON so the
// external checks can compare the pieces with the true curves.
//   input  {"splines": [{"degree", "knots", "points": [[x, y], ...], "weights"}],
//           "ellipses": [{"centre": [x, y], "major": [x, y], "minor": [x, y],
//                         "start", "sweep"}], "tolerance"}
//   output {"splines": [[[x, y, bulge], ...] or "ErrorName"], "ellipses": [...]}
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "geometry/curve.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane::geometry;
using torvane::kernel::P;
using torvane::kernel::PlineVertex;
using nlohmann::json;

// These names go into the output in place of a spline's vertices, so the checks can match on them.
// The switch has no default, which lets a compiler warn about an enumerator without a case; the
// final return serves only values outside those listed.
const char* error_name(SplineError e) {
  switch (e) {
    case SplineError::ZeroDegree: return "ZeroDegree";
    case SplineError::DegreeTooHigh: return "DegreeTooHigh";
    case SplineError::KnotCount: return "KnotCount";
    case SplineError::BadKnots: return "BadKnots";
    case SplineError::BadWeights: return "BadWeights";
    case SplineError::BadControlPoint: return "BadControlPoint";
  }
  return "?";
}

P point_of(const json& j) { return {j.at(0).get<double>(), j.at(1).get<double>()}; }

json vertices_json(const std::vector<PlineVertex>& v) {
  json out = json::array();
  for (const PlineVertex& x : v) out.push_back({x.x, x.y, x.bulge});
  return out;
}

// Without an argument it reads standard input. Bad JSON, a missing member or a wrong type throws
// and ends in the one handler below, with exit code 1.
int curve_command(torvane::dev::Args args) {
  std::string text;
  if (!torvane::dev::read_input(args.empty() ? "-" : args[0], text)) return 1;
  try {
    const json in = json::parse(text);
    // One tolerance holds for all the curves of a run.
    const double tolerance = in.value("tolerance", 0.01);
    json out{{"splines", json::array()}, {"ellipses", json::array()}};
    for (const json& s : in.value("splines", json::array())) {
      std::vector<P> points;
      for (const json& p : s.at("points")) points.push_back(point_of(p));
      const auto knots = s.at("knots").get<std::vector<double>>();
      // Weights may be left out, and an empty list is then handed on; degree, knots and points are
      // required.
      const auto weights = s.value("weights", std::vector<double>{});
      const auto v = flatten_spline(s.at("degree").get<unsigned>(), knots, points, weights, tolerance);
      // A refused spline leaves a string where its vertex array would be, so positions still match
      // the input and the remaining curves are still flattened.
      out["splines"].push_back(v ? vertices_json(*v) : json(error_name(v.error())));
    }
    for (const json& e : in.value("ellipses", json::array())) {
      // Flattening an ellipse returns its vertices directly, so this list has no error names.
      out["ellipses"].push_back(vertices_json(
          flatten_ellipse(point_of(e.at("centre")), point_of(e.at("major")), point_of(e.at("minor")),
                          e.at("start").get<double>(), e.at("sweep").get<double>(), tolerance)));
    }
    // Output starts only once every curve is done, so an exception on a later curve leaves nothing
    // partial on stdout.
    const std::string dumped = out.dump();
    std::fwrite(dumped.data(), 1, dumped.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "curve: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("curve", "curve [FILE|-]: flattened splines and ellipses as JSON", curve_command);
