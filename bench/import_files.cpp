// Imports drawing files given on the command line, one line per file:
// path, entities, parts, issues and milliseconds of import_file, separated
// by tabs. Entities are the ENTITIES section's entities for DXF, the paths
// the resolver hands back for SVG and the instructions read for plots. A
// file that fails prints its error instead and the run goes on; the exit
// status is 1 when any file failed.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>

#include "base/files.hpp"
#include "io/dxf_load.hpp"
#include "io/hpgl_read.hpp"
#include "io/import.hpp"
#include "io/svg_tree.hpp"

namespace {

using namespace torvane;

std::size_t svg_paths(const io::SvgGroup& group) {
  std::size_t n = 0;
  for (const io::SvgNode& node : group.children) {
    if (std::holds_alternative<io::SvgPath>(node.value)) ++n;
    if (const auto* g = std::get_if<io::SvgGroup>(&node.value)) n += svg_paths(*g);
  }
  return n;
}

std::size_t entities_of(std::string_view bytes, io::DrawingReader reader) {
  switch (reader) {
    case io::DrawingReader::Dxf:
      if (auto d = io::load_dxf(bytes)) return d->entities.size();
      return 0;
    case io::DrawingReader::Svg:
      if (auto t = io::parse_svg_tree(bytes)) return svg_paths(t->root);
      return 0;
    case io::DrawingReader::Hpgl: {
      std::size_t commands = 0;
      (void)io::read_hpgl(bytes, &commands);
      return commands;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: import_files DRAWING...\n"
                "Imports each DXF, SVG or HPGL file with the default layers and prints\n"
                "path, entities, parts, issues and milliseconds, separated by tabs.\n");
    return 0;
  }
  bool failed = false;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    auto bytes = base::read_file(path);
    if (!bytes) {
      std::printf("%s\t%s\n", argv[i], bytes.error().description.c_str());
      failed = true;
      continue;
    }
    const std::string name = path.filename().string();
    const auto start = std::chrono::steady_clock::now();
    auto result = io::import_file(*bytes, name, io::default_import_layers());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      std::printf("%s\t%s\n", argv[i], io::import_error_text(result.error()).c_str());
      failed = true;
      continue;
    }
    std::size_t issues = result->issues.size();
    for (const auto& part : result->parts) issues += part.issues.size();
    std::printf("%s\t%zu\t%zu\t%zu\t%.3f\n", argv[i], entities_of(*bytes, io::reader_for_file_name(name)),
                result->parts.size(), issues, ms);
  }
  return failed ? 1 : 0;
}
