/*
 * Checks the import entry point that takes a file's bytes and its name: the extension picks a
 * reader, whose drawing becomes parts or whose error is handed back. Fixture files supply real
 * drawings in each format. Runs are compared whole, ids included, which works only because both
 * get a fresh id source that counts from one.
 */
#include "io/import.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/hpgl_read.hpp"
#include "io/svg_read.hpp"

namespace torvane::io {
namespace {

// Binary mode keeps line endings as stored, which matters because the fingerprint covers the raw
// bytes. A file that can't be opened gives an empty string.
std::string fixture(const std::string& path) {
  std::ifstream in(std::filesystem::path(TORVANE_TEST_DATA) / path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pinned part ids, so two imports of the same bytes can be compared whole.
PartIdSource counting_ids() {
  // The counter lives in the returned closure, so a new call to counting_ids starts again at 1 and
  // repeats the same ids.
  return [n = 0u]() mutable {
    base::Uuid id{};
    // These two bytes carry the version 4 and variant bits of a random UUID.
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    // The increment has to come before the next line, which stores the higher byte of the same
    // number: part 256 ends in 01 00. Ids repeat after 65536 parts.
    id.bytes[15] = static_cast<std::uint8_t>(++n);
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    return id;
  };
}

TEST(ImportFile, ReaderByExtension) {
  struct Case {
    const char* name;
    DrawingReader reader;
  } cases[] = {
      {"a.DXF", DrawingReader::Dxf},   {"a.dxb", DrawingReader::Dxf},  {"a.Dxf", DrawingReader::Dxf},
      {"a.SVG", DrawingReader::Svg},   {"a.b.svg", DrawingReader::Svg}, {"a.PLT", DrawingReader::Hpgl},
      {"a.HPGL", DrawingReader::Hpgl}, {"a.hpg", DrawingReader::Hpgl}, {"a.hgl", DrawingReader::Hpgl},
      {"drawing", DrawingReader::Dxf}, {".svg", DrawingReader::Dxf},   {"a.svgz", DrawingReader::Dxf},
      {"dir.svg/a.plt", DrawingReader::Hpgl},
  };
  // Case doesn't matter and only the last extension counts, so a dot in a directory name has no
  // effect. Names with no extension or an unknown one go to the DXF reader, and .svg alone counts
  // as having none.
  for (const Case& c : cases) EXPECT_EQ(reader_for_file_name(c.name), c.reader) << c.name;
}

TEST(ImportFile, PlotsIgnoreTheOptionsAndErrorsComeBackUnchanged) {
  ImportOptions ignore_all = default_import_layers();
  // If plots obeyed the layer options, names such as these could leave nothing to import.
  ignore_all.ignore_layers = {"0", "*", "PLOT"};
  auto plot = import_file(fixture("hpgl/circle.plt"), "circle.PLT", ignore_all, counting_ids());
  ASSERT_TRUE(plot.has_value());
  EXPECT_FALSE(plot->parts.empty());

  const std::string not_a_plot = "hello there";
  auto refused = import_file(not_a_plot, "x.plt", default_import_layers());
  ASSERT_FALSE(refused.has_value());
  // The reader is called directly on the same bytes, so a reworded or wrapped error would show up
  // as a difference.
  EXPECT_EQ(refused.error(), read_hpgl(not_a_plot).error());
  auto svg = import_file("<svg", "x.svg", default_import_layers());
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error(), read_svg("<svg", default_import_layers()).error());
  // An unknown extension is still tried as DXF and refused there.
  EXPECT_FALSE(import_file("not a drawing", "x.txt", default_import_layers()).has_value());
}

TEST(ImportFile, EndToEndEachFormatGivesNamedPartsTheSameTwice) {
  struct Case {
    const char* path;
    const char* name;
    const char* part;
  } cases[] = {
      {"dxf/entities_r12.dxf", "entities_r12.dxf", "entities_r12"},
      {"svg/inkscape_example_gears.svg", "gears.svg", "gears"},
      {"hpgl/circle.plt", "circle.plt", "circle"},
  };
  for (const Case& c : cases) {
    const std::string bytes = fixture(c.path);
    ASSERT_FALSE(bytes.empty()) << c.path;
    auto first = import_file(bytes, c.name, default_import_layers(), counting_ids());
    auto second = import_file(bytes, c.name, default_import_layers(), counting_ids());
    ASSERT_TRUE(first.has_value()) << c.path << ": " << import_error_text(first.error());
    ASSERT_FALSE(first->parts.empty()) << c.path;
    // Only the start is compared, so a part name may carry a suffix. The gears file is stored
    // under a longer name, which shows that the name comes from the argument.
    EXPECT_EQ(first->parts[0].name.rfind(c.part, 0), 0u) << first->parts[0].name;
    for (const geometry::Part& p : first->parts) {
      EXPECT_EQ(p.source.file_name, c.name);
      EXPECT_EQ(p.source.sha256, file_fingerprint(bytes));
    }
    EXPECT_EQ(first->parts, second->parts) << c.path;
    EXPECT_EQ(first->issues, second->issues) << c.path;
  }
}

}  // namespace
}  // namespace torvane::io
