// Feeds arbitrary bytes to the whole DXF reader, with the default layer
// options and with a router's (milled layers, names read as features): no
// crash, hang or unbounded memory; the copy budget and a lowered vertex
// limit and copy budget keep every input quick under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/dxf_read.hpp"

namespace {

const torvane::io::ImportOptions& mill_options() {
  static const torvane::io::ImportOptions options = [] {
    torvane::core::MachineProfile machine;
    machine.process = torvane::core::Process::Mill;
    torvane::io::ImportOptions o = torvane::io::import_layer_options_from_machine(machine);
    o.classify_by_name = true;
    o.milled_layers.push_back({"POCKET_A", torvane::geometry::FeatureKind::Pocket,
                               torvane::io::LayerDepth{torvane::io::LayerDepth::WithUnit{1, 3}}});
    o.fallback_units = torvane::geometry::Units::mm;
    return o;
  }();
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const torvane::io::DxfReadLimits limits{20000, 5000};
  static const torvane::io::ImportOptions plain = torvane::io::default_import_layers();
  for (const torvane::io::ImportOptions* o : {&plain, &mill_options()}) {
    auto r = torvane::io::read_dxf(bytes, *o, limits);
    if (r) {
      std::size_t n = r->issues.size();
      for (const auto& p : r->contours) n += p.vertices.size();
      (void)n;
    }
  }
  return 0;
}
