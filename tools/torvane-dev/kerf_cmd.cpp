// torvane-dev kerf: the kerf loops that cam's offset_for_cut makes of the
// contours it is handed, so that an external check can judge them with
// shapely.
//   kerf loops [FILE|-]
// Input: {"cases": [{"contour": [[x, y, bulge], ...], "hole": bool, "w": cut width}]};
// every contour is closed and offset by w / 2.
// Output: {"cases": [{"outcome": "Loops" | "Vanished" | "Failed", "reason": text,
// "loops": [{"vertices": [[x, y, bulge], ...], "samples": B, "dense": B}]}]}:
// samples every 0.05 mm along each loop, dense points every 0.01 mm (both ends
// of every segment included). B is x, y, x, y, ... as base64 of the doubles'
// bytes in the machine's order: the dense points run to millions of numbers,
// which as decimal text cost both sides more than the judging.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cam/offset/kerf.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/walks.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using namespace torvane;

std::string kerf_base64(const std::vector<double>& values) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes(values.size() * sizeof(double), '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

std::string kerf_points(const kernel::Pline& loop, double step) {
  std::vector<double> out;
  const std::vector<cam::Seg> segs = cam::pline_to_segs(loop);
  if (segs.empty()) return kerf_base64(out);
  const cam::MeasuredPath m = cam::measure_path(segs, kernel::vertex_point(loop.vertices[0]));
  for (std::size_t k = 0; k < m.segs.size(); ++k)
    for (const kernel::P& p : cam::sample_segment(m.starts[k], m.segs[k], step)) {
      out.push_back(p.x);
      out.push_back(p.y);
    }
  return kerf_base64(out);
}

json kerf_case(const json& c) {
  std::vector<kernel::PlineVertex> vs;
  for (const json& v : c.at("contour"))
    vs.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
  const kernel::Pline contour = kernel::pline_from_vertices(vs, true);
  const cam::ContourOffset off =
      cam::offset_for_cut(contour, c.at("hole").get<bool>(), c.at("w").get<double>() / 2.0);
  json loops = json::array();
  for (const kernel::Pline& l : off.loops) {
    json verts = json::array();
    for (const kernel::PlineVertex& v : l.vertices) verts.push_back({v.x, v.y, v.bulge});
    loops.push_back({{"vertices", verts}, {"samples", kerf_points(l, 0.05)}, {"dense", kerf_points(l, 0.01)}});
  }
  const char* outcome = off.outcome == cam::OffsetOutcome::Loops      ? "Loops"
                        : off.outcome == cam::OffsetOutcome::Vanished ? "Vanished"
                                                                      : "Failed";
  return {{"outcome", outcome}, {"reason", std::string(off.reason)}, {"loops", loops}};
}

int kerf_loops(const json& in) {
  const json& given = in.at("cases");
  if (!given.is_array()) throw std::invalid_argument("cases is not an array");
  std::vector<json> done(given.size());
  dev::for_each_case(given.size(), [&](std::size_t i) { done[i] = kerf_case(given[i]); });
  json cases = json::array();
  for (json& c : done) cases.push_back(std::move(c));
  const std::string text = json{{"cases", cases}}.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int kerf_command(dev::Args args) {
  if (args.empty() || args[0] != "loops") {
    std::fprintf(stderr, "kerf: expected loops\n");
    return 2;
  }
  std::string text;
  if (!dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return kerf_loops(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kerf: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("kerf", "kerf loops [FILE|-]: cam's kerf loops of contours as JSON", kerf_command);
