// Import records: units, options from defaults and machines, error texts,
// hexadecimal text and the SHA-256 fingerprint.
#include "io/import_records.hpp"

#include <array>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace torvane::io {
namespace {

using geometry::FeatureKind;
using geometry::Units;

// Pins the millimetre factor and the message name of each listed unit. The loop sees only these
// rows, so a unit added to the enum goes unchecked until it gets one.
TEST(ImportRecords, UnitTable) {
  struct Row {
    Units units;
    double mm;
    const char* name;
  };
  const Row rows[] = {
      {Units::in, 25.4, "inches"},       {Units::ft, 304.8, "feet"},
      {Units::yd, 914.4, "yards"},       {Units::mil, 0.0254, "mils"},
      {Units::uin, 0.0000254, "microinches"}, {Units::mm, 1.0, "millimeters"},
      {Units::cm, 10.0, "centimeters"},  {Units::dm, 100.0, "decimeters"},
      {Units::m, 1000.0, "meters"},      {Units::um, 0.001, "microns"},
  };
  for (const auto& r : rows) {
    // Compared exactly, not within a tolerance: the factor has to be the same double as the
    // literal in the table.
    EXPECT_EQ(mm_per_unit(r.units), r.mm) << r.name;
    EXPECT_EQ(units_message_name(r.units), r.name);
  }
}

TEST(ImportRecords, DefaultOptions) {
  const ImportOptions o = default_import_layers();
  EXPECT_EQ(o.ignore_layers, (std::vector<std::string>{"DIM", "TEXT", "NOTES"}));
  EXPECT_EQ(o.mark_layers, (std::vector<std::string>{"MARK", "ETCH"}));
  EXPECT_TRUE(o.milled_layers.empty());
  EXPECT_FALSE(o.classify_by_name);
  EXPECT_EQ(o.fallback_units, Units::in);
  // Lists compare without regard to ASCII case; names are not read.
  EXPECT_EQ(layer_rule_for(o, "notes"), LayerRule{LayerRule::Ignore{}});
  EXPECT_EQ(layer_rule_for(o, "Etch"), LayerRule{LayerRule::Mark{}});
  // The name would read as a pocket, but classify_by_name is off here and no list holds it, so the
  // layer is cut.
  EXPECT_EQ(layer_rule_for(o, "POCKET_6"), LayerRule{LayerRule::Cut{}});
}

// The same machine lists go through each process, with only the process field changing between
// calls. The machine's ignore and mark lists replace the defaults instead of adding to them: TEXT
// and NOTES are absent from the result.
TEST(ImportRecords, OptionsFromMachine) {
  core::MachineProfile machine;
  machine.ignore_layers = {"HIDDEN", "DIM"};
  machine.mark_layers = {"SCRIBE"};
  // The last value is the depth; nullopt stands for a feature that goes through.
  machine.milled_layers = {{"P3", FeatureKind::Pocket, 3.0}, {"THRU", FeatureKind::Drill, std::nullopt}};

  for (const core::Process process : {core::Process::Plasma, core::Process::Laser, core::Process::Waterjet}) {
    machine.process = process;
    const ImportOptions o = import_layer_options_from_machine(machine);
    EXPECT_EQ(o.ignore_layers, machine.ignore_layers);
    EXPECT_EQ(o.mark_layers, machine.mark_layers);
    // The machine still holds two milled layers at this point. Plasma, laser and waterjet drop
    // them and leave reading by name off, so such layers can't turn into features.
    EXPECT_TRUE(o.milled_layers.empty());
    EXPECT_FALSE(o.classify_by_name);
    EXPECT_EQ(o.fallback_units, Units::in);
  }

  machine.process = core::Process::Mill;
  const ImportOptions o = import_layer_options_from_machine(machine);
  EXPECT_EQ(o.ignore_layers, machine.ignore_layers);
  EXPECT_EQ(o.mark_layers, machine.mark_layers);
  // The expected list is built by milled_layer_rules, so this checks only that the conversion is
  // applied; its values are pinned in the layer tests.
  EXPECT_EQ(o.milled_layers, milled_layer_rules(machine.milled_layers));
  EXPECT_TRUE(o.classify_by_name);
  EXPECT_EQ(o.fallback_units, Units::in);
}

// The wording is compared in full, punctuation included. Dxf and Svg put the detail in
// parentheses, DxfDamaged and Hpgl put it after a colon, and DxfReaderFailed carries none.
TEST(ImportRecords, ErrorTexts) {
  EXPECT_EQ(import_error_text({ImportError::Dxf{"line 3: group code 'x' is not a number"}}),
            "this is not a DXF file Torvane can read (line 3: group code 'x' is not a number)");
  EXPECT_EQ(import_error_text({ImportError::DxfDamaged{"a block definition never ends"}}),
            "this DXF file is damaged: a block definition never ends. Export it from CAD again.");
  EXPECT_EQ(import_error_text({ImportError::DxfReaderFailed{}}),
            "Torvane's DXF reader failed on this file. Export it from CAD again.");
  EXPECT_EQ(import_error_text({ImportError::Svg{"no svg element"}}),
            "this is not an SVG file Torvane can read (no svg element)");
  // The braces in the detail have to come out unchanged, which would break if the detail were
  // itself used as a format string.
  EXPECT_EQ(import_error_text({ImportError::Hpgl{"no pen moves {1}"}}),
            "this is not an HPGL plot file Torvane can read: no pen moves {1}");
}

// Output is added after what the string already holds. Each byte gives two lowercase digits, so
// 0x00 becomes 00 and 0x0f keeps its leading zero.
TEST(ImportRecords, HexEncodeAppends) {
  std::string out = "x";
  const std::array<std::byte, 3> bytes = {std::byte{0x00}, std::byte{0x0f}, std::byte{0xff}};
  hex_encode(bytes, out);
  EXPECT_EQ(out, "x000fff");
  // 0xa0 is negative where char is signed; it must still give a0 without sign extension.
  hex_encode(std::string_view("\x10\xa0", 2), out);
  EXPECT_EQ(out, "x000fff10a0");
}

TEST(ImportRecords, FileFingerprint) {
  EXPECT_EQ(file_fingerprint(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(file_fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // At 56 bytes this message leaves too little room in its 64-byte block for the SHA-256 padding
  // and length, so the digest runs over a second block.
  EXPECT_EQ(file_fingerprint("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Bytes taken as they are: zero bytes and high bytes count.
  const std::string binary("\0\xff\0", 3);
  // The explicit length of 3 keeps the zero bytes; built from a plain C string, the text would end
  // at the first one.
  const std::string a = file_fingerprint(binary);
  EXPECT_EQ(a, file_fingerprint(binary));
  // Dropping just the final zero byte has to change the result.
  EXPECT_NE(a, file_fingerprint(std::string("\0\xff", 2)));
  // 32 digest bytes at two digits each.
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace torvane::io
