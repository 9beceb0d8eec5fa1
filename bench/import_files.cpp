// Imports drawing files given on the command line, one line per file:
// path, entities, parts, issues and milliseconds of import_file, separated
// by tabs. Entities are the import's own count (the ENTITIES section's
// entities for DXF, the paths for SVG and the instructions for plots). A
// file that fails prints its error instead and the run goes on; the exit
// status is 1 when any file failed. The CPU seconds of all the imports
// together (reading the files left out) go to standard error at the end.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "io/import.hpp"

using namespace torvane;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: import_files DRAWING...\n"
                "Imports each DXF, SVG or HPGL file with the default layers and prints\n"
                "path, entities, parts, issues and milliseconds, separated by tabs.\n");
    return 0;
  }
  bool failed = false;
  double cpu = 0;
  std::size_t imported = 0;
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
    const std::clock_t cpu_start = std::clock();
    auto result = io::import_file(*bytes, name, io::default_import_layers());
    cpu += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    ++imported;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      std::printf("%s\t%s\n", argv[i], io::import_error_text(result.error()).c_str());
      failed = true;
      continue;
    }
    std::size_t issues = result->issues.size();
    for (const auto& part : result->parts) issues += part.issues.size();
    std::printf("%s\t%zu\t%zu\t%zu\t%.3f\n", argv[i], result->entities, result->parts.size(), issues, ms);
  }
  std::fprintf(stderr, "imported %zu files in %.4f CPU-s\n", imported, cpu);
  return failed ? 1 : 0;
}
