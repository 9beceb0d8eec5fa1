// The JSON layer on a job-like document of about 5 MB (parts with contours of
// bulge vertices, copies with placements): reading from text and from a
// parsed value, writing indented, compact and as a parsed value, in MB/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace {
namespace json = torvane::base::json;
using torvane::base::Uuid;

enum class Role : std::uint8_t { Outer, Hole };
// The names stand in the enumerators' order, Outer at 0 and Hole at 1; keep the two in step when
// adding a role. The unnamed parameter only selects the overload by type.
constexpr std::array<std::string_view, 2> enum_names(Role) { return {"Outer", "Hole"}; }

struct Contour {
  std::uint32_t id = 0;
  bool closed = true;
  std::vector<std::vector<double>> vertices;  // [x, y, bulge]
  Role role = Role::Outer;
};
// One field list per type serves reading and writing alike, so a field added to the struct but not
// here stays out of the document in both directions.
template <class V>
void fields(V& v, Contour& c) {
  v.record("Contour", json::skip_unknown);
  v("id", c.id);
  v("closed", c.closed);
  v("vertices", c.vertices);
  v("role", c.role);
}

struct Part {
  Uuid id;
  std::string name;
  std::vector<Contour> contours;
  double area_mm2 = 0;
  std::optional<double> depth_mm;
};
template <class V>
void fields(V& v, Part& p) {
  v.record("Part", json::skip_unknown);
  v("id", p.id);
  v("name", p.name);
  v("contours", p.contours);
  v("area_mm2", p.area_mm2);
  // job() leaves the depth unset in every part, so the benchmarks meet this field only at its
  // default.
  v("depth_mm", p.depth_mm, json::omit_default);
}

struct Placement {
  double x_mm = 0, y_mm = 0, rotation_deg = 0;
  bool mirrored = false;
  std::uint32_t sheet = 0;
};
template <class V>
void fields(V& v, Placement& p) {
  v.record("Placement", json::skip_unknown);
  v("x_mm", p.x_mm);
  v("y_mm", p.y_mm);
  v("rotation_deg", p.rotation_deg);
  v("mirrored", p.mirrored);
  v("sheet", p.sheet, json::defaulted);
}

struct Instance {
  Uuid id, part_id;
  std::optional<Placement> placed;
};
template <class V>
void fields(V& v, Instance& i) {
  v.record("Instance", json::skip_unknown);
  v("id", i.id);
  v("part_id", i.part_id);
  v("placed", i.placed);
}

struct Job {
  std::uint32_t schema = 3;
  std::string name;
  std::vector<Part> parts;
  std::vector<Instance> instances;
};
// The outermost record is described with refuse_unknown, the nested ones with skip_unknown, so
// both modes are part of the measured work.
template <class V>
void fields(V& v, Job& j) {
  v.record("JobFile", json::refuse_unknown);
  v("schema", j.schema);
  v("name", j.name);
  v("parts", j.parts);
  v("instances", j.instances);
}

// Writes n big-endian into bytes 8 to 15: 1,000,000 is 0x0F4240, so bytes 13, 14 and 15 become
// 0x0F, 0x42 and 0x40. Byte 6 lies outside that range, so setting it afterwards doesn't disturb n.
Uuid id_of(std::uint64_t n) {
  Uuid u;
  for (int i = 0; i < 8; ++i) u.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  u.bytes[6] = 0x40;
  return u;
}

// Built on the first call and shared by all benchmarks as a constant, so they all measure the same
// document.
const Job& job() {
  static const Job j = [] {
    Job job;
    job.name = "Bracket run \xE2\x80\x94 6 mm";
    std::uint64_t seed = 7;
    auto next = [&] {
      // A linear congruential step that relies on unsigned wraparound at 64 bits. Shifting by 11
      // leaves 53 bits, which a double holds exactly, and dividing by 2 to the 53rd gives a value
      // from 0 up to but not including 1.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    while (true) {
      Part p;
      p.id = id_of(job.parts.size() + 1);
      p.name = "part-" + std::to_string(job.parts.size());
      for (std::uint32_t c = 0; c < 4; ++c) {
        Contour k;
        k.id = c;
        k.role = c ? Role::Hole : Role::Outer;
        // Every fifth vertex has a bulge, from -0.5 up to 0.5, so 8 of 40 segments are arcs.
        // Braces evaluate left to right, which keeps the sequence of draws, and thus the document,
        // the same on each run.
        for (int v = 0; v < 40; ++v) k.vertices.push_back({next() * 1200, next() * 600, v % 5 ? 0.0 : next() - 0.5});
        p.contours.push_back(std::move(k));
      }
      p.area_mm2 = next() * 1e5;
      job.parts.push_back(std::move(p));
      // Copies take ids from 1,000,000 up, away from the parts, which count from 1. The part id is
      // read from the stored part because p has been moved from.
      for (int c = 0; c < 3; ++c)
        job.instances.push_back(Instance{id_of(1'000'000 + job.instances.size()), job.parts.back().id,
                                         Placement{next() * 3000, next() * 1500, 90.0 * c, c == 2, 0}});
      // Every part (with its copies) has about the same size: 5 MB of indented text.
      static std::size_t per_part = 0;
      // Measured once, with one part and its three copies in the document; writing the whole job
      // after each part would make the setup quadratic. At 20,000 bytes per part, for example, the
      // loop would stop at 251 parts.
      if (per_part == 0) per_part = json::write_text(job, json::Style::indented)->size();
      if (job.parts.size() * per_part > 5'000'000) break;
    }
    return job;
  }();
  return j;
}

const std::string& text() {
  static const std::string t = *json::write_text(job(), json::Style::indented);
  return t;
}

void BM_read_text(benchmark::State& state) {
  // Builds the document before the loop, so the first timed pass doesn't pay for it.
  text();
  for (auto _ : state) benchmark::DoNotOptimize(json::read_text<Job>(text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_read_text)->Unit(benchmark::kMillisecond);

// The value road as a migrated document takes it: parse, then read the record.
void BM_read_value_road(benchmark::State& state) {
  // The value is parsed anew in each iteration, so parsing and freeing it are part of the time.
  // Compare with the next benchmark, which parses once, to see what the parse costs.
  for (auto _ : state) {
    auto v = json::parse_text(text());
    benchmark::DoNotOptimize(json::read_value<Job>(*v));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_read_value_road)->Unit(benchmark::kMillisecond);

void BM_read_parsed_value(benchmark::State& state) {
  static const nlohmann::json v = *json::parse_text(text());
  for (auto _ : state) benchmark::DoNotOptimize(json::read_value<Job>(v));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_read_parsed_value)->Unit(benchmark::kMillisecond);

void BM_write_indented(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::write_text(job(), json::Style::indented));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_write_indented)->Unit(benchmark::kMillisecond);

void BM_write_compact(benchmark::State& state) {
  // Compact text is shorter than the indented text the other benchmarks count, so its own size is
  // needed for a true rate. At equal MB/s the compact form therefore takes less time per document.
  const std::size_t size = json::write_text(job(), json::Style::compact)->size();
  for (auto _ : state) benchmark::DoNotOptimize(json::write_text(job(), json::Style::compact));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_write_compact)->Unit(benchmark::kMillisecond);

// The value road of writing, rendered as indented text (bytes of that text).
void BM_write_value_road(benchmark::State& state) {
  for (auto _ : state) {
    auto v = json::write_value(job());
    benchmark::DoNotOptimize(json::value_text(*v, json::Style::indented));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_write_value_road)->Unit(benchmark::kMillisecond);

}  // namespace
