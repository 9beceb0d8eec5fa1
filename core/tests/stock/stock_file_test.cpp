// The stock file: the fixture loaded and written back byte for byte, the
// schema rules with the older-schema road, the validation of every item
// (tombstones included) and the writer's refusal of numbers that are not
// finite.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/stock/stock_file.hpp"

namespace {
using namespace torvane::core;
namespace base = torvane::base;
namespace geometry = torvane::geometry;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/stock/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The load error as the stock store shows it for the file.
std::string load_message(std::string_view text) {
  auto r = load_inventory_text(text);
  if (r) return "";
  return settings_load_error_to_string(SettingsFileError{"/data/stock.json", r.error()});
}

StockItem item(std::string label, double w_mm = 1000) {
  StockItem s;
  s.label = std::move(label);
  s.thickness_mm = 3;
  s.w_mm = w_mm;
  s.l_mm = 2000;
  s.rev = 1;
  return s;
}

TEST(StockFile, FixtureLoadsAndWritesBackUnchanged) {
  const std::string text = fixture("stock.json");
  auto inv = load_inventory_text(text);
  ASSERT_TRUE(inv) << fmt_settings_load_error(inv.error());
  EXPECT_EQ(inv->next_sheet, 3u);
  ASSERT_EQ(inv->items.size(), 3u);
  EXPECT_TRUE(inv->items[0].reserved);
  EXPECT_TRUE(inv->items[1].deleted);
  EXPECT_EQ(inv->items[2].parent, inv->items[0].id);
  ASSERT_EQ(inv->history.size(), 2u);
  EXPECT_TRUE(inv->history[0].batch);
  EXPECT_EQ(inv->history[0].layout.copies.size(), 3u);
  auto written = write_inventory_json(*inv);
  ASSERT_TRUE(written) << fmt_core_error(written.error());
  EXPECT_EQ(*written, text);
}

TEST(StockFile, SchemaRules) {
  EXPECT_EQ(load_message(R"({"schema":3,"next_sheet":1,"next_remnant":1,"items":[]})"),
            "stock.json isn't valid settings JSON (missing field `history` at line 1 column 55)");
  EXPECT_EQ(load_message(R"({"schema":4,"items":"whatever"})"),
            "stock.json was made by a newer version of Torvane (schema 4). Update Torvane to use it.");
  EXPECT_EQ(load_message(R"({"next_sheet":1})"), "stock.json has no schema version");
  EXPECT_EQ(load_message(R"({"schema":0})"),
            "stock.json uses an old format (schema 0) that this version of Torvane can't read");
  EXPECT_EQ(load_message(""), "stock.json isn't valid settings JSON (EOF while parsing a value at line 1 column 1)");
  // The older road reads a parsed value: no positions in its messages.
  EXPECT_EQ(load_message(R"({"schema":2,"next_sheet":1,"next_remnant":1,"items":[{"id":5}],"history":[]})"),
            "stock.json isn't valid settings JSON (invalid type: integer `5`, expected a formatted UUID string)");

  // Schema 2: a repeated key keeps its last value, and the file is written
  // back at schema 3.
  auto old = load_inventory_text(fixture("stock_schema2.json"));
  ASSERT_TRUE(old) << fmt_settings_load_error(old.error());
  EXPECT_EQ(old->schema, 3u);
  EXPECT_EQ(old->next_sheet, 8u);
  ASSERT_EQ(old->items.size(), 1u);
  EXPECT_EQ(old->items[0].notes, "second");
  auto written = write_inventory_json(*old);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->starts_with("{\n  \"schema\": 3,\n  \"next_sheet\": 8,\n")) << *written;
  // The same repeat in a schema-3 file is refused.
  std::string current = fixture("stock_schema2.json");
  current.replace(current.find("\"schema\": 2"), 11, "\"schema\": 3");
  EXPECT_TRUE(load_message(current).starts_with("stock.json isn't valid settings JSON (duplicate field `notes`"))
      << load_message(current);
}

TEST(StockFile, ValidationCoversEveryItem) {
  Inventory inv = empty_inventory();
  EXPECT_TRUE(validate_inventory(inv).problems.empty());

  // A tombstone at position 3 with a blank label.
  inv.items = {item("S-0001"), item("S-0002"), item("R-0001"), item(" \t\u3000")};
  inv.items[3].deleted = true;
  auto problems = validate_inventory(inv).problems;
  EXPECT_EQ(problems, (std::vector<geometry::FieldProblem>{{"items[3].label", "Label can't be empty."}}));
  auto text = write_inventory_json(inv);
  ASSERT_TRUE(text);
  EXPECT_EQ(load_message(*text), "stock.json has settings problems: Label can't be empty.");
  auto loaded = load_inventory_text(*text);
  ASSERT_FALSE(loaded);
  ASSERT_TRUE(loaded.error().is<SettingsLoadError::Problems>());
  EXPECT_EQ(loaded.error().get<SettingsLoadError::Problems>()->problems.problems, problems);

  // Every check of every item, in list order.
  inv.items = {item("S-0001", 0), item(""), item("S-0003")};
  inv.items[1].thickness_mm = -1;
  inv.items[1].w_mm = std::nan("");
  inv.items[1].l_mm = INFINITY;
  inv.items[2].thickness_mm = 5e-324;  // the least positive double passes
  inv.history.resize(1);               // the history is not checked
  EXPECT_EQ(validate_inventory(inv).problems,
            (std::vector<geometry::FieldProblem>{{"items[0].w_mm", "Width must be greater than 0."},
                                                 {"items[1].label", "Label can't be empty."},
                                                 {"items[1].thickness_mm", "Thickness must be greater than 0."},
                                                 {"items[1].w_mm", "Width must be greater than 0."},
                                                 {"items[1].l_mm", "Length must be greater than 0."}}));
}

TEST(StockFile, WriterRefusesNumbersThatAreNotFinite) {
  Inventory inv = empty_inventory();
  inv.items = {item("S-0001")};
  inv.history.resize(2);
  inv.history[1].thickness_mm = std::nan("");
  auto text = write_inventory_json(inv);
  ASSERT_FALSE(text);
  ASSERT_TRUE(text.error().is<CoreError::Encode>());
  EXPECT_EQ(fmt_core_error(text.error()),
            "Torvane couldn't write these settings (history[1].thickness_mm isn't a finite number).");
  EXPECT_EQ(app_error_kind(text.error()), AppErrorKind::invalid);

  inv.history[1].thickness_mm = 2;
  auto fine = write_inventory_json(inv);
  ASSERT_TRUE(fine);
  auto back = load_inventory_text(*fine);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, inv);
}

}  // namespace
