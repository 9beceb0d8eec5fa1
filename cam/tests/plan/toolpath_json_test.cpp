// The toolpath's JSON form: one op of every variant against a golden text,
// read back equal on both read roads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json/json.hpp"
#include "cam/plan/toolpath_json.hpp"

namespace torvane::cam {
namespace {

// Pins the JSON form of a toolpath in two ways. One toolpath holding the op variants is written
// and compared byte for byte with a stored text, then read back both from that text and from an
// in-memory JSON value. A table of malformed ops then checks the exact wording of the read errors.
// The stored text is opened in binary mode so that line endings reach the comparison unchanged.
std::string golden_text(const char* name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The order and values here must match the golden file, so a change to either needs the other. The
// quotes in the comment text exercise escaping, and the stats are set by hand rather than computed
// from the ops.
Toolpath every_op_toolpath() {
  const base::Uuid copy = base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e").value();
  Toolpath t;
  t.ops = {
      Comment{"Bracket \"A\""},
      Rapid{{10.0, 20.0}},
      Pierce{{10.0, 20.0}, {copy, block_contour_id}},
      Cut{Line{{12.5, 20.0}}, 2500.0, CutKind::LeadIn},
      Cut{Arc{{15.0, 22.5}, {12.5, 22.5}, true}, 2500.0, CutKind::Profile},
      TorchOff{},
      MarkOn{{1.0, 2.0}},
      Cut{Line{{3.0, 2.0}}, 1270.0, CutKind::Mark},
      MarkOff{},
      Pierce{{0.0, 0.0}, {base::Uuid{}, no_part_contour_id}},
      RapidZ{25.0},
      ZMove{-3.0, 600.0},
      Ramp{Line{{5.0, 0.0}}, -6.0, 1200.0, CutKind::Pocket},
      TiltCut{Arc{{0.0, 5.0}, {0.0, 0.0}, false}, 30.0, 1800.0, CutKind::Link},
      Tilt{-15.0, 0.4},
  };
  t.stats = ToolpathStats{2, 41.25, 30.5, 12.0625};
  return t;
}

TEST(ToolpathJson, EveryVariantWritesTheGoldenTextAndReadsBack) {
  const Toolpath t = every_op_toolpath();
  auto text = json::write_text(t, json::Style::indented);
  ASSERT_TRUE(text) << text.error().message;
  // Reading back alone would still pass if writer and reader changed together; the fixed text
  // catches that.
  EXPECT_EQ(*text, golden_text("toolpath_every_op.json"));

  auto from_text = json::read_text<Toolpath>(*text);
  ASSERT_TRUE(from_text) << from_text.error().message;
  EXPECT_EQ(*from_text, t);

  auto value = json::write_value(t);
  ASSERT_TRUE(value);
  auto from_value = json::read_value<Toolpath>(*value);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, t);
}

TEST(ToolpathJson, RefusesStepsOfTheWrongShape) {
  const struct {
    const char* op;
    const char* message;
  } cases[] = {
      {R"("Rapid")", "invalid type: unit variant, expected struct variant"},
      {R"("Comment")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Comment":{"text":"x"}})", "invalid type: map, expected a string"},
      {R"({"Cut":{"seg":{"Line":{"to":{"x":0,"y":0}}},"feed_mm_min":1,"kind":"Side"}})",
       "unknown variant `Side`, expected one of `LeadIn`, `Profile`, `Overcut`, `LeadOut`, "
       "`Mark`, `Link`, `Loop`, `Pocket`, `Drill`, `Engrave`"},
      {R"({"Pierce":{"at":{"x":0,"y":0},"source":{"instance_id":"0f8fad5b-d9cb-469f-a165-70867728950e","contour_id":4294967296}}})",
       "invalid value: integer `4294967296`, expected u32"},
  };
  for (const auto& c : cases) {
    // Each op is wrapped in an otherwise complete document, so the error can only come from the
    // op. The last case uses 4294967296, one more than a u32 can hold.
    const std::string doc = std::string(R"({"ops":[)") + c.op +
                            R"(],"stats":{"pierces":0,"cut_len_mm":0,"rapid_len_mm":0,"est_time_s":0}})";
    auto got = json::read_text<Toolpath>(doc);
    ASSERT_FALSE(got) << c.op;
    // The position suffix is cut off before comparing. If it is absent, find returns npos and
    // substr keeps the whole message.
    EXPECT_EQ(got.error().message.substr(0, got.error().message.find(" at line ")), c.message)
        << c.op;
  }
}

}  // namespace
}  // namespace torvane::cam
