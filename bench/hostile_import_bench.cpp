// Damaged and hostile drawings through the whole import, made here from a
// few lines each: curves that reach 1e30 (the 3 KB and 29 KB SVG), splines
// with control points at 1e30 (a 50 KB DXF), a sheet of squares whose corners
// lie at 1e300, a DXF with CR-only line ends and one cut inside its
// ENTITIES section. Each should end within milliseconds with an issue or an
// error; the label says which.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "io/import.hpp"

namespace {

using namespace torvane::io;

std::string far_curves_svg(int paths) {
  std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="100mm" viewBox="0 0 100 100">)";
  for (int i = 0; i < paths; ++i) s += R"(<path d="M0 0 C 1e30 1e30 -1e30 1e30 0 5"/>)";
  return s + "</svg>";
}

std::string dxf_of(const std::string& entities) {
  return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
         "0\nENDSEC\n0\nEOF\n";
}

std::string far_splines_dxf(int splines) {
  std::string s;
  for (int i = 0; i < splines; ++i) {
    s += "0\nSPLINE\n8\n0\n70\n8\n71\n3\n72\n12\n73\n8\n";
    for (double k : {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5}) s += fmt::format("40\n{}\n", k);
    for (int c = 0; c < 8; ++c)
      s += fmt::format("10\n{}\n20\n{}\n30\n0\n", c % 2 ? 1e30 : -1e30, c * 1e29 + i);
  }
  return dxf_of(s);
}

std::string huge_squares_dxf(int squares) {
  std::string s;
  for (int i = 0; i < squares; ++i) {
    const double a = 1e300, b = -1e300;
    const double xs[] = {b, a, a, b}, ys[] = {b, b, a, a};
    for (int k = 0; k < 4; ++k)
      s += fmt::format("0\nLINE\n8\n0\n10\n{}\n20\n{}\n11\n{}\n21\n{}\n", xs[k], ys[k], xs[(k + 1) % 4], ys[(k + 1) % 4]);
  }
  return dxf_of(s);
}

std::string cr_only_dxf(int lines) {
  std::string s = "0\rSECTION\r2\rENTITIES\r";
  for (int i = 0; i < lines; ++i) s += "0\rLINE\r8\r0\r10\r0\r20\r0\r11\r1\r21\r1\r";
  return s + "0\rENDSEC\r0\rEOF\r";
}

std::string cut_dxf(int lines) {
  std::string s = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < lines; ++i) s += fmt::format("0\nLINE\n8\n0\n10\n{}\n20\n0\n11\n{}\n21\n1\n", i, i);
  return s;
}

void run(benchmark::State& state, const std::string& bytes, const char* name) {
  std::string outcome;
  for (auto _ : state) {
    auto r = import_file(bytes, name, default_import_layers());
    if (r) {
      outcome = fmt::format("{} parts, {} issues", r->parts.size(), r->issues.size());
    } else {
      outcome = import_error_text(r.error()).substr(0, 60);
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(fmt::format("{} bytes: {}", bytes.size(), outcome));
}

void BM_FarCurvesSvg(benchmark::State& state) {
  run(state, far_curves_svg(int(state.range(0))), "far.svg");
}
BENCHMARK(BM_FarCurvesSvg)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_FarSplinesDxf(benchmark::State& state) { run(state, far_splines_dxf(60), "far.dxf"); }
BENCHMARK(BM_FarSplinesDxf)->Unit(benchmark::kMillisecond);

void BM_HugeSquaresDxf(benchmark::State& state) { run(state, huge_squares_dxf(100), "huge.dxf"); }
BENCHMARK(BM_HugeSquaresDxf)->Unit(benchmark::kMillisecond);

void BM_CrOnlyDxf(benchmark::State& state) { run(state, cr_only_dxf(200000), "cr.dxf"); }
BENCHMARK(BM_CrOnlyDxf)->Unit(benchmark::kMillisecond);

void BM_CutDxf(benchmark::State& state) { run(state, cut_dxf(20000), "cut.dxf"); }
BENCHMARK(BM_CutDxf)->Unit(benchmark::kMillisecond);

}  // namespace
