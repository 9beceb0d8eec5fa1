// The SVG reader on a drawing of 1,000 parts written the way Inkscape saves
// one: a layer group with its label, every part a path in relative commands
// with Bézier corners and an elliptical arc, a circular hole as an arc path
// and a mounting slot as a rounded rect, styles in the style attribute.
// Figures: bytes per second and paths per second.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "io/import_records.hpp"
#include "io/svg_read.hpp"

namespace {

constexpr int parts = 1000;
constexpr int paths_per_part = 3;

std::string drawing() {
  std::string s =
      R"~(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg width="1200mm" height="1000mm" viewBox="0 0 1200 1000" version="1.1" id="svg5"
   inkscape:version="1.2.2 (b0a8486541, 2022-12-01)" sodipodi:docname="parts.svg"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns="http://www.w3.org/2000/svg" xmlns:svg="http://www.w3.org/2000/svg">
  <sodipodi:namedview id="namedview7" pagecolor="#ffffff" inkscape:document-units="mm" />
  <defs id="defs2" />
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1">
)~";
  for (int i = 0; i < parts; ++i) {
    const double x = 5.0 + (i % 40) * 30.0, y = 5.0 + (i / 40) * 40.0;
    s += fmt::format(
        R"~(    <path style="fill:#000000;fill-opacity:1;stroke:none;stroke-width:0.264583" d="m {:.4f},{:.4f} h 18.5 c 2.1,0 3.5,1.4 3.5,3.5 v 12.25 a 6.25,4.5 0 0 1 -6.25,4.5 H {:.4f} c -2.2,0 -4,-1.8 -4,-4 v -12.5 c 0,-2.1 1.2,-3.75 3.25,-3.75 z" id="path{}" />
    <path style="fill:#ffffff;stroke:#000000;stroke-width:0.2" id="hole{}" sodipodi:type="arc" sodipodi:cx="{:.4f}" sodipodi:cy="{:.4f}" sodipodi:rx="2.5" sodipodi:ry="2.5" d="m {:.4f},{:.4f} a 2.5,2.5 0 0 1 -2.5,2.5 2.5,2.5 0 0 1 -2.5,-2.5 2.5,2.5 0 0 1 2.5,-2.5 2.5,2.5 0 0 1 2.5,2.5 z" />
    <rect style="fill:#ffffff;stroke:#000000;stroke-width:0.2" id="rect{}" width="8" height="2.5" x="{:.4f}" y="{:.4f}" rx="1.25" ry="1.25" />
)~",
        x + 3.25, y, x + 4.0, i, i, x + 8.0, y + 8.0, x + 10.5, y + 8.0, i, x + 8.0, y + 14.0);
  }
  s += "  </g>\n</svg>\n";
  return s;
}

void BM_ReadSvgParts(benchmark::State& state) {
  const std::string bytes = drawing();
  const torvane::io::ImportOptions options = torvane::io::default_import_layers();
  for (auto _ : state) {
    auto d = torvane::io::read_svg(bytes, options);
    if (!d || d->contours.size() != parts * paths_per_part) {
      state.SkipWithError("the drawing did not read as expected");
      return;
    }
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  state.counters["paths/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * parts * paths_per_part, benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadSvgParts)->Unit(benchmark::kMillisecond);

}  // namespace
