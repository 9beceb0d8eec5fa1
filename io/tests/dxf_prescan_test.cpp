// The raw prescans: the unterminated-block check and the group-code scan.
#include "io/dxf_prescan.hpp"
#include "io/dxf_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::io {
namespace {

// Pairs written one per two lines with LF.
std::string pairs(std::initializer_list<std::pair<std::string, std::string>> list) {
  // Every value ends with its own LF, so results can be joined with + and the next piece starts on
  // a fresh code line.
  std::string s;
  for (const auto& [code, value] : list) s += code + "\n" + value + "\n";
  return s;
}

// These heads leave their section open. A test adds endsec itself, or leaves it out when the text
// should stop inside a section.
const std::string entities_head = pairs({{"0", "SECTION"}, {"2", "ENTITIES"}});
const std::string blocks_head = pairs({{"0", "SECTION"}, {"2", "BLOCKS"}});
const std::string endsec = pairs({{"0", "ENDSEC"}});
const std::string eof = pairs({{"0", "EOF"}});

// The check is stricter about codes than the scan below, and it reads further. "00" and "+0" do
// not count as code 0 here, while the scan takes "08" and "+8" as code 8. An EOF record does not
// end the check, so a block left open after it still gives true.
TEST(DxfPrescan, UnterminatedBlocks) {
  struct Case {
    const char* name;
    std::string text;
    bool unterminated;
  };
  // The sentinel's length is passed as 22 because it holds a NUL, where a plain C string would
  // end: 18 characters of text, CR, LF, 0x1A and NUL. The open block behind it shows that binary
  // input gives false without its records being looked at.
  std::vector<Case> cases = {
      {"binary sentinel", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + blocks_head + pairs({{"0", "BLOCK"}}), false},
      {"closed block", blocks_head + pairs({{"0", "BLOCK"}, {"2", "A"}, {"0", "LINE"}, {"0", "ENDBLK"}}) + endsec + eof, false},
      {"ENDSEC before ENDBLK", blocks_head + pairs({{"0", "BLOCK"}, {"2", "A"}}) + endsec + eof, true},
      {"text ends inside a block", blocks_head + pairs({{"0", "BLOCK"}, {"2", "A"}, {"0", "LINE"}}), true},
      {"EOF inside a block", blocks_head + pairs({{"0", "BLOCK"}}) + eof, true},
      {"EOF then an unclosed block", blocks_head + endsec + eof + blocks_head + pairs({{"0", "BLOCK"}}), true},
      {"BLOCK in ENTITIES opens nothing", entities_head + pairs({{"0", "BLOCK"}}) + endsec + eof, false},
      {"SECTION stays set until a code 2", pairs({{"0", "SECTION"}, {"8", "x"}, {"2", "BLOCKS"}, {"0", "BLOCK"}}) + endsec, true},
      {"only one-character codes count", blocks_head + pairs({{"00", "BLOCK"}, {"+0", "BLOCK"}}) + endsec, false},
      {"non-integer codes are ignored", blocks_head + pairs({{"abc", "x"}, {"0", "BLOCK"}}) + endsec, true},
      {"trimmed code and value", blocks_head + pairs({{"  0", " BLOCK "}}) + endsec, true},
  };
  for (const auto& c : cases) EXPECT_EQ(check_unterminated_blocks(c.text), c.unterminated) << c.name;
}

// Order and repeats are kept, so comparing with a list also checks the order in which the scan
// recorded the entities.
std::vector<std::string> types(const std::vector<RawEntity>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.type_name);
  return out;
}

TEST(DxfPrescan, ScanRecordsEntitiesAndBlocks) {
  // The first BLOCK has three code 2 values: the empty one is passed over, "B1" names the block
  // and "later" changes nothing. The second BLOCK is also called B1, and the third has no name at
  // all. The BLOCK record inside ENTITIES must come out as a plain entity, so the Text after it
  // still belongs to the section's list.
  std::string text =
      pairs({{"0", "SECTION"}, {"2", "HEADER"}, {"9", "$ACADVER"}, {"1", "AC1009"}, {"8", "H"}}) + endsec +
      pairs({{"0", "SECTION"}, {"2", "TABLES"}, {"0", "LAYER"}, {"8", "T"}}) + endsec + blocks_head +
      pairs({{"0", "BLOCK"}, {"8", "BL"}, {"2", ""}, {"2", "B1"}, {"2", "later"}, {"0", "TEXT"}, {"8", "L"},
             {"0", "ENDBLK"}, {"0", "BLOCK"}, {"2", "B1"}, {"0", "3DFACE"}, {"0", "ENDBLK"},
             {"0", "BLOCK"}, {"0", "HATCH"}, {"0", "ENDBLK"}}) +
      endsec + entities_head +
      pairs({{"0", "INSERT"}, {"8", "A"}, {"67", "0"}, {"0", "ATTRIB"}, {"67", "1"}, {"0", "SEQEND"},
             {"0", "LINE"}, {"67", "2"}, {"0", "BLOCK"}, {"08", "X"}, {"+8", "Y"}, {" 8", "Z\t"},
             {"0", "Text"}}) +
      endsec + pairs({{"0", "SECTION"}, {"2", "OBJECTS"}, {"0", "DICTIONARY"}}) + endsec + eof +
      entities_head + pairs({{"0", "AFTER_EOF"}});
  auto scan = scan_dxf_group_codes(text);
  ASSERT_TRUE(scan);
  // The records of HEADER, TABLES and OBJECTS are left out, and so is AFTER_EOF, because the scan
  // stops at the EOF record. "Text" keeps its mixed case.
  EXPECT_EQ(types(scan->entities),
            (std::vector<std::string>{"INSERT", "ATTRIB", "SEQEND", "LINE", "BLOCK", "Text"}));
  const auto& e = scan->entities;
  EXPECT_EQ(e[0].layer, "A");
  EXPECT_FALSE(e[0].paper_space);
  // Paper space needs a value of exactly 1. The INSERT's 0 does not count, and the flag belongs to
  // the ATTRIB alone.
  EXPECT_TRUE(e[1].paper_space);
  // The ATTRIB has no code 8, so it gets the default layer "0" and not the layer "A" of the INSERT
  // before it.
  EXPECT_EQ(e[1].layer, "0");
  EXPECT_FALSE(e[3].paper_space);  // 67 = "2"
  EXPECT_EQ(e[4].layer, "Z");      // "08", "+8" and " 8" are all code 8; the last wins
  // Two keys for three BLOCK records: both B1 definitions share one entry, and "later" made none.
  ASSERT_EQ(scan->blocks.size(), 2u);
  // The second definition of B1 adds to the first, so TEXT and 3DFACE stand in one list in file
  // order.
  EXPECT_EQ(types(scan->blocks.at("B1")), (std::vector<std::string>{"TEXT", "3DFACE"}));
  EXPECT_EQ(scan->blocks.at("B1")[0].layer, "L");
  // A block that never gets a name is kept under the empty key.
  EXPECT_EQ(types(scan->blocks.at("")), (std::vector<std::string>{"HATCH"}));
}

TEST(DxfPrescan, ScanLineEndsAndCodes) {
  std::string lf = entities_head + pairs({{"0", "LINE"}, {"8", "A"}, {"0", "CIRCLE"}}) + endsec + eof;
  std::string crlf;
  // Each LF becomes CR LF. A CR left on a line would show up in the type names and in the layer
  // compared below.
  for (char c : lf) c == '\n' ? (void)(crlf += "\r\n") : (void)(crlf += c);
  std::string cr;
  for (char c : lf) cr += c == '\n' ? '\r' : c;

  auto a = scan_dxf_group_codes(lf);
  auto b = scan_dxf_group_codes(crlf);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(types(a->entities), (std::vector<std::string>{"LINE", "CIRCLE"}));
  EXPECT_EQ(types(b->entities), types(a->entities));
  EXPECT_EQ(b->entities[0].layer, "A");
  // Lone CR: one long line, which is a code line without a value.
  auto c = scan_dxf_group_codes(cr);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->entities.empty());

  // A last line without "\n" still counts; a code line with no value ends the pass.
  auto d = scan_dxf_group_codes(entities_head + "0\nLINE\n8\nlast");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->entities.size(), 1u);
  EXPECT_EQ(d->entities[0].layer, "last");
  // "abc" would be refused as a code, but no value line follows it, so the pass ends before it
  // matters and the LINE is kept.
  auto e = scan_dxf_group_codes(entities_head + "0\nLINE\nabc");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->entities.size(), 1u);

  // Each of these stands where a code is due and has a value line after it, so the whole scan
  // fails. 2147483648 is one more than a 32-bit signed integer can hold.
  for (std::string bad : {"abc", "", "+", "-", "1.5", "2147483648", "0x10"})
    EXPECT_FALSE(scan_dxf_group_codes(entities_head + bad + "\nx\n" + eof)) << "code '" << bad << "'";
  // The lowest 32-bit signed value is still a valid code, so the range check must not cut it off.
  EXPECT_TRUE(scan_dxf_group_codes(entities_head + "-2147483648\nx\n" + eof));
  // The scan refuses binary input outright, while the block check above answers false for the same
  // sentinel.
  EXPECT_FALSE(scan_dxf_group_codes(std::string("AutoCAD Binary DXF\r\n\x1a\0", 22)));
}

TEST(DxfPrescan, ScanTrimsUnicodeSpaceAndReplacesInvalidBytes) {
  // U+00A0 and U+3000 around the layer, an invalid byte inside it.
  std::string text = entities_head + "0\n\xC2\xA0LINE\xE3\x80\x80\n8\n Fr\xE4s \n" + endsec + eof;
  auto scan = scan_dxf_group_codes(text);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->entities.size(), 1u);
  EXPECT_EQ(scan->entities[0].type_name, "LINE");
  // The lone byte E4 is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD. The valid
  // letters around it stay.
  EXPECT_EQ(scan->entities[0].layer, "Fr\xEF\xBF\xBDs");
}

// Lines of every length around the 64-byte blocks the splitter reads, a
// byte beyond ASCII at each place in some of them, CRLF and LF, and a last
// line with and without its newline: the lines and their ASCII flags are
// those of a plain split.
TEST(DxfLineSplitter, LinesAndTheirBytesAcrossBlocks) {
  for (int seed = 0; seed < 40; ++seed) {
    std::string text;
    std::vector<std::string> expected;
    std::vector<bool> ascii;
    // Lengths run from 0 to 149 and shift with the seed: seed 0 gives 0, 37, 74, 111, 148, 35. At
    // 700 bytes or more the text spans over ten 64-byte blocks, so line ends fall at many offsets
    // within them.
    for (int k = 0; text.size() < 700; ++k) {
      const std::size_t length = static_cast<std::size_t>((k * 37 + seed * 11) % 150);
      std::string line(length, 'a');
      // An empty line cannot hold the high byte, and the length test also keeps the modulo below
      // from dividing by zero.
      const bool high = (k + seed) % 3 == 0 && length > 0;
      if (high) line[static_cast<std::size_t>(k * 13 + seed) % length] = '\xE9';
      // The line is stored before its ending is added, so a CR that the splitter leaves on a CRLF
      // line fails the comparison.
      expected.push_back(line);
      ascii.push_back(!high);
      text += line + ((k + seed) % 4 == 0 ? "\r\n" : "\n");
    }
    if (seed % 2 == 0) {
      text += "tail\xC3";  // a last line without its newline
      expected.push_back("tail\xC3");
      ascii.push_back(false);
    }
    DxfLineSplitter lines(text);
    std::string_view line;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(lines.next(line)) << seed << " " << i;
      EXPECT_EQ(line, expected[i]) << seed << " " << i;
      EXPECT_EQ(lines.ascii(), ascii[i]) << seed << " " << i;
    }
    // For odd seeds the text ends with a newline, which must not produce an extra empty line.
    EXPECT_FALSE(lines.next(line)) << seed;
  }
}

}  // namespace
}  // namespace torvane::io
