// torvane-dev collision-shapes FILE: builds a simple polygon from each outline
// in FILE ({"polygons": [[[x, y], ...], ...]}) and prints what the shape
// modification steps make of it in both directions (simplification, closing
// of concavities, offset), for the external checks.
// torvane-dev collision-shapes --prepare FILE: the whole preparation of an
// item's collision shape instead (offset 0.5, simplification 0.001, closing
// 0.01 0.01, the second simplification), with the least processor time of
// three runs in seconds.
// torvane-dev collision-shapes --offset FILE: the growing offset by 0.5 as the
// preparation makes it (narrow pockets filled first) beside the offset of the
// whole outline as given, for judging that the two agree.
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collision/concavities.hpp"
#include "collision/original_shape.hpp"
#include "collision/shape_modification.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

using collision::ModificationMode;
using collision::Point;
using collision::SimplePolygon;

nlohmann::json points_json(const SimplePolygon& p) {
  nlohmann::json pts = nlohmann::json::array();
  for (const Point& q : p.points) pts.push_back({q.x, q.y});
  return pts;
}

// One modification to try on a polygon. The mode here is only printed; the function in run names
// its own mode, so the two must be changed together.
struct Step {
  const char* name;
  ModificationMode mode;
  std::function<collision::Result<SimplePolygon>(const SimplePolygon&)> run;
};

// The table is built on the first call and shared afterwards. The name alone doesn't identify an
// entry, since "simplify 0.05" and "close 0.05 0.05" stand for both Grow and Shrink; a reader of
// the output needs step and mode together.
const std::vector<Step>& steps() {
  static const std::vector<Step> all{
      {"simplify 0.001", ModificationMode::Grow,
       [](const SimplePolygon& p) { return collision::simplify_polygon(p, ModificationMode::Grow, 0.001f); }},
      {"simplify 0.05", ModificationMode::Grow,
       [](const SimplePolygon& p) { return collision::simplify_polygon(p, ModificationMode::Grow, 0.05f); }},
      {"simplify 0.05", ModificationMode::Shrink,
       [](const SimplePolygon& p) { return collision::simplify_polygon(p, ModificationMode::Shrink, 0.05f); }},
      {"close 0.01 0.01", ModificationMode::Grow,
       [](const SimplePolygon& p) { return collision::close_concavities(p, ModificationMode::Grow, 0.01f, 0.01f); }},
      {"close 0.05 0.05", ModificationMode::Grow,
       [](const SimplePolygon& p) { return collision::close_concavities(p, ModificationMode::Grow, 0.05f, 0.05f); }},
      {"close 0.05 0.05", ModificationMode::Shrink,
       [](const SimplePolygon& p) { return collision::close_concavities(p, ModificationMode::Shrink, 0.05f, 0.05f); }},
      {"offset 0.5", ModificationMode::Grow,
       [](const SimplePolygon& p) { return collision::offset_polygon(p, ModificationMode::Grow, 0.5f); }},
      {"offset 0.2", ModificationMode::Shrink,
       [](const SimplePolygon& p) { return collision::offset_polygon(p, ModificationMode::Shrink, 0.2f); }},
  };
  return all;
}

// Processor time of the whole process, summed over its threads, so time spent waiting isn't
// counted. Only the difference of two readings is used; 2 s and 500000000 ns read as 2.5.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the preparation four times on the same input: once untimed, which also gives the result
// variable its first value, then three times timed. The seconds are reported even when the
// preparation fails, beside the error.
nlohmann::json prepared(const SimplePolygon& p) {
  collision::ShapeModificationConfig m;
  m.max_area_change = 0.001f;
  m.offset_distance = 0.5f;
  m.concavity_closing = std::pair{0.01f, 0.01f};
  const collision::OriginalShape original{p, collision::DTransformation{}, m, ModificationMode::Grow};
  double best = 0.0;
  collision::Result<SimplePolygon> made = collision::modified_collision_shape(original);
  for (int run = 0; run < 3; ++run) {
    const double t0 = cpu_seconds();
    made = collision::modified_collision_shape(original);
    const double t = cpu_seconds() - t0;
    // The first run must always replace the initial 0.0, since no measured time would be less than
    // it. Times of 0.012, 0.010 and 0.011 leave 0.010.
    if (run == 0 || t < best) best = t;
  }
  nlohmann::json r{{"step", "prepare"}, {"mode", "Grow"}, {"seconds", best}};
  if (made) r["points"] = points_json(*made);
  else r["error"] = made.error().message;
  return r;
}

// Both offsets start from the same polygon with the same distance and mode, so a difference
// between the two entries comes from the filling alone. Either may fail by itself, and the other
// is still reported.
nlohmann::json offsets(const SimplePolygon& p) {
  nlohmann::json results = nlohmann::json::array();
  const std::pair<const char*, collision::Result<SimplePolygon>> made[] = {
      {"offset 0.5", collision::offset_polygon(p, ModificationMode::Grow, 0.5f)},
      {"offset 0.5 unfilled", collision::inner::offset_polygon_unfilled(p, ModificationMode::Grow, 0.5f)},
  };
  for (const auto& [name, shape] : made) {
    nlohmann::json r{{"step", name}, {"mode", "Grow"}};
    if (shape) r["points"] = points_json(*shape);
    else r["error"] = shape.error().message;
    results.push_back(std::move(r));
  }
  return results;
}

int collision_shapes(Args args) {
  // The emptiness test comes first because indexing an empty span is undefined.
  const bool prepare = !args.empty() && args[0] == "--prepare";
  const bool offset = !args.empty() && args[0] == "--offset";
  // An option counts only as the first argument, and just one is removed. With "--prepare --offset
  // FILE" two arguments remain, and with "--prepare" alone none, so both end in the usage message.
  if (prepare || offset) args = args.subspan(1);
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev collision-shapes [--prepare | --offset] FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 1;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  // Parsing without exceptions gives a discarded value for bad JSON, which is caught here together
  // with a missing or wrongly typed member.
  if (doc.is_discarded() || !doc.contains("polygons") || !doc["polygons"].is_array()) {
    std::cerr << "torvane-dev: expected {\"polygons\": [...]}\n";
    return 1;
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& poly : doc["polygons"]) {
    std::vector<Point> pts;
    for (const auto& xy : poly) pts.push_back({xy.at(0).get<float>(), xy.at(1).get<float>()});
    auto p = collision::new_simple_polygon(std::move(pts));
    if (!p) {
      // An outline that can't become a polygon gets an entry with only an error, without input or
      // results, and keeps its place so that the indices match the input's.
      out.push_back({{"error", p.error().message}});
      continue;
    }
    if (offset) {
      // The input shown is the constructed polygon's points, which are what the modifications
      // received, rather than the numbers read from the file.
      out.push_back({{"input", points_json(*p)}, {"results", offsets(*p)}});
      continue;
    }
    nlohmann::json results = nlohmann::json::array();
    // The single result is still wrapped in an array, so all three forms of the command give
    // entries of the same layout.
    if (prepare) {
      results.push_back(prepared(*p));
      out.push_back({{"input", points_json(*p)}, {"results", std::move(results)}});
      continue;
    }
    // Each step works on the unmodified polygon, not on the result of the step before it, and a
    // failed step records its error without stopping the rest.
    for (const Step& s : steps()) {
      nlohmann::json r{{"step", s.name}, {"mode", s.mode == ModificationMode::Grow ? "Grow" : "Shrink"}};
      auto made = s.run(*p);
      if (made) r["points"] = points_json(*made);
      else r["error"] = made.error().message;
      results.push_back(std::move(r));
    }
    out.push_back({{"input", points_json(*p)}, {"results", std::move(results)}});
  }
  std::cout << out.dump() << "\n";
  return 0;
}

TORVANE_DEV_COMMAND("collision-shapes", "collision-shapes [--prepare | --offset] FILE", collision_shapes);

}  // namespace
}  // namespace torvane::dev
