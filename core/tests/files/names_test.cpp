/*
 * Pins the exact text that the naming helpers give: G-code file names, numbered sheet files,
 * lengths in a chosen unit, a former product name replaced in place, and part names for messages.
 * The tests compare whole strings, so a change in a separator, a rounding rule or the letters'
 * case shows up here. No state passes from one test to the next; the message test builds its own
 * parts and copies and looks names up from copy to part by id.
 */
#include "core/files/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::core {
namespace {

// Colons, question marks, slashes, backslashes, tabs and an invalid byte become one underscore
// apiece, while letters of other scripts stay. Spaces at the ends are dropped, and a name of dots
// alone comes out empty.
TEST(FileNames, SafePartAndGcodeName) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Bracket: rev B?", "Bracket_ rev B_"},
      {"  Café Ø-plate_2.  ", "Café Ø-plate_2"},
      {"किताब", "किताब"},  // combining vowel signs are letters
      {"a/b\\c\td", "a_b_c_d"},
      {"...", ""},
      {"x\xff", "x_"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_file_name_part(c.in), c.out) << c.in;
  // A job name that is empty or blank becomes "job". Two underscores join it to the second name,
  // and the extension keeps its letter case.
  EXPECT_EQ(gcode_file_name("", "mild-steel-6mm-k3x9", "nc"), "job__mild-steel-6mm-k3x9.nc");
  // The three underscores in a row are one from the question mark and two from the joint.
  EXPECT_EQ(gcode_file_name("Bracket: rev B?", "p", "tap"), "Bracket_ rev B___p.tap");
  EXPECT_EQ(gcode_file_name("  ", "a/b", "NC"), "job__a_b.NC");
}

TEST(FileNames, SheetNumbered) {
  // The index counts from 0 and the text from 1, so index 1 of 3 gives sheet-2-of-3.
  EXPECT_EQ(sheet_numbered_file_name("job__mild-steel-6mm-k3x9.nc", 1, 3),
            "job__mild-steel-6mm-k3x9__sheet-2-of-3.nc");
  // A dot at the very start opens no extension, so the suffix goes after the whole name.
  EXPECT_EQ(sheet_numbered_file_name(".nc", 0, 2), ".nc__sheet-1-of-2");
  EXPECT_EQ(sheet_numbered_file_name("plain", 1, 2), "plain__sheet-2-of-2");
  EXPECT_EQ(sheet_numbered_file_name("a.b.nc", 0, 2), "a.b__sheet-1-of-2.nc");
  // With one sheet or none the name comes back unchanged.
  EXPECT_EQ(sheet_numbered_file_name("job.nc", 0, 1), "job.nc");
  EXPECT_EQ(sheet_numbered_file_name("job.nc", 0, 0), "job.nc");
}

TEST(LengthText, RoundsAndTrims) {
  struct Case {
    double mm;
    WorkUnits units;
    const char* text;
  } cases[] = {
      {12.0, WorkUnits::mm, "12 mm"},     {12.45, WorkUnits::mm, "12.4 mm"},
      {3.175, WorkUnits::in, "0.125 in"}, {50.0, WorkUnits::in, "1.969 in"},
      {1000.0, WorkUnits::mm, "1000 mm"}, {-0.02, WorkUnits::mm, "0 mm"},
      {25.4, WorkUnits::in, "1 in"},      {0.0004, WorkUnits::in, "0 in"},
      {-12.55, WorkUnits::mm, "-12.6 mm"},
  };
  for (const Case& c : cases) EXPECT_EQ(length_text_in_units(c.mm, c.units), c.text) << c.mm;
}

TEST(FormerProductName, ReplacesOnlyTheFormerText) {
  std::string target = "Vesk plasma post";
  // The former text is worked out from the current one passed in. The target is overwritten, and
  // true returned, when it equals that former text.
  EXPECT_TRUE(with_former_product_name(target, "Torvane plasma post"));
  EXPECT_EQ(target, "Torvane plasma post");

  std::string other = "Something else";
  EXPECT_FALSE(with_former_product_name(other, "Torvane plasma post"));
  EXPECT_EQ(other, "Something else");

  // The current text does not name the product: nothing changes even though the texts differ.
  std::string untouched = "old";
  EXPECT_FALSE(with_former_product_name(untouched, "new"));
  EXPECT_EQ(untouched, "old");
  std::string same = "torvane";  // the letters' case matters
  EXPECT_FALSE(with_former_product_name(same, "torvane"));
}

TEST(MessageNames, OneOrTwoCopies) {
  // Ids differ in the last byte alone, so a small number stands for a whole id.
  auto id = [](unsigned char n) {
    base::Uuid u{};
    u.bytes[15] = n;
    return u;
  };
  std::vector<geometry::Part> parts(2);
  parts[0].id = id(1);
  parts[0].name = "Bracket";
  parts[1].id = id(2);
  parts[1].name = "Flange";
  std::vector<geometry::Instance> copies(4);
  copies[0].id = id(10);
  copies[0].part_id = id(1);
  copies[1].id = id(11);
  copies[1].part_id = id(1);
  copies[2].id = id(12);
  copies[2].part_id = id(2);
  copies[3].id = id(13);
  copies[3].part_id = id(9);  // its part is gone

  const base::Uuid b1 = id(10), b2 = id(11), f = id(12), orphan = id(13), unknown = id(99), unknown2 = id(98);
  EXPECT_EQ(part_name_for_message(b1, copies, parts), "Bracket");
  EXPECT_EQ(part_name_for_message(orphan, copies, parts), "a part");
  EXPECT_EQ(part_name_for_message(unknown, copies, parts), "a part");

  EXPECT_EQ(part_name_for_message_owned(b1, nullptr, copies, parts), "Bracket");
  // A null second pointer means one copy. Two copies of the same part share one name, and
  // different parts are named in the order of the arguments.
  EXPECT_EQ(part_name_for_message_owned(b1, &b2, copies, parts), "Two Bracket parts");
  EXPECT_EQ(part_name_for_message_owned(b1, &f, copies, parts), "Bracket and Flange");
  EXPECT_EQ(part_name_for_message_owned(f, &b1, copies, parts), "Flange and Bracket");
  EXPECT_EQ(part_name_for_message_owned(b1, &unknown, copies, parts), "Bracket and a part");
  // Neither copy known, or both of a part that is gone: no "Two a part parts".
  EXPECT_EQ(part_name_for_message_owned(unknown, &unknown2, copies, parts), "Two parts");
  EXPECT_EQ(part_name_for_message_owned(orphan, &orphan, copies, parts), "Two parts");
}

}  // namespace
}  // namespace torvane::core
