// The stock records' JSON form: round trips on both roads with the written
// key order, read defaults and nulls, the readers' refusals in one table for
// text and parsed values, the positional forms, the UUID and timestamp texts,
// and the writers' refusal of floats that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/stock/stock_json.hpp"

namespace {
using namespace torvane::core;
namespace base = torvane::base;
using Changes = std::vector<std::pair<std::string, std::string>>;

// The result is dereferenced without a check, so the text must be a valid UUID; the timestamp
// helper below makes the same demand. Use them for literals in the tests only, and send texts that
// should be refused through the readers.
base::Uuid id(std::string_view text) { return *base::read_uuid(text); }
base::Timestamp at(std::string_view text) { return *base::read_timestamp(text); }

// An inventory with a reserved sheet, a tombstone, a remnant with a parent,
// a cut record with a layout and a batch, and an unusable-area record.
Inventory sample() {
  // The two counters stand one past the highest labels used below, S-0002 and R-0001. `schema` is
  // not set here, so the round trips compare whatever value a new Inventory starts with.
  Inventory inv;
  inv.next_sheet = 3;
  inv.next_remnant = 2;

  StockItem a;
  a.id = id("0f8fad5b-d9cb-469f-a165-70867728950e");
  a.label = "S-0001";
  a.material = "Mild steel";
  a.thickness_mm = 3.0;
  a.w_mm = 1219.2;
  a.l_mm = 2438.4;
  a.location = "Rack 2";
  a.status = StockStatus::used;
  // The line break, the quotes and the two-byte letter make the writer escape some characters and
  // pass another through; the round-trip test looks for the exact escaped text.
  a.notes = "Line one\nline \"two\" é";
  // The job id is the same as the cut record's `job_id` further down, and the fraction of a second
  // checks that timestamps keep their milliseconds.
  a.reserved = Reservation{id("7c9e6679-7425-40de-944b-e07fc1f90ae7"), "Bracket run", "ana",
                           at("2025-03-02T08:00:00.125Z")};
  a.created = at("2025-03-01T10:15:30Z");
  a.updated = at("2025-03-02T08:00:00.125Z");
  a.rev = 4;

  // The copy takes over every field of the first item, so whatever should differ has to be changed
  // or cleared here. If `reserved` stayed set, the key checks that expect this item to be written
  // without it would fail.
  StockItem b = a;
  b.id = id("a8098c1a-f86e-11da-bd1a-00112444be1e");
  b.label = "S-0002";
  b.status = StockStatus::scrapped;
  b.reserved.reset();
  b.location.clear();
  b.notes.clear();
  b.rev = 2;
  b.deleted = true;

  StockItem c;
  c.id = id("16fd2706-8baf-433b-82eb-8c7fada847da");
  c.label = "R-0001";
  c.kind = StockKind::remnant;
  c.material = "Mild steel";
  c.thickness_mm = 3.0;
  c.w_mm = 600.5;
  c.l_mm = 0.25;
  c.location = "Rack 2";
  // The parent is the first item's id, which makes this the one item with a parent; the other two
  // are written with a null there.
  c.parent = a.id;
  c.notes = "From S-0001";
  c.created = c.updated = at("2025-03-02T09:30:00Z");
  c.rev = 1;
  inv.items = {a, b, c};

  CutRecord cut;
  cut.id = id("886313e1-3b8a-5372-9b90-0c9aee199e5d");
  cut.job_id = id("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  cut.job_name = "Bracket run";
  cut.sheet_index = 1;
  cut.sheet_count = 2;
  cut.stock = a.id;
  cut.stock_label = "S-0001";
  cut.preset_name = "Steel 3 mm";
  cut.material = "Mild steel";
  cut.thickness_mm = 3.0;
  cut.parts = {{"bracket", 2}};
  cut.remnants = {c.id};
  // Outlines are flat lists of x and y in turn. The second one runs from -300.25 to 300.25 and
  // from -0.125 to 0.125, which is 600.5 by 0.25, the size of the remnant R-0001 above.
  cut.layout.shapes = {{"bracket", {0, 0, 100, 0, 100, 50.5, 0, 50.5}},
                       {"R-0001 offcut", {-300.25, -0.125, 300.25, -0.125, 300.25, 0.125, -300.25, 0.125}}};
  // Each copy gives an index into `shapes`, then x, y and the rotation. The first two place the
  // bracket, the second turned by 90, and the third places the offcut.
  cut.layout.copies = {{0, 10, 20, 0}, {0, 120, 20, 90}, {1, 900.25, 0.125, 0}};
  cut.batch = id("e0b6c6f4-3c0e-4a1b-9f6e-1d2c3b4a5f60");
  cut.created = cut.updated = at("2025-03-02T09:30:00.5Z");
  cut.rev = 1;

  // The job id, stock, batch, parts, remnants and layout are left unset on purpose: this record
  // shows how absent and empty values are written, such as the all-zero UUID and the empty layout.
  CutRecord area;
  area.id = id("5b1f0e8c-2d4a-4c3b-8e7f-6a5b4c3d2e1f");
  area.job_name = "Unavailable";
  area.sheet_count = 1;
  area.material = "Mild steel";
  area.thickness_mm = 3.0;
  area.created = area.updated = at("2025-03-03T00:00:00Z");
  area.rev = 2;
  area.deleted = true;
  inv.history = {cut, area};
  return inv;
}

// The parameter has to be an ordered_json, which keeps keys in the order they were read. A plain
// nlohmann::json sorts its keys, so passing one would hide the order the writer used.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// This is the written order with every key present, and the array form of an item takes its
// elements in the same order. A new field has to be added here at its written place, and the key
// counts in the tests below change with it.
const std::vector<std::string> item_keys = {"id",     "label",  "kind",     "material", "thickness_mm", "w_mm",
                                            "l_mm",   "location", "status", "parent",   "notes",        "reserved",
                                            "created", "updated", "rev",    "deleted"};
const std::vector<std::string> cut_keys = {
    "id",       "job_id",       "job_name", "sheet_index", "sheet_count", "stock",   "stock_label",
    "preset_name", "material",  "thickness_mm", "parts",   "partial",     "remnants", "layout",
    "batch",    "created",      "updated",  "rev",         "deleted"};

// One inventory goes from text to text, from text through a parsed value, and from value to value.
// Each result is compared with the original as a whole, so a field that one road loses shows up
// even if no line below names it.
TEST(StockJson, RoundTripsOnBothRoads) {
  const Inventory inv = sample();
  auto text = write_stock_json_text(inv, json::Style::indented);
  ASSERT_TRUE(text) << text.error().message;
  // The indented form ends in exactly one newline; the second half of the condition rules out a
  // blank line at the end.
  ASSERT_TRUE(text->ends_with("}\n") && !text->ends_with("\n\n"));

  auto from_text = read_stock_json_text<Inventory>(*text);
  ASSERT_TRUE(from_text) << from_text.error().message;
  EXPECT_EQ(*from_text, inv);
  // The text parsed first and read as a value gives the same inventory.
  auto crossed = read_stock_json_value<Inventory>(nlohmann::json::parse(*text));
  ASSERT_TRUE(crossed) << crossed.error().message;
  EXPECT_EQ(*crossed, inv);

  auto value = write_stock_json_value(inv);
  ASSERT_TRUE(value) << value.error().message;
  auto from_value = read_stock_json_value<Inventory>(*value);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, inv);

  // Key order of the text: field order, `reserved` only where there is one.
  const auto doc = nlohmann::ordered_json::parse(*text);
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"schema", "next_sheet", "next_remnant", "items", "history"}));
  // `reserved` is the only key left out when it has no value. `parent` stays and is written as
  // null, so the other two items have 15 keys in place of 16.
  std::vector<std::string> without_reserved = item_keys;
  std::erase(without_reserved, "reserved");
  EXPECT_EQ(keys_of(doc["items"][0]), item_keys);
  EXPECT_EQ(keys_of(doc["items"][0]["reserved"]), (std::vector<std::string>{"job_id", "job_name", "by", "at"}));
  EXPECT_EQ(keys_of(doc["items"][1]), without_reserved);
  EXPECT_EQ(keys_of(doc["items"][2]), without_reserved);
  // One list serves both records because a cut record writes all of its keys, even when the value
  // is null, false or empty.
  for (const auto& record : doc["history"]) EXPECT_EQ(keys_of(record), cut_keys);
  EXPECT_EQ(keys_of(doc["history"][0]["layout"]), (std::vector<std::string>{"shapes", "copies"}));
  EXPECT_EQ(keys_of(doc["history"][0]["layout"]["copies"][0]),
            (std::vector<std::string>{"shape", "x_mm", "y_mm", "rotation_deg"}));

  // The written values: nulls for absent optionals, whole floats with ".0",
  // empty lists and an empty layout on the area record.
  EXPECT_TRUE(doc["items"][0]["parent"].is_null());
  EXPECT_EQ(doc["items"][2]["parent"], "0f8fad5b-d9cb-469f-a165-70867728950e");
  // These checks search the raw text, since the parsed document can't show the difference:
  // nlohmann compares 3 and 3.0 as equal, and escapes are already resolved there.
  EXPECT_NE(text->find("\"thickness_mm\": 3.0,"), std::string::npos);
  EXPECT_NE(text->find("\"at\": \"2025-03-02T08:00:00.125Z\""), std::string::npos);
  EXPECT_NE(text->find("\"notes\": \"Line one\\nline \\\"two\\\" é\""), std::string::npos);
  // Only the area record can match this, as the first cut has a remnant, a layout and a batch. It
  // also fixes the indentation and shows that an empty list stays on one line.
  EXPECT_NE(text->find("\"remnants\": [],\n      \"layout\": {\n        \"shapes\": [],\n        \"copies\": []\n"
                       "      },\n      \"batch\": null,"),
            std::string::npos)
      << *text;
  EXPECT_EQ(doc["history"][1]["stock"], nullptr);
  EXPECT_EQ(doc["history"][1]["stock_label"], "");
  EXPECT_EQ(doc["history"][1]["partial"], false);
  EXPECT_EQ(doc["history"][1]["job_id"], "00000000-0000-0000-0000-000000000000");

  // The value form: the same keys, each object's in byte order.
  const nlohmann::json& item0 = (*value)["items"][0];
  // The first item has a reservation and so all 16 keys, the tombstone has 15, and a cut record
  // has 19 whatever its content.
  EXPECT_EQ(item0.size(), 16u);
  EXPECT_EQ((*value)["items"][1].size(), 15u);
  EXPECT_EQ((*value)["history"][1].size(), 19u);
  // The value is turned into text and read back as ordered_json, so the key order seen here is the
  // one the value form really produces. nlohmann::json keeps its keys sorted, so `created` comes
  // first in an item and `history` first in the inventory.
  const auto sorted = nlohmann::ordered_json::parse(json::value_text(*value, json::Style::compact));
  std::vector<std::string> sorted_item = item_keys;
  std::sort(sorted_item.begin(), sorted_item.end());
  EXPECT_EQ(keys_of(sorted["items"][0]), sorted_item);
  EXPECT_EQ(keys_of(sorted), (std::vector<std::string>{"history", "items", "next_remnant", "next_sheet", "schema"}));

  // The compact text carries the same content.
  auto compact = write_stock_json_text(inv, json::Style::compact);
  ASSERT_TRUE(compact);
  // The line break inside the first item's notes does not disturb this search, because it is
  // written as a backslash and an n. No string in the sample contains a quote, colon and space in
  // a row either, so the next check sees only the layout of the text.
  EXPECT_EQ(compact->find('\n'), std::string::npos);
  EXPECT_EQ(compact->find("\": "), std::string::npos);
  EXPECT_EQ(*read_stock_json_text<Inventory>(*compact), inv);
}

// An item object with only the required keys and a null parent.
std::string item_doc(const Changes& changes = {}) {
  // `location`, `notes`, `reserved` and `deleted` are left out because they may be absent. The
  // order and length of these entries fix the columns expected in the tests: `rev` comes last and
  // its value starts at column 253, so any edit here shifts those numbers.
  Changes keys = {{"id", "\"0f8fad5b-d9cb-469f-a165-70867728950e\""},
                  {"label", "\"S-0001\""},
                  {"kind", "\"sheet\""},
                  {"material", "\"Mild steel\""},
                  {"thickness_mm", "3"},
                  {"w_mm", "1219.2"},
                  {"l_mm", "2438.4"},
                  {"status", "\"in_stock\""},
                  {"parent", "null"},
                  {"created", "\"2025-03-01T10:15:30Z\""},
                  {"updated", "\"2025-03-01T10:15:30Z\""},
                  {"rev", "1"}};
  // A change replaces the value of a key that is already listed, at its old place, and any other
  // key goes to the end. Values are pasted in as raw JSON, which lets a test put in a second key,
  // as with `1,"rev":2`.
  for (const auto& [k, v] : changes) {
    bool found = false;
    for (auto& [bk, bv] : keys)
      if (bk == k && !found) {
        bv = v;
        found = true;
      }
    if (!found) keys.emplace_back(k, v);
  }
  std::string out = "{";
  for (const auto& [k, v] : keys) {
    // An empty value drops the key altogether, which is how the tests build a document with a
    // missing field.
    if (v.empty()) continue;
    // The length is above 1 once something follows the opening brace, so the commas stay right
    // even when the first key is dropped.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

// A cut record object without the six keys that have defaults, and `stock`.
std::string cut_doc(const Changes& changes = {}) {
  Changes keys = {{"id", "\"886313e1-3b8a-5372-9b90-0c9aee199e5d\""},
                  {"job_id", "\"00000000-0000-0000-0000-000000000000\""},
                  {"job_name", "\"Unavailable\""},
                  {"sheet_index", "0"},
                  {"sheet_count", "1"},
                  {"preset_name", "\"\""},
                  {"material", "\"Steel\""},
                  {"thickness_mm", "3"},
                  {"parts", "[]"},
                  {"created", "\"2025-03-01T10:15:30Z\""},
                  {"updated", "\"2025-03-01T10:15:30Z\""},
                  {"rev", "1"}};
  std::string out = "{";
  for (auto [k, v] : keys) {
    // The loop does not stop at a match, so if a key is changed twice the last change counts. An
    // empty value then drops the key, as in `item_doc`.
    for (const auto& [ck, cv] : changes)
      if (ck == k) v = cv;
    if (v.empty()) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  // Changes to keys outside the base list, such as `layout` or `batch`, are appended in the order
  // given. The comma is written each time, so at least one base key must remain, and an empty
  // value does not drop a key here.
  for (const auto& [ck, cv] : changes) {
    bool known = false;
    for (const auto& [k, v] : keys) known = known || k == ck;
    if (!known) out += ",\"" + ck + "\":" + cv;
  }
  return out + "}";
}

// The text road's message comes first, then the value road's, as in `both`. A function call is
// used because a bare braced pair inside EXPECT_EQ would be split by the macro at its comma.
std::pair<std::string, std::string> msgs(std::string text, std::string value) { return {text, value}; }

// Reads on both roads; a road that reads gives "".
template <class T>
std::pair<std::string, std::string> both(const std::string& text) {
  // The text must be well-formed JSON even when the record in it is wrong, since nlohmann's parse
  // throws on a syntax error and the test would end there instead of comparing messages.
  auto t = read_stock_json_text<T>(text);
  auto v = read_stock_json_value<T>(nlohmann::json::parse(text));
  return {t ? "" : t.error().message, v ? "" : v.error().message};
}

TEST(StockJson, DefaultsAndNulls) {
  auto item = read_stock_json_text<StockItem>(item_doc());
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->location, "");
  EXPECT_EQ(item->notes, "");
  EXPECT_FALSE(item->parent);
  EXPECT_FALSE(item->reserved);
  EXPECT_FALSE(item->deleted);
  EXPECT_EQ(item->thickness_mm, 3.0);
  // The base document has a null `parent` and no `reserved`; this one has it the other way round.
  // Equal results show that absent and null mean the same for both fields.
  EXPECT_EQ(*read_stock_json_text<StockItem>(item_doc({{"parent", ""}, {"reserved", "null"}})), *item);
  // Written back with "parent": null and without `reserved`.
  auto written = write_stock_json_text(*item, json::Style::compact);
  ASSERT_TRUE(written);
  // `created` directly after `notes` proves that `reserved` was left out, as its place is between
  // the two. The next check shows the integer 3 of the input coming back as 3.0.
  EXPECT_NE(written->find("\"parent\":null,\"notes\":\"\",\"created\""), std::string::npos) << *written;
  EXPECT_NE(written->find("\"thickness_mm\":3.0,"), std::string::npos) << *written;
  // 4294967295 is the largest 32-bit unsigned value. The refusal table has the next number up,
  // 4294967296, which must fail.
  EXPECT_EQ(read_stock_json_text<StockItem>(item_doc({{"rev", "4294967295"}}))->rev, 4294967295u);

  // A default covers an absent key, not a null one. The key is appended after `rev`: the comma is
  // at column 254, `"location":` fills 255 to 265, and the null starts at 266.
  EXPECT_EQ(both<StockItem>(item_doc({{"location", "null"}})),
            msgs("invalid type: null, expected a string at line 1 column 266",
                                                "invalid type: null, expected a string"));
  EXPECT_EQ(both<StockItem>(item_doc({{"notes", "null"}})).second, "invalid type: null, expected a string");
  // A status may also be given as an object whose single key is the variant name and whose value
  // is null; both roads take it.
  EXPECT_EQ(both<StockItem>(item_doc({{"status", "{\"scrapped\":null}"}})), msgs("", ""));
  EXPECT_EQ(read_stock_json_text<StockItem>(item_doc({{"status", "{\"scrapped\":null}"}}))->status,
            StockStatus::scrapped);

  auto r = read_stock_json_text<Reservation>(
      R"({"job_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","job_name":"J","at":"2025-03-01T10:15:30Z"})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->by, "");

  auto n = read_stock_json_value<NewStock>(R"({"material":"Al","thickness_mm":2,"w_mm":10,"l_mm":20})"_json);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, (NewStock{"Al", 2.0, 10.0, 20.0, "", ""}));

  auto cut = read_stock_json_text<CutRecord>(cut_doc());
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_FALSE(cut->stock);
  EXPECT_EQ(cut->stock_label, "");
  EXPECT_FALSE(cut->partial);
  EXPECT_TRUE(cut->remnants.empty());
  EXPECT_EQ(cut->layout, SheetLayout{});
  EXPECT_FALSE(cut->batch);
  EXPECT_FALSE(cut->deleted);
  // `stock` and `batch` are optional, so null reads like an absent key. `stock_label`, `layout`
  // and `partial` below may be absent too but refuse null.
  EXPECT_EQ(*read_stock_json_text<CutRecord>(cut_doc({{"stock", "null"}, {"batch", "null"}})), *cut);
  EXPECT_EQ(both<CutRecord>(cut_doc({{"stock_label", "null"}})).second, "invalid type: null, expected a string");
  EXPECT_EQ(both<CutRecord>(cut_doc({{"layout", "null"}})).second,
            "invalid type: null, expected struct SheetLayout");
  EXPECT_EQ(both<CutRecord>(cut_doc({{"partial", "null"}})).second, "invalid type: null, expected a boolean");
}

// One fault per document, read from text and from the parsed value; the
// value road's message is the text road's without the position, or "" where
// the parsed value already dropped the fault (a repeated key).
TEST(StockJson, RefusalsGolden) {
  // The refusal lists the fields in declaration order, so this text and the next one have to
  // change together with the key lists above.
  const std::string all16 =
      "one of `id`, `label`, `kind`, `material`, `thickness_mm`, `w_mm`, `l_mm`, `location`, `status`, "
      "`parent`, `notes`, `reserved`, `created`, `updated`, `rev`, `deleted`";
  const std::string all19 =
      "one of `id`, `job_id`, `job_name`, `sheet_index`, `sheet_count`, `stock`, `stock_label`, `preset_name`, "
      "`material`, `thickness_mm`, `parts`, `partial`, `remnants`, `layout`, `batch`, `created`, `updated`, "
      "`rev`, `deleted`";
  // `read` is a plain function pointer to one instance of `both`, which lets one table hold cases
  // for different record types.
  struct Case {
    std::pair<std::string, std::string> (*read)(const std::string&);
    std::string text;
    std::string message;  // without the position
    int column;           // of the text road, on line 1
    bool value_reads = false;
  };
  // The column points to where the fault is noticed. A bad value is reported at its first
  // character, as with `rev` at 253, and an unknown or repeated key at its opening quote. A
  // missing field is only known at the closing brace: with `rev` dropped, the brace moves up to
  // 246.
  const std::vector<Case> cases = {
      {&both<StockItem>, item_doc({{"colour", "\"red\""}}), "unknown field `colour`, expected " + all16, 255},
      {&both<StockItem>, item_doc({{"rev", "1,\"rev\":2"}}), "duplicate field `rev`", 255, true},
      {&both<StockItem>, item_doc({{"kind", "\"Sheet\""}}), "unknown variant `Sheet`, expected `sheet` or `remnant`",
       70},
      {&both<StockItem>, item_doc({{"status", "\"In_stock\""}}),
       "unknown variant `In_stock`, expected one of `in_stock`, `used`, `scrapped`", 156},
      {&both<StockItem>, item_doc({{"rev", "4294967296"}}), "invalid value: integer `4294967296`, expected u32", 253},
      {&both<StockItem>, item_doc({{"rev", "-1"}}), "invalid value: integer `-1`, expected u32", 253},
      {&both<StockItem>, item_doc({{"rev", "2.0"}}), "invalid type: floating point `2.0`, expected u32", 253},
      {&both<StockItem>, item_doc({{"rev", "2.5"}}), "invalid type: floating point `2.5`, expected u32", 253},
      {&both<StockItem>, item_doc({{"id", "5"}}), "invalid type: integer `5`, expected a formatted UUID string", 7},
      {&both<StockItem>, item_doc({{"id", "\"0f8fad5b\""}}),
       "UUID parsing failed: invalid length: found 8", 7},
      {&both<StockItem>, item_doc({{"rev", ""}}), "missing field `rev`", 246},
      {&both<StockItem>, "[1]", "invalid type: integer `1`, expected a formatted UUID string", 2},
      {&both<StockItem>, "\"S-0001\"", "invalid type: string \"S-0001\", expected struct StockItem", 1},
      {&both<Reservation>, R"({"job_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","job_name":"J"})", "missing field `at`",
       64},
      {&both<Reservation>, R"({"who":1})", "unknown field `who`, expected one of `job_id`, `job_name`, `by`, `at`", 2},
      {&both<NewStock>, R"({"material":"Al","label":"S-1"})",
       "unknown field `label`, expected one of `material`, `thickness_mm`, `w_mm`, `l_mm`, `location`, `notes`", 18},
      {&both<Inventory>, R"({"schema":3,"extra":[]})",
       "unknown field `extra`, expected one of `schema`, `next_sheet`, `next_remnant`, `items`, `history`", 13},
      {&both<CutCount>, R"({"name":"a","cnt":1})", "unknown field `cnt`, expected `name` or `count`", 13},
      {&both<CutShape>, R"({"name":"a","points":[]})", "unknown field `points`, expected `name` or `outline`", 13},
      {&both<SheetLayout>, R"({"shapes":[],"parts":[]})", "unknown field `parts`, expected `shapes` or `copies`", 14},
      {&both<CutCopy>, R"({"shape":0,"mirrored":false})",
       "unknown field `mirrored`, expected one of `shape`, `x_mm`, `y_mm`, `rotation_deg`", 12},
      {&both<CutCopy>, R"({"shape":0.5})", "invalid type: floating point `0.5`, expected u32", 10},
      {&both<CutRecord>, cut_doc({{"note", "\"x\""}}), "unknown field `note`, expected " + all19, 289},
      {&both<CutRecord>, cut_doc({{"sheet_index", "-1"}}), "invalid value: integer `-1`, expected u32", 133},
      {&both<CutRecord>, cut_doc({{"parts", "{}"}}), "invalid type: map, expected a sequence", 212},
      {&both<CutRecord>, cut_doc({{"parts", "[[\"a\"]]"}}),
       "invalid length 1, expected struct CutCount with 2 elements", 217},
      {&both<CutRecord>, cut_doc({{"layout", "{\"shapes\":[]}"}}), "missing field `copies`", 310},
      {&both<CutRecord>, cut_doc({{"layout", "{\"shapes\":[],\"copies\":[[0,1,2]]}"}}),
       "invalid length 3, expected struct CutCopy with 4 elements", 327},
      {&both<CutRecord>, cut_doc({{"layout", "{\"shapes\":[[\"a\"]],\"copies\":[]}"}}),
       "invalid length 1, expected struct CutShape with 2 elements", 313},
      {&both<CutRecord>, cut_doc({{"layout", "[[]]"}}),
       "invalid length 1, expected struct SheetLayout with 2 elements", 301},
      {&both<CutRecord>, cut_doc({{"remnants", "[\"x\"]"}}),
       "UUID parsing failed: invalid length: found 1", 301},
      {&both<CutRecord>, cut_doc({{"job_id", ""}}), "missing field `job_id`", 240},
      {&both<CutRecord>, "true", "invalid type: boolean `true`, expected struct CutRecord", 1},
  };
  for (const Case& c : cases) {
    auto [text, value] = c.read(c.text);
    // Where `value_reads` is set, the value road must succeed: nlohmann keeps a single value for a
    // repeated key, so the reader never sees the repeat.
    EXPECT_EQ(value, c.value_reads ? "" : c.message) << c.text;
    EXPECT_EQ(text, c.message + " at line 1 column " + std::to_string(c.column)) << c.text;
  }
}

TEST(StockJson, EnumerationGivenAsNumber) {
  // From text a number cannot start an enumeration; from a value its type is named.
  auto [text, value] = both<StockItem>(item_doc({{"kind", "1"}}));
  EXPECT_EQ(text, "expected value at line 1 column 70");
  EXPECT_EQ(value, "invalid type: integer `1`, expected string or map");
}

TEST(StockJson, ArrayForms) {
  // All 16 fields in written order without names. An absent parent or reservation needs a null to
  // hold its place, or everything after it would move up by one.
  const std::string item16 =
      R"(["0f8fad5b-d9cb-469f-a165-70867728950e","S-0001","sheet","Steel",3,1000,2000,"Rack","in_stock",null,)"
      R"("n",null,"2025-03-01T10:15:30Z","2025-03-01T10:15:30Z",1,true])";
  auto full = read_stock_json_text<StockItem>(item16);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_TRUE(full->deleted);
  EXPECT_EQ(full->location, "Rack");

  // Cutting from the last `,true]` removes `deleted`, the final element, which may be missing. The
  // next cut takes away `rev`, which may not, so 14 elements are refused at the closing bracket in
  // column 155.
  std::string item15 = item16.substr(0, item16.rfind(",true]")) + "]";
  EXPECT_EQ(both<StockItem>(item15), msgs("", ""));
  EXPECT_FALSE(read_stock_json_text<StockItem>(item15)->deleted);
  std::string item14 = item15.substr(0, item15.rfind(",1]")) + "]";
  EXPECT_EQ(both<StockItem>(item14),
            msgs(
                "invalid length 14, expected struct StockItem with 16 elements at line 1 column 155",
                "invalid length 14, expected struct StockItem with 16 elements"));

  // The first five elements with the array left open, so it can be completed in full or closed
  // early to give a record that is too short.
  const std::string head =
      R"(["886313e1-3b8a-5372-9b90-0c9aee199e5d","00000000-0000-0000-0000-000000000000","Job",0,1)";
  // The nested records are positional as well: a part is a name and a count, the layout is a list
  // of shapes followed by a list of copies, and a copy is four numbers.
  const std::string cut19 = head +
                            R"(,null,"","P","Steel",3,[["a",1]],false,[],[[["a",[0,0,1,0,1,1]]],[[0,5,5,90]]],)"
                            R"("e0b6c6f4-3c0e-4a1b-9f6e-1d2c3b4a5f60","2025-03-01T10:15:30Z","2025-03-01T10:15:30Z",3,true])";
  auto cut = read_stock_json_text<CutRecord>(cut19);
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_TRUE(cut->deleted);
  EXPECT_EQ(cut->rev, 3u);
  EXPECT_EQ(cut->layout.copies, (std::vector<CutCopy>{{0, 5.0, 5.0, 90.0}}));
  EXPECT_EQ(*read_stock_json_value<CutRecord>(nlohmann::json::parse(cut19)), *cut);

  const std::string cut18 = cut19.substr(0, cut19.rfind(",true]")) + "]";
  auto c18 = read_stock_json_text<CutRecord>(cut18);
  ASSERT_TRUE(c18) << c18.error().message;
  EXPECT_FALSE(c18->deleted);
  const std::string cut17 = cut18.substr(0, cut18.rfind(",3]")) + "]";
  EXPECT_EQ(both<CutRecord>(cut17).second, "invalid length 17, expected struct CutRecord with 19 elements");
  // `stock` has no default in the array form.
  EXPECT_EQ(both<CutRecord>(head + "]"),
            msgs(
                "invalid length 5, expected struct CutRecord with 19 elements at line 1 column 89",
                "invalid length 5, expected struct CutRecord with 19 elements"));
  // One element too many is reported differently on each road. The text reader stops where it
  // expected the array to end, while the value reader knows the whole length and names 20.
  const std::string cut20 = cut19.substr(0, cut19.size() - 1) + ",false]";
  auto [t20, v20] = both<CutRecord>(cut20);
  EXPECT_TRUE(t20.starts_with("trailing characters at line 1 column ")) << t20;
  EXPECT_EQ(v20, "invalid length 20, expected fewer elements in array");

  // `location` and `notes` come last and have defaults, so four elements are enough. With three,
  // `l_mm` is missing and the read fails.
  EXPECT_EQ(both<NewStock>(R"(["Al",2,10,20])"), msgs("", ""));
  EXPECT_EQ(both<NewStock>(R"(["Al",2,10])").second, "invalid length 3, expected struct NewStock with 6 elements");
  // `by` may be left out of an object, but here it stands before the required `at`, so the array
  // form needs all four elements.
  EXPECT_EQ(both<Reservation>(R"(["7c9e6679-7425-40de-944b-e07fc1f90ae7","J","by"])").second,
            "invalid length 3, expected struct Reservation with 4 elements");
  EXPECT_EQ(both<Inventory>(R"([3,1,1,[]])").second, "invalid length 4, expected struct Inventory with 5 elements");
  EXPECT_EQ(both<CutCount>(R"(["a",1,2])").second, "invalid length 3, expected fewer elements in array");
}

TEST(StockJson, UuidAndTimestampTexts) {
  // Any offset is read and the instant kept; UTC "Z" written, the fraction
  // only when not zero.
  auto item = read_stock_json_text<StockItem>(item_doc({{"created", "\"2025-03-01T12:15:30+02:00\""},
                                                        {"updated", "\"2025-03-01T10:15:30.500000000Z\""}}));
  ASSERT_TRUE(item) << item.error().message;
  auto text = write_stock_json_text(*item, json::Style::compact);
  ASSERT_TRUE(text);
  // 12:15:30 at two hours ahead of UTC is 10:15:30Z, and the nine-digit fraction .500000000
  // shrinks to .5.
  EXPECT_NE(text->find("\"created\":\"2025-03-01T10:15:30Z\",\"updated\":\"2025-03-01T10:15:30.5Z\""),
            std::string::npos)
      << *text;
  // The first text has no offset and the second no time at all. Only the start of the message is
  // compared, so the parser's own wording after the prefix is left open.
  for (const char* bad : {"\"2025-03-01T10:15:30\"", "\"2025-03-01\""}) {
    auto [t, v] = both<StockItem>(item_doc({{"created", bad}}));
    EXPECT_TRUE(v.starts_with("timestamp can't be parsed: ")) << v;
    EXPECT_TRUE(t.starts_with(v + " at line 1 column ")) << t;
  }

  // The four text forms read, in either case; written lower-case hyphenated.
  for (const char* form : {"\"0F8FAD5B-D9CB-469F-A165-70867728950E\"", "\"0f8fad5bd9cb469fa16570867728950e\"",
                           "\"{0f8fad5b-d9cb-469f-a165-70867728950e}\"",
                           "\"urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E\""}) {
    // The same text is used for `id` and `parent`, so the required and the optional UUID are both
    // shown to take each form.
    auto r = read_stock_json_value<StockItem>(nlohmann::json::parse(item_doc({{"id", form}, {"parent", form}})));
    ASSERT_TRUE(r) << form << ": " << r.error().message;
    auto w = write_stock_json_text(*r, json::Style::compact);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->starts_with("{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",")) << *w;
    EXPECT_NE(w->find("\"parent\":\"0f8fad5b-d9cb-469f-a165-70867728950e\""), std::string::npos) << *w;
  }

  // Neither a copy's shape index nor an outline's length is checked.
  auto cut = read_stock_json_text<CutRecord>(
      cut_doc({{"layout", R"({"shapes":[{"name":"a","outline":[0,0,1]}],"copies":[{"shape":7,"x_mm":1,"y_mm":2,)"
                          R"("rotation_deg":0}]})"}}));
  ASSERT_TRUE(cut) << cut.error().message;
  // The layout has one shape, yet index 7 is read as it stands, and so is an outline of three
  // numbers, which can't form whole x and y pairs. Code that uses a loaded layout can't rely on
  // either being in order.
  EXPECT_EQ(cut->layout.copies[0].shape, 7u);
  EXPECT_EQ(cut->layout.shapes[0].outline.size(), 3u);
}

TEST(StockJson, WritersRefuseNumbersThatAreNotFinite) {
  Inventory inv = sample();
  // The bad number sits deep in the record so that the message has to give the full path, with the
  // list indexes counted from zero.
  inv.history[0].layout.copies[2].x_mm = std::numeric_limits<double>::infinity();
  auto text = write_stock_json_text(inv, json::Style::indented);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "history[0].layout.copies[2].x_mm isn't a finite number");
  EXPECT_FALSE(write_stock_json_value(inv));

  // Written on its own, the item is the root, so the path is just `w_mm` with no `items[0]` before
  // it.
  StockItem item = sample().items[0];
  item.w_mm = std::nan("");
  EXPECT_EQ(write_stock_json_value(item).error().message, "w_mm isn't a finite number");
  // The first number is finite and passes, so the message names index 1, the element at fault, and
  // not the list as a whole.
  CutShape shape{"a", {0, -std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(write_stock_json_text(shape, json::Style::compact).error().message, "outline[1] isn't a finite number");
  // Negative zero and tiny values are finite and written.
  shape.outline = {-0.0, 5e-324};
  // The minus sign of zero is kept, and 5e-324, the least positive double, is written in its short
  // form and not rounded to zero.
  EXPECT_EQ(*write_stock_json_text(shape, json::Style::compact), "{\"name\":\"a\",\"outline\":[-0.0,5e-324]}");
}

}  // namespace
