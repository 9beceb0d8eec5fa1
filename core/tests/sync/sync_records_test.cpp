/*
 * Checks the JSON forms of records and push answers, and how pulled records are merged into local
 * data. A batch is applied in order: the cursor, the seen marks, the stock items and the company
 * machines change in place, while presets and cost rates come back in the outcome for the caller
 * to store. Each kind settles conflicts its own way: stock items by time, presets by whether the
 * local text still matches the one last seen. A record that can't be used leaves a note and does
 * not stop the rest of the batch.
 */
#include "core/sync/sync_records.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/machine/machine_library.hpp"
#include "core/preset/preset_json.hpp"
#include "core/stock/stock.hpp"
#include "core/stock/stock_json.hpp"
#include "core/tests/stock_fixture.hpp"
#include "core/tests/sync_fixture.hpp"

namespace torvane::core::sync {
namespace {

using core::testing::at_second;
using core::testing::fixture_preset;
using core::testing::numbered_id;

// The fields are filled so that the item passes the stock check; tests then spoil or change a
// single one. Only the id and the updated time differ between calls.
StockItem sheet_item(std::uint32_t n, std::int64_t updated) {
  StockItem item;
  item.id = numbered_id(n);
  item.label = "S-0001";
  item.material = "Steel";
  item.thickness_mm = 6;
  item.w_mm = 1000;
  item.l_mm = 2000;
  item.created = at_second(0);
  item.updated = at_second(updated);
  item.rev = 1;
  return item;
}

// Takes the time and the deleted mark from the item itself, so the record and its data agree.
// Without a seq the record leaves the cursor alone.
Record item_record(const StockItem& item, std::optional<std::int64_t> seq = std::nullopt) {
  return Record{Kind::stock_item, base::uuid_text(item.id), *write_stock_json_value(item), item.updated, item.deleted,
                seq};
}

TEST(SyncRecordForms, ReadingRecordsAndAnswers) {
  // The object form ignores the unknown key, and a null data stays a JSON null instead of counting
  // as missing.
  auto object = base::json::read_text<Record>(
      R"({"kind": "cut", "id": "x", "data": null, "updated": "2025-01-01T00:00:00Z", "note": "extra", "seq": 9})");
  ASSERT_TRUE(object.has_value());
  EXPECT_TRUE(object->data.is_null());
  EXPECT_EQ(object->seq, 9);
  // The array form goes by position: kind, id, data, updated, deleted, seq. The last two may be
  // left out, but a seventh element is refused.
  auto array = base::json::read_text<Record>(R"(["preset", "p", {}, "2025-01-01T00:00:00+02:00"])");
  ASSERT_TRUE(array.has_value());
  EXPECT_FALSE(array->deleted);
  EXPECT_FALSE(array->seq.has_value());
  // The offset is folded into UTC: midnight at +02:00 is 22:00 the day before, 1735689600 - 7200 =
  // 1735682400. Written out again, the time ends in Z.
  EXPECT_EQ(array->updated, (base::Timestamp{1735682400, 0}));
  EXPECT_FALSE(base::json::read_text<Record>(R"(["cut", "x", 1, "2025-01-01T00:00:00Z", false, 1, 2])"));
  EXPECT_FALSE(base::json::read_text<Record>(R"({"kind":"cut","id":"x","data":1,"updated":"2025-01-01T00:00:00Z","seq":1.5})"));
  auto bad_kind = base::json::read_text<Record>(R"({"kind": "sheet", "id": "x", "data": 1, "updated": "2025-01-01T00:00:00Z"})");
  ASSERT_FALSE(bad_kind.has_value());
  EXPECT_NE(bad_kind.error().message.find("unknown variant `sheet`, expected one of `stock_item`, `cut`, `preset`, `machine`, `costs`"),
            std::string::npos)
      << bad_kind.error().message;
  // Written without seq when none.
  EXPECT_EQ(*base::json::write_text(*array, base::json::Style::compact),
            R"({"kind":"preset","id":"p","data":{},"updated":"2024-12-31T22:00:00Z","deleted":false})");

  auto pushed = base::json::read_text<Pushed>(R"([null, null, "kept"])");
  ASSERT_TRUE(pushed.has_value());
  EXPECT_EQ(pushed->status, PushStatus::kept);
  // Kind and id may be null in an answer, but the status is required.
  EXPECT_FALSE(base::json::read_text<Pushed>(R"([null, null])"));
  auto with_data = base::json::read_text<Pushed>(R"({"status": "stored", "data": null, "other": 1})");
  ASSERT_TRUE(with_data.has_value());
  // Here a null data reads as no data, unlike in a record; a kept answer without data therefore
  // has nothing to apply.
  EXPECT_FALSE(with_data->data.has_value());
}

TEST(SyncApply, CursorAndStockItems) {
  SyncState state = default_sync_state();
  Inventory inv = empty_inventory();
  const StockItem local = sheet_item(1, 10);
  inv.items.push_back(local);

  // seq 7, none, 5: the cursor ends at 7 even though every record is skipped.
  StockItem older = local;
  older.updated.nanos = 0;
  older.updated.seconds -= 1;
  older.notes = "older";
  Record no_label = item_record(local, 5);
  no_label.data.erase("label");
  const Record batch1[] = {item_record(older, 7), Record{Kind::cut, "c", 1, at_second(0), false, std::nullopt},
                           no_label};
  auto out = apply_pulled_records(state, inv, {}, default_cost_rates(), batch1);
  // The highest seq counts, not the last one, which is 5. If skipped records held the cursor back,
  // the same page would be pulled again and again.
  EXPECT_EQ(state.cursor, 7);
  EXPECT_FALSE(out.inventory_changed);
  ASSERT_EQ(out.notes.size(), 2u);
  EXPECT_EQ(out.notes[1].rfind("Stock item " + base::uuid_text(local.id) + " was skipped: ", 0), 0u);
  EXPECT_NE(out.notes[1].find("missing field `label`"), std::string::npos) << out.notes[1];
  EXPECT_EQ(inv.items[0], local);
  // None of the three was taken, so none may be marked as seen.
  EXPECT_TRUE(state.seen.empty());

  // One microsecond older is dropped; the same time with a difference replaces.
  StockItem micro_older = local;
  // With the local item at second 10, this is 9.999999, the closest time that still loses.
  micro_older.updated = base::Timestamp{local.updated.seconds - 1, 999'999'000};
  micro_older.notes = "a";
  // On equal times the pulled version wins. All computers then settle on the service's version
  // instead of each keeping its own.
  StockItem same_time = local;
  same_time.notes = "b";
  StockItem after = same_time;
  after.location = "Yard";  // compared with the item as the record before left it
  const Record batch2[] = {item_record(micro_older), item_record(same_time), item_record(after)};
  out = apply_pulled_records(state, inv, {}, default_cost_rates(), batch2);
  EXPECT_TRUE(out.inventory_changed);
  EXPECT_EQ(inv.items[0].notes, "b");
  EXPECT_EQ(inv.items[0].location, "Yard");

  // An equal item changes nothing but is marked seen.
  state.seen.clear();
  const Record equal[] = {item_record(inv.items[0])};
  out = apply_pulled_records(state, inv, {}, default_cost_rates(), equal);
  EXPECT_FALSE(out.inventory_changed);
  EXPECT_EQ(state.seen.count("stock_item/" + base::uuid_text(local.id)), 1u);
  // Stock items are marked with their time alone; the text is used for presets and rates, which
  // have no updated time of their own.
  EXPECT_FALSE(state.seen.begin()->second.text.has_value());

  // A pulled live version replaces a local tombstone (last write wins).
  inv.items[0].deleted = true;
  StockItem revived = inv.items[0];
  revived.deleted = false;
  const Record back[] = {item_record(revived)};
  apply_pulled_records(state, inv, {}, default_cost_rates(), back);
  EXPECT_FALSE(inv.items[0].deleted);
}

TEST(SyncApply, AnItemTheStockCheckRefusesIsSkippedSoTheBatchStillSaves) {
  SyncState state = default_sync_state();
  Inventory inv = empty_inventory();
  StockItem bad = sheet_item(2, 1);
  bad.w_mm = 0;
  const StockItem good = sheet_item(3, 1);
  const Record batch[] = {item_record(bad), item_record(good)};
  auto out = apply_pulled_records(state, inv, {}, default_cost_rates(), batch);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0], "Stock item " + base::uuid_text(bad.id) + " was skipped: Width must be greater than 0.");
  // Not marked as seen, since the item never entered the inventory.
  EXPECT_EQ(state.seen.count("stock_item/" + base::uuid_text(bad.id)), 0u);
  ASSERT_EQ(inv.items.size(), 1u);
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("torvane-sync-apply-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(save_inventory(dir, inv).has_value());
  std::filesystem::remove_all(dir);
}

TEST(SyncApply, Presets) {
  const ProcessPreset local = fixture_preset();
  const std::vector<ProcessPreset> presets{local};
  const std::string key = "preset/" + local.id;
  ProcessPreset theirs = local;
  theirs.name = "Theirs";
  // The record takes its id from the preset, so the two match unless a test changes one. Second 5
  // is later than the seen marks at second 1, so age is not why the first case drops its record.
  auto record = [](const ProcessPreset& p, bool deleted = false) {
    return Record{Kind::preset, p.id, serialize_preset_to_value(p), at_second(5), deleted, std::nullopt};
  };

  {  // Changed here since last seen: dropped without a note.
    SyncState state = default_sync_state();
    // The seen text differs from the local preset's canonical text, which means an edit here that
    // has not been sent. The pulled version must not overwrite it, even though it is newer.
    mark_seen(state, key, at_second(1), std::string("{\"old\":1}"));
    Inventory inv;
    const Record batch[] = {record(theirs)};
    auto out = apply_pulled_records(state, inv, presets, default_cost_rates(), batch);
    EXPECT_TRUE(out.presets_to_store.empty() && out.notes.empty());
    // The old mark stays in place, so the local preset still counts as changed.
    EXPECT_EQ(state.seen.at(key).updated, at_second(1));
  }
  {  // Seen as it is here: taken, with its canonical text.
    SyncState state = default_sync_state();
    mark_seen(state, key, at_second(1), canonical_text(local));
    Inventory inv;
    const Record batch[] = {record(theirs)};
    auto out = apply_pulled_records(state, inv, presets, default_cost_rates(), batch);
    ASSERT_EQ(out.presets_to_store.size(), 1u);
    EXPECT_EQ(out.presets_to_store[0].name, "Theirs");
    // The mark now holds the text of the pulled preset. Once the caller has stored it, the preset
    // matches its mark and is not sent back.
    EXPECT_EQ(state.seen.at(key).text, canonical_text(theirs));
  }
  {  // Deleted, not here: only seen. Id mismatch and a hostile id: notes.
    SyncState state = default_sync_state();
    Inventory inv;
    ProcessPreset gone = local;
    gone.id = "gone-1234";
    Record mismatch = record(theirs);
    // The record says b while its data keeps the fixture's id; storing it would file the preset
    // under a different id from the one the service knows.
    mismatch.id = "b";
    ProcessPreset hostile = local;
    // This id is the same in the record and in its data, so it passes the id comparison and is
    // refused by the settings check.
    hostile.id = "../../x";
    const Record batch[] = {record(gone, true), mismatch, record(hostile)};
    auto out = apply_pulled_records(state, inv, {}, default_cost_rates(), batch);
    EXPECT_TRUE(out.presets_to_delete.empty());
    EXPECT_EQ(state.seen.count("preset/gone-1234"), 1u);
    ASSERT_EQ(out.notes.size(), 2u);
    EXPECT_EQ(out.notes[0], "Preset b was skipped: its id differs.");
    EXPECT_EQ(out.notes[1].rfind("Preset ../../x was skipped: it has settings problems: ", 0), 0u) << out.notes[1];
    EXPECT_TRUE(out.presets_to_store.empty());
  }
  {  // Two records of an unknown preset: both stored, in order. A deletion of a local one: deleted.
    SyncState state = default_sync_state();
    Inventory inv;
    ProcessPreset other = local;
    other.id = "other-1234";
    ProcessPreset other2 = other;
    other2.name = "Second";
    // The second version is not taken for a local edit, although the first came in the same batch.
    // The caller stores them in order, so the later one remains. The local preset has no seen mark
    // here, and its deletion is still taken.
    const Record batch[] = {record(other), record(other2), record(local, true)};
    auto out = apply_pulled_records(state, inv, presets, default_cost_rates(), batch);
    ASSERT_EQ(out.presets_to_store.size(), 2u);
    EXPECT_EQ(out.presets_to_store[1].name, "Second");
    EXPECT_EQ(out.presets_to_delete, std::vector<std::string>{local.id});
  }
}

TEST(SyncApply, MachinesAndCosts) {
  const MachineProfile machine = *load_builtin_machine_profiles().front().result;
  SyncState state = default_sync_state();
  // Makes record 7 this computer's own shared machine. When pulled, it is passed over without a
  // mark and stays out of the company machines.
  state.machine_record = numbered_id(7);
  Inventory inv;
  auto machine_record = [&](const std::string& id, bool deleted) {
    return Record{Kind::machine, id, *serialize_machine_profile_to_value(machine), at_second(1), deleted, std::nullopt};
  };
  const std::string own = base::uuid_text(numbered_id(7));
  const Record batch[] = {machine_record(own, false), machine_record("m1", false), machine_record("m1", false),
                          Record{Kind::machine, "m2", 5, at_second(1), false, std::nullopt}};
  auto out = apply_pulled_records(state, inv, {}, default_cost_rates(), batch);
  EXPECT_TRUE(out.machines_changed);
  // Of the four records only m1 is listed, once: its second copy lands on the same id, and m2
  // holds a number instead of a profile.
  EXPECT_EQ(state.company_machines.size(), 1u);
  EXPECT_EQ(state.seen.count("machine/" + own), 0u);
  EXPECT_EQ(state.seen.count("machine/m2"), 1u);  // a machine skipped with a note is still seen
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0].rfind("Machine m2 was skipped: ", 0), 0u);
  const Record again[] = {machine_record("m1", false)};
  // An equal machine must not report a change.
  EXPECT_FALSE(apply_pulled_records(state, inv, {}, default_cost_rates(), again).machines_changed);
  const Record removed[] = {machine_record("m1", true)};
  EXPECT_TRUE(apply_pulled_records(state, inv, {}, default_cost_rates(), removed).machines_changed);
  EXPECT_TRUE(state.company_machines.empty());

  // Costs: deleted dropped; equal marks seen only; of two differing, only the first.
  const CostRates local = default_cost_rates();
  CostRates euro = local;
  euro.currency = "EUR";
  CostRates pound = local;
  pound.currency = "GBP";
  auto cost = [](const CostRates& r, bool deleted = false) {
    return Record{Kind::costs, "costs", *base::json::write_value(r), at_second(2), deleted, std::nullopt};
  };
  SyncState s2 = default_sync_state();
  const Record deleted[] = {cost(euro, true)};
  out = apply_pulled_records(s2, inv, {}, local, deleted);
  EXPECT_FALSE(out.cost_rates.has_value());
  // A deletion of the rates is dropped without a mark, since a computer always has some rates.
  EXPECT_TRUE(s2.seen.empty());
  const Record equal[] = {cost(local)};
  out = apply_pulled_records(s2, inv, {}, local, equal);
  EXPECT_FALSE(out.cost_rates.has_value());
  // Equal rates are marked with their text, so they need not be sent from here.
  EXPECT_EQ(s2.seen.at("costs/costs").text, canonical_text(local));
  const Record two[] = {cost(euro), cost(pound)};
  out = apply_pulled_records(s2, inv, {}, local, two);
  ASSERT_TRUE(out.cost_rates.has_value());
  // The outcome has room for a single set of rates, and the first differing one holds it even
  // though the pound record comes later. Presets in one batch are handled the other way, with both
  // versions returned.
  EXPECT_EQ(out.cost_rates->currency, "EUR");
  Record broken = cost(euro);
  // Without the schema field the rates are refused whole; the remaining fields are not used, and
  // the note is the only result expected.
  broken.data.erase("schema");
  SyncState s3 = default_sync_state();
  const Record bad[] = {broken};
  out = apply_pulled_records(s3, inv, {}, local, bad);
  EXPECT_EQ(out.notes, std::vector<std::string>{"Cost rates were skipped: they has no schema version."});
}

}  // namespace
}  // namespace torvane::core::sync
