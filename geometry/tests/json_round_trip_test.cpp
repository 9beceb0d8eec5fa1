// Every geometry record of the fixture, in every shape it can take, comes
// back equal through indented text, compact text and a parsed value; the
// indented writer reproduces the fixture byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "geometry/tests/json_fixture.hpp"
#include "geometry/tests/json_roads.hpp"

namespace {

using namespace torvane::geometry;
using namespace torvane::geometry::testing;

std::string fixture_text() {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/json_part_members.json", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `v` each way and reads it back on the matching road.
template <class T>
void expect_round_trips(const T& v, const std::string& what) {
  for (auto style : {json::Style::indented, json::Style::compact}) {
    auto text = json::write_text(v, style);
    ASSERT_TRUE(text) << what;
    auto back = json::read_text<T>(*text);
    ASSERT_TRUE(back) << what << ": " << back.error().message << "\n" << *text;
    EXPECT_EQ(*back, v) << what << "\n" << *text;
    auto parsed = json::parse_text(*text);
    ASSERT_TRUE(parsed) << what;
    auto via_parse = json::read_value<T>(*parsed);
    ASSERT_TRUE(via_parse) << what << ": " << via_parse.error().message;
    EXPECT_EQ(*via_parse, v) << what;
  }
  auto value = json::write_value(v);
  ASSERT_TRUE(value) << what;
  auto back = json::read_value<T>(*value);
  ASSERT_TRUE(back) << what << ": " << back.error().message;
  EXPECT_EQ(*back, v) << what;
  // A value written out as text holds the same record.
  auto text = json::read_text<T>(json::value_text(*value, json::Style::compact));
  ASSERT_TRUE(text) << what;
  EXPECT_EQ(*text, v) << what;
}

template <class T>
void each(const std::vector<T>& list, const char* name) {
  ASSERT_FALSE(list.empty()) << name;
  for (std::size_t i = 0; i < list.size(); ++i)
    expect_round_trips(list[i], std::string(name) + "[" + std::to_string(i) + "]");
}

TEST(JsonRoundTrip, EveryRecordOfTheFixture) {
  const std::string text = fixture_text();
  ASSERT_FALSE(text.empty());
  auto fixture = json::read_text<MembersFixture>(text);
  ASSERT_TRUE(fixture) << fixture.error().message;
  EXPECT_EQ(*json::write_text(*fixture, json::Style::indented), text);

  // Both roads read the same document.
  auto parsed = json::parse_text(text);
  ASSERT_TRUE(parsed);
  auto via_value = json::read_value<MembersFixture>(*parsed);
  ASSERT_TRUE(via_value) << via_value.error().message;
  EXPECT_EQ(*via_value, *fixture);

  const MembersFixture& f = *fixture;
  each(f.points, "points");
  each(f.rects, "rects");
  each(f.plines, "plines");
  each(f.sources, "sources");
  each(f.contours, "contours");
  each(f.marks, "marks");
  each(f.open_lines, "open_lines");
  each(f.bevels, "bevels");
  each(f.edge_bevels, "edge_bevels");
  each(f.issues, "issues");
  each(f.features, "features");
  expect_round_trips(f, "the whole fixture");

  // The fixture holds every bevel shape, every unit and both roles.
  std::vector<bool> shapes(6), units(10);
  for (const Bevel& b : f.bevels) shapes[b.shape.index()] = true;
  for (const PartSource& s : f.sources)
    if (s.units_detected) units[static_cast<std::size_t>(*s.units_detected)] = true;
  EXPECT_EQ(std::count(shapes.begin(), shapes.end(), true), 6);
  EXPECT_EQ(std::count(units.begin(), units.end(), true), 10);
}

TEST(JsonRoundTrip, TextErrorsInsideTheDocumentCarryLineAndColumn) {
  std::string text = fixture_text();
  // Break the role of the second contour: the error names where it lies.
  auto at = text.find("\"Hole\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "\"hole\"");
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  auto read = json::read_text<MembersFixture>(text);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("unknown variant `hole`"), std::string::npos);
  EXPECT_NE(read.error().message.find(" at line " + std::to_string(line) + " column "), std::string::npos)
      << read.error().message;
}

}  // namespace
