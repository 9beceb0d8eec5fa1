/*
 * Checks the sync state through its JSON text, its file and the calls that change it. The loading
 * tests give the loader a text or a temporary folder and compare the state or the rendered error
 * message; the writing test saves a state and reads it back. The other tests take one state
 * through joining a company, machine sharing, seen marks and label blocks, so their later checks
 * depend on the calls before them.
 */
#include "core/sync/sync_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/machine/machine_library.hpp"
#include "core/tests/stock_fixture.hpp"

namespace torvane::core {
namespace {

using testing::at_second;
using testing::numbered_id;

// Renders a failed load as a message about sync.json. A text that loads yields "loaded", which
// contains none of the expected messages, so a case the loader wrongly accepts still fails its
// check.
std::string load_error_text(std::string_view text) {
  auto state = load_sync_state_text(text);
  if (state) return "loaded";
  return settings_load_error_to_string(SettingsFileError{"sync.json", state.error()});
}

TEST(SyncStateFile, Loading) {
  const base::testing::TempFolder folder;
  const auto& dir = folder.path();
  auto missing = load_sync_state(dir);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, default_sync_state());
  // In the object form schema alone is enough; the other fields take their defaults.
  EXPECT_EQ(*load_sync_state_text(R"({"schema": 3})"), default_sync_state());

  // Schema 2 is still read. The loaded state keeps cursor 5 but carries schema 3, so writing it
  // back gives a file in the newer schema.
  auto old = load_sync_state_text(R"({"schema": 2, "cursor": 5})");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->cursor, 5);
  EXPECT_EQ(old->schema, 3u);
  EXPECT_NE(write_sync_state_json(*old)->find("\"schema\": 3"), std::string::npos);

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"schema": 3, "cursor": -1})", "sync.json has settings problems: The sync position can't be negative."},
      {R"({"schema": 3, "note": 1})",
       "unknown field `note`, expected one of `schema`, `company`, `cursor`, `seen`, `sheet_labels_end`, "
       "`remnant_labels_end`, `machine_record`, `machine_unshared`, `company_machines`"},
      {R"({"schema": 3, "seen": {"cut/x": {"updated": "2025-01-01T00:00:00Z", "by": "me"}}})",
       "unknown field `by`, expected `updated` or `text`"},
      {R"({"schema": 3, "seen": {"cut/x": {"text": "a"}}})", "missing field `updated`"},
      {R"({"cursor": 5})", "sync.json has no schema version"},
      {R"({"schema": 4})", "sync.json was made by a newer version of Torvane (schema 4). Update Torvane to use it."},
      {R"({"schema": 3, "cursor": 1.5})", "invalid type"},
  };
  for (const Case& c : cases) EXPECT_NE(load_error_text(c.text).find(c.error), std::string::npos) << c.text << "\n"
                                                                                                  << load_error_text(c.text);
}

TEST(SyncStateFile, ArrayForms) {
  // The whole file may be the record's array form, which needs schema and
  // company; the version is its first element.
  EXPECT_NE(load_error_text("[3]").find("invalid length 1, expected struct SyncState with 9 elements"),
            std::string::npos)
      << load_error_text("[3]");
  // With no first element there is no version, so this fails like an object without schema and not
  // as an array of the wrong length.
  EXPECT_EQ(load_error_text("[]"), "sync.json has no schema version");
  EXPECT_EQ(load_error_text("[0, null]"),
            "sync.json uses an old format (schema 0) that this version of Torvane can't read");
  EXPECT_EQ(load_error_text("[3, null, -1]"), "sync.json has settings problems: The sync position can't be negative.");
  // The text lacks its closing bracket and must be reported as cut off, although the elements
  // before the end are readable.
  EXPECT_NE(load_error_text(R"([3, null, 7, {"cut/a": ["2025-01-01T00:00:00Z"]})").find("EOF while parsing"),
            std::string::npos);
  auto older = load_sync_state_text("[2, null, 4]");
  ASSERT_TRUE(older.has_value()) << load_error_text("[2, null, 4]");
  EXPECT_EQ(older->cursor, 4);
  EXPECT_EQ(older->schema, 3u);

  // An entry of seen may be an array too: its one element is the updated time, and text stays
  // unset.
  const char* array = R"([3, null, 7, {"cut/a": ["2025-01-01T00:00:00Z"]}])";
  auto state = load_sync_state_text(array);
  ASSERT_TRUE(state.has_value()) << load_error_text(array);
  EXPECT_EQ(state->cursor, 7);
  ASSERT_EQ(state->seen.count("cut/a"), 1u);
  EXPECT_FALSE(state->seen.at("cut/a").text.has_value());
  const std::string written = *write_sync_state_json(*state);
  // The writer turns both array forms into objects and leaves out an unset text instead of writing
  // null.
  EXPECT_NE(written.find("\"cut/a\": {\n      \"updated\": \"2025-01-01T00:00:00Z\"\n    }"), std::string::npos)
      << written;
  EXPECT_EQ(*load_sync_state_text(written), *state);
}

TEST(SyncStateFile, WritingAndSaving) {
  const base::testing::TempFolder folder;
  const auto& dir = folder.path();
  SyncState state = default_sync_state();
  state.company = numbered_id(1);
  const MachineProfile machine = *load_builtin_machine_profiles().front().result;
  // Added as b, then a, so the check on the text below shows that the machines are written by name
  // and not by insertion.
  state.company_machines["b"] = machine;
  state.company_machines["a"] = machine;
  mark_seen(state, "preset/p", at_second(1), std::string("{}"));

  const std::string text = *write_sync_state_json(state);
  const nlohmann::json value = nlohmann::json::parse(text);
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  // nlohmann orders keys itself, so the written order is checked on the text.
  std::size_t at = 0;
  // The search for a key starts where the one before was found, so a key written too early is
  // missed and the test stops with its name.
  for (const char* key : {"schema", "company", "cursor", "seen", "sheet_labels_end", "remnant_labels_end",
                          "machine_record", "machine_unshared", "company_machines"}) {
    const std::size_t found = text.find(std::string("\"") + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_TRUE(value["sheet_labels_end"].is_null());
  EXPECT_TRUE(value["machine_record"].is_null());
  EXPECT_LT(text.find("\"a\": {"), text.find("\"b\": {"));
  EXPECT_EQ(value["company_machines"]["a"], nlohmann::json::parse(*serialize_machine_profile_pretty(machine)));
  EXPECT_EQ(text.back(), '\n');

  // Saving the same state a second time must leave no backup behind.
  ASSERT_TRUE(save_sync_state(dir, state).has_value());
  ASSERT_TRUE(save_sync_state(dir, state).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "sync.json.bak"));
  auto loaded = load_sync_state(dir);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, state);

  // A negative cursor is refused on saving as well as on loading, and the file keeps its earlier
  // content, so cursor 0 is read back.
  state.cursor = -1;
  EXPECT_FALSE(save_sync_state(dir, state).has_value());
  EXPECT_EQ(load_sync_state(dir)->cursor, 0);
}

TEST(SyncStateCompany, JoinLeaveAndShare) {
  SyncState state = default_sync_state();
  join_company(state, numbered_id(1));
  state.cursor = 9;
  mark_seen(state, "cut/x", at_second(1), std::nullopt);
  state.sheet_labels_end = 50;
  state.company_machines["m"] = MachineProfile{};
  set_machine_sharing(state, true, [] { return numbered_id(77); });
  const SyncState joined = state;

  // Joining the company already joined must change nothing; a reset here would lose cursor 9 and
  // the seen marks.
  join_company(state, numbered_id(1));
  EXPECT_EQ(state, joined);

  // With sharing off, id 77 waits in machine_unshared, and a change of company then drops it
  // together with the cursor, seen marks, label end and company machines.
  set_machine_sharing(state, false);
  join_company(state, numbered_id(2));
  EXPECT_EQ(state.cursor, 0);
  EXPECT_TRUE(state.seen.empty() && state.company_machines.empty());
  EXPECT_FALSE(state.sheet_labels_end || state.machine_unshared || state.machine_record);

  state = joined;
  join_company(state, numbered_id(2));
  EXPECT_EQ(state.machine_record, numbered_id(77));  // a shared machine stays shared

  // Forgetting the company, unlike changing it, also clears the id of a shared machine.
  forget_company(state);
  EXPECT_EQ(state, default_sync_state());

  // On, off, on gives back the first id; the two ids are never both set.
  int draws = 0;
  auto ids = [&] { return numbered_id(100 + static_cast<std::uint32_t>(draws++)); };
  set_machine_sharing(state, false, ids);
  EXPECT_EQ(state, default_sync_state());
  // The first call draws id 100. Turning sharing on again keeps it, off moves it to
  // machine_unshared and on moves it back, so the count of draws ends at 1.
  set_machine_sharing(state, true, ids);
  const auto first = state.machine_record;
  set_machine_sharing(state, true, ids);
  set_machine_sharing(state, false, ids);
  EXPECT_FALSE(state.machine_record);
  EXPECT_EQ(state.machine_unshared, first);
  set_machine_sharing(state, true, ids);
  EXPECT_EQ(state.machine_record, first);
  EXPECT_FALSE(state.machine_unshared);
  EXPECT_EQ(draws, 1);
}

TEST(SyncStateSeen, ChangeTest) {
  SyncState state = default_sync_state();
  mark_seen(state, sync_record_key("preset", "p"), at_second(1), std::string(R"({"a":1})"));
  // Without a stored text there is nothing to compare with, so this record counts as changed
  // below, even against an empty text.
  mark_seen(state, sync_record_key("costs", "costs"), at_second(1), std::nullopt);
  EXPECT_FALSE(record_changed_since_seen(state.seen, "preset", "p", R"({"a":1})"));
  EXPECT_TRUE(record_changed_since_seen(state.seen, "preset", "p", R"({"a":2})"));
  EXPECT_TRUE(record_changed_since_seen(state.seen, "preset", "q", R"({"a":1})"));
  EXPECT_TRUE(record_changed_since_seen(state.seen, "costs", "costs", ""));
  EXPECT_EQ(state.seen.begin()->first, "costs/costs");
}

TEST(SyncStateLabels, BlocksNeededAndTaken) {
  SyncState state = default_sync_state();
  Inventory inv = empty_inventory();
  EXPECT_TRUE(sync_labels_needed(state, inv).empty());

  join_company(state, numbered_id(1));
  inv.next_sheet = 10;
  // From next sheet 10 to end 29 there are 19 numbers left and a block is needed; with end 30
  // there are 20 and none is. The 9 in the need is the highest number already used, next_sheet
  // less 1.
  state.sheet_labels_end = 29;
  state.remnant_labels_end = 100;
  EXPECT_EQ(sync_labels_needed(state, inv), (std::vector<LabelNeed>{{"S", 9}}));
  state.sheet_labels_end = 30;
  EXPECT_TRUE(sync_labels_needed(state, inv).empty());

  inv.next_sheet = 1;
  state.sheet_labels_end.reset();
  for (const char* label : {"S-0007", "S-12", "S-x1", "S-4294967296", "R-70", "S-", "S-+0011"}) {
    StockItem item;
    item.label = label;
    inv.items.push_back(item);
  }
  // A deleted item's label still counts, so the highest number is 12 and not 7. S-4294967296 does
  // not fit 32 bits and is passed over.
  inv.items[1].deleted = true;
  EXPECT_EQ(sync_labels_needed(state, inv), (std::vector<LabelNeed>{{"S", 12}}));

  // The end is first + count, one past the block's last number. Here the sum would overflow 32
  // bits, so it stops at 4294967295.
  take_label_block(state, inv, "S", 4294967290u, 50);
  EXPECT_EQ(inv.next_sheet, 4294967290u);
  EXPECT_EQ(state.sheet_labels_end, 4294967295u);
  take_label_block(state, inv, "R", 200, 50);
  EXPECT_EQ(inv.next_remnant, 200u);
  EXPECT_EQ(state.remnant_labels_end, 250u);
  const SyncState before = state;
  const Inventory inv_before = inv;
  // Kinds other than S and R, lower case included, must leave both the state and the inventory
  // untouched.
  for (const char* kind : {"s", "X", ""}) take_label_block(state, inv, kind, 1, 50);
  EXPECT_EQ(state, before);
  EXPECT_EQ(inv, inv_before);
}

}  // namespace
}  // namespace torvane::core
