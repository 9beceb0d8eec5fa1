// torvane-dev nest-ring-point: classifies query points against closed point
// rings with the nester's ring test, for the exact-arithmetic check.
//   in:  {"rings": [[[x, y], ...], ...], "queries": [[ring, x, y], ...]}
//   out: [code, ...]  (0 on the ring, 1 inside, 2 outside)
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/pline.hpp"
#include "nest/problem/ring_point.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using torvane::kernel::P;

int nest_ring_point_command(torvane::dev::Args args) {
  std::string text;
  if (!torvane::dev::read_input(args.empty() ? "-" : args[0], text)) return 1;
  try {
    const json in = json::parse(text);
    std::vector<std::vector<P>> rings;
    for (const json& r : in.at("rings")) {
      std::vector<P> ring;
      for (const json& p : r) ring.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
      rings.push_back(std::move(ring));
    }
    std::string out = "[";
    bool first = true;
    for (const json& q : in.at("queries")) {
      const int code = torvane::nest::point_position_in_ring(q.at(1).get<double>(), q.at(2).get<double>(),
                                                             rings.at(q.at(0).get<std::size_t>()));
      out += first ? "" : ",";
      out += std::to_string(code);
      first = false;
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nest-ring-point: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("nest-ring-point", "nest-ring-point [FILE|-]: ring positions (0 on, 1 in, 2 out) as JSON",
                    nest_ring_point_command);
