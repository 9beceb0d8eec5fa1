/*
 * Checks which local changes are sent to the service and how its answers settle them. An outbox is
 * built by comparing the inventory, presets, rates and shared machine with what the state has
 * marked as seen; answers are then matched to the sent records by position, and settled ones are
 * marked so that the next build leaves them out. Records the service kept in its own version come
 * back to be applied like pulled ones. The last test runs the whole loop of pull, push and pull
 * between two computers and an in-memory service.
 */
#include "core/sync/sync_outbox.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// Takes the first built-in profile and dereferences its result, so that profile has to load.
MachineProfile library_machine() { return *load_builtin_machine_profiles().front().result; }

// Sets only the status and leaves kind and id empty; such answers are accepted on their position
// alone, so n has to match the number of records sent.
std::vector<Pushed> answers_all(std::size_t n, PushStatus status) {
  std::vector<Pushed> out(n);
  for (Pushed& p : out) p.status = status;
  return out;
}

std::vector<std::string> keys_of(const std::vector<Record>& records) {
  std::vector<std::string> keys;
  for (const Record& r : records) keys.push_back(record_key(r));
  return keys;
}

// One computer's data.
struct Computer {
  SyncState state = default_sync_state();
  Inventory inventory = empty_inventory();
  std::vector<ProcessPreset> presets;
  CostRates rates = default_cost_rates();
  std::optional<MachineProfile> machine;

  std::vector<Record> outbox(std::int64_t second) const {
    // A null machine stands for a computer without a machine profile.
    return build_outbox_records(state, inventory, presets, rates, machine ? &*machine : nullptr, at_second(second));
  }
  // What a sync command does with an outcome: store and delete presets, take the rates.
  void take(const SyncApplyOutcome& out) {
    // The inventory and state are already changed in place when an outcome arrives; only presets
    // and rates are left to the caller. Storing replaces by id, and deletions run afterwards, so
    // an id in both lists ends up deleted.
    for (const ProcessPreset& p : out.presets_to_store) {
      auto same = std::find_if(presets.begin(), presets.end(), [&](const ProcessPreset& q) { return q.id == p.id; });
      if (same != presets.end())
        *same = p;
      else
        presets.push_back(p);
    }
    for (const std::string& id : out.presets_to_delete)
      std::erase_if(presets, [&](const ProcessPreset& p) { return p.id == id; });
    if (out.cost_rates) rates = *out.cost_rates;
  }
};

TEST(SyncOutbox, WhatGoesOut) {
  Computer c;
  add_stock_sheets(c.inventory, NewStock{"Steel", 6, 1000, 2000, "", ""}, 2, at_second(1),
                   core::testing::counting_ids());
  c.presets.push_back(fixture_preset());
  c.machine = library_machine();
  c.machine->hot_folder = "/mnt/table";
  set_machine_sharing(c.state, true, [] { return numbered_id(9); });

  // Empty seen: every item, the preset and the shared machine; default rates stay home.
  auto out = c.outbox(100);
  // The expected keys also fix the order of the outbox: stock items in inventory order, then
  // presets, then the machine.
  const std::string item0 = "stock_item/" + base::uuid_text(c.inventory.items[0].id);
  const std::string machine_key = "machine/" + base::uuid_text(numbered_id(9));
  EXPECT_EQ(keys_of(out), (std::vector<std::string>{item0, "stock_item/" + base::uuid_text(c.inventory.items[1].id),
                                                    "preset/" + c.presets[0].id, machine_key}));
  EXPECT_FALSE(out[3].data.contains("hot_folder") && !out[3].data["hot_folder"].is_null());
  // A preset's record is stamped with the time of the build, unlike a stock item, which brings its
  // own updated time.
  EXPECT_EQ(out[2].updated, at_second(100));

  // Everything answered: nothing goes out any more.
  apply_push_answers(c.state, out, answers_all(out.size(), PushStatus::stored));
  EXPECT_TRUE(c.outbox(101).empty()) << keys_of(c.outbox(101)).size();

  // A change below a microsecond is not sent; a changed table folder neither.
  c.inventory.items[0].updated.nanos += 999;
  // The table folder belongs to this computer and is left out of the sent data, so changing it
  // leaves the machine equal to what was seen.
  c.machine->hot_folder = "/mnt/other";
  EXPECT_TRUE(c.outbox(102).empty());

  // Rates: a changed currency goes out.
  c.rates.currency = "EUR";
  out = c.outbox(103);
  ASSERT_EQ(keys_of(out), std::vector<std::string>{"costs/costs"});
  // An invalid answer settles the record too; otherwise the same refused rates would go out on
  // every sync.
  apply_push_answers(c.state, out, answers_all(1, PushStatus::invalid));
  EXPECT_TRUE(c.outbox(104).empty());

  // Deleting a synced preset sends a deletion until its answer; a key without text makes none.
  const std::string id = c.presets[0].id;
  c.presets.clear();
  // This entry has no text, which marks the preset as already gone, so its absence from the list
  // calls for no deletion. The fixture preset was seen with a text and does get one.
  mark_seen(c.state, "preset/old-deleted", at_second(1), std::nullopt);
  out = c.outbox(105);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].deleted);
  EXPECT_EQ(out[0].data, (nlohmann::json{{"id", id}}));
  EXPECT_EQ(c.outbox(106).size(), 1u);
  apply_push_answers(c.state, out, answers_all(1, PushStatus::stored));
  // The entry stays after the answer but loses its text, and that is what stops the deletion from
  // being sent again.
  EXPECT_FALSE(c.state.seen.at("preset/" + id).text.has_value());
  EXPECT_TRUE(c.outbox(107).empty());

  // Sharing off: the deletion goes out on every build until an answer other than kept.
  set_machine_sharing(c.state, false);
  out = c.outbox(108);
  ASSERT_EQ(keys_of(out), std::vector<std::string>{machine_key});
  EXPECT_TRUE(out[0].deleted);
  // A machine deletion carries an empty object, where a preset deletion carries the id.
  EXPECT_EQ(out[0].data, nlohmann::json::object());
  apply_push_answers(c.state, out, answers_all(1, PushStatus::kept));
  EXPECT_EQ(c.outbox(109).size(), 1u);
  apply_push_answers(c.state, out, answers_all(1, PushStatus::forbidden));
  EXPECT_FALSE(c.state.machine_unshared.has_value());
  EXPECT_TRUE(c.outbox(110).empty());
  EXPECT_EQ(count_pending_sync_records(c.state, c.inventory, c.presets, c.rates, nullptr, at_second(111)), 0u);
}

TEST(SyncOutbox, NoRecordLargerThanTheServiceTakes) {
  Computer c;
  add_stock_sheets(c.inventory, NewStock{"Steel", 6, 1000, 2000, "", ""}, 2, at_second(1),
                   core::testing::counting_ids());
  c.presets.push_back(fixture_preset());
  const auto size_of = [&](std::size_t item) {
    // Measured while notes is still empty, this is the size of everything else in the item. One
    // plain letter adds one byte to the JSON, so filling the rest with letters lands exactly on
    // the wanted size.
    return json_text(*write_stock_json_value(c.inventory.items[item])).size();
  };
  // The first item's data one byte over the limit, the second's exactly at it.
  c.inventory.items[0].notes = std::string(max_record_data_bytes + 1 - size_of(0), 'x');
  c.inventory.items[1].notes = std::string(max_record_data_bytes - size_of(1), 'y');
  ASSERT_EQ(size_of(1), max_record_data_bytes);
  // The name alone uses up the limit, so the JSON around it takes the preset over.
  c.presets[0].name = std::string(max_record_data_bytes, 'p');
  auto out = c.outbox(100);
  EXPECT_EQ(keys_of(out), std::vector<std::string>{"stock_item/" + base::uuid_text(c.inventory.items[1].id)});
  // The pending count leaves out the oversized records as well; counted, they would stay pending
  // however often a sync ran.
  EXPECT_EQ(count_pending_sync_records(c.state, c.inventory, c.presets, c.rates, nullptr, at_second(100)), 1u);
}

TEST(SyncOutbox, Answers) {
  Computer c;
  c.presets.push_back(fixture_preset());
  auto out = c.outbox(1);
  ASSERT_EQ(out.size(), 1u);

  // kept without data adds and marks nothing; with data and updated it returns the service's version.
  auto kept = apply_push_answers(c.state, out, answers_all(1, PushStatus::kept));
  EXPECT_TRUE(kept.kept.empty());
  EXPECT_TRUE(c.state.seen.empty());
  Pushed theirs;
  theirs.status = PushStatus::kept;
  ProcessPreset newer = c.presets[0];
  newer.name = "Service version";
  // The answer leaves its own kind and id unset, yet the returned record must still carry the
  // preset's id, so that it can be applied like a pulled one.
  theirs.data = serialize_preset_to_value(newer);
  theirs.updated = at_second(50);
  const Pushed one[] = {theirs};
  kept = apply_push_answers(c.state, out, one);
  ASSERT_EQ(kept.kept.size(), 1u);
  EXPECT_EQ(kept.kept[0].id, c.presets[0].id);
  EXPECT_EQ(kept.kept[0].updated, at_second(50));
  EXPECT_FALSE(kept.kept[0].deleted);

  // An answer naming another record changes nothing; the record goes out again.
  Pushed wrong;
  wrong.status = PushStatus::stored;
  wrong.kind = Kind::preset;
  wrong.id = "someone-else";
  const Pushed mismatched[] = {wrong};
  auto noted = apply_push_answers(c.state, out, mismatched);
  EXPECT_EQ(noted.notes.size(), 1u);
  EXPECT_TRUE(c.state.seen.empty());
  EXPECT_EQ(c.outbox(2).size(), 1u);

  // Two records answered in the wrong order: neither is marked.
  c.rates.currency = "EUR";
  out = c.outbox(3);
  ASSERT_EQ(out.size(), 2u);
  // The outbox holds the preset first and the rates second, so {a, b} names the wrong record at
  // both positions and gives two notes, while {b, a} fits.
  Pushed a, b;
  a.kind = Kind::costs;
  a.id = "costs";
  b.kind = Kind::preset;
  b.id = c.presets[0].id;
  const Pushed swapped[] = {a, b};
  noted = apply_push_answers(c.state, out, swapped);
  EXPECT_EQ(noted.notes.size(), 2u);
  EXPECT_EQ(c.outbox(4).size(), 2u);
  const Pushed in_order[] = {b, a};
  noted = apply_push_answers(c.state, out, in_order);
  EXPECT_TRUE(noted.notes.empty());
  EXPECT_TRUE(c.outbox(5).empty());
  // The canonical text of what was sent is remembered, which gives later builds and pulls
  // something to compare the preset with.
  EXPECT_EQ(c.state.seen.at("preset/" + c.presets[0].id).text, canonical_text(c.presets[0]));
}

// A hosted service stand-in: a sequence counter, records stored unless a
// newer `updated` exists, pulls in pages of 500 and pushes in slices of 200.
struct Service {
  std::int64_t seq = 0;
  std::map<std::string, Record> rows;

  std::vector<Pushed> push(std::span<const Record> slice) {
    std::vector<Pushed> answers;
    for (const Record& r : slice) {
      Pushed p;
      p.kind = r.kind;
      p.id = r.id;
      auto row = rows.find(record_key(r));
      // Only a strictly newer row is kept. On equal microseconds the pushed record replaces it and
      // gets a new sequence number, so other computers will pull it.
      if (row != rows.end() && whole_microseconds(row->second.updated) > whole_microseconds(r.updated)) {
        p.status = PushStatus::kept;
        p.data = row->second.data;
        p.updated = row->second.updated;
        p.deleted = row->second.deleted;
      } else {
        Record stored = r;
        stored.seq = ++seq;
        // A row holds just the latest version of a record, with seq set before it is stored; pull
        // relies on that when it dereferences seq.
        rows[record_key(r)] = stored;
        p.status = PushStatus::stored;
        p.seq = stored.seq;
      }
      answers.push_back(p);
    }
    return answers;
  }
  std::vector<Record> pull(std::int64_t above) const {
    std::vector<Record> out;
    for (const auto& [key, r] : rows)
      if (*r.seq > above) out.push_back(r);
    // The map is ordered by key, so sorting by seq has to come before the cut to 500. Cutting
    // first could drop a low number while the cursor moves past it, and that record would never be
    // pulled.
    std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return *a.seq < *b.seq; });
    if (out.size() > 500) out.resize(500);
    return out;
  }
};

void pull_all(Computer& c, const Service& service) {
  for (;;) {
    // The loop ends only because applying a page moves the cursor to its highest seq. With 252
    // rows the first page takes the cursor to 252 and the second comes back empty.
    auto page = service.pull(c.state.cursor);
    if (page.empty()) return;
    c.take(apply_pulled_records(c.state, c.inventory, c.presets, c.rates, page));
  }
}

void cycle(Computer& c, Service& service, std::int64_t second) {
  join_company(c.state, numbered_id(4242));
  // Pulling comes before the outbox is built, so the push is decided against the service's latest
  // records.
  pull_all(c, service);
  auto outbox = c.outbox(second);
  for (std::size_t at = 0; at < outbox.size(); at += 200) {
    // For 252 records the slices are 200 and min(200, 252 - 200) = 52. The same slice goes to the
    // push and to the answers, since they are paired by position.
    std::span<const Record> slice(outbox.data() + at, std::min<std::size_t>(200, outbox.size() - at));
    auto answers = service.push(slice);
    auto taken = apply_push_answers(c.state, slice, answers);
    c.take(apply_pulled_records(c.state, c.inventory, c.presets, c.rates, taken.kept));
  }
  // The second pull also returns the records just pushed, which moves the cursor past them.
  pull_all(c, service);
}

TEST(SyncOutbox, TwoComputersAgreeAfterTwoCycles) {
  Service service;
  Computer a, b;
  add_stock_sheets(a.inventory, NewStock{"Steel", 6, 1000, 2000, "", ""}, 250, at_second(1),
                   core::testing::counting_ids(1));
  a.presets.push_back(fixture_preset());
  a.presets[0].name = "Edited on A";
  a.machine = library_machine();
  a.machine->hot_folder = "/mnt/a";
  set_machine_sharing(a.state, true, [] { return numbered_id(900); });

  cycle(a, service, 10);
  cycle(b, service, 20);
  // Guards the indexes below. Records are pulled in the order A sent them, so index 3 is the same
  // sheet on both computers.
  ASSERT_EQ(b.inventory.items.size(), 250u);
  StockItem edited = b.inventory.items[3];
  edited.notes = "checked on B";
  ASSERT_TRUE(edit_stock_item(b.inventory, edited, at_second(30)).has_value());
  ASSERT_TRUE(delete_stock_item(b.inventory, b.inventory.items[4].id, at_second(30)).has_value());

  // Two rounds are needed: at 40 A finds nothing new, at 45 B pushes its edit and deletion, and at
  // 50 A pulls them.
  for (int round = 0; round < 2; ++round) {
    cycle(a, service, 40 + round * 10);
    cycle(b, service, 45 + round * 10);
  }
  EXPECT_EQ(a.inventory.items, b.inventory.items);
  EXPECT_EQ(a.inventory.history, b.inventory.history);
  EXPECT_EQ(a.presets, b.presets);
  EXPECT_EQ(b.inventory.items[3].notes, "checked on B");
  // A deleted item stays in the list as a marked entry, which keeps the two inventories equal in
  // length and order.
  EXPECT_TRUE(a.inventory.items[4].deleted);
  EXPECT_TRUE(a.outbox(100).empty()) << keys_of(a.outbox(100)).size();
  EXPECT_TRUE(b.outbox(100).empty()) << keys_of(b.outbox(100)).size();
  const std::string shared = base::uuid_text(numbered_id(900));
  ASSERT_EQ(b.state.company_machines.count(shared), 1u);
  MachineProfile without_folder = *a.machine;
  without_folder.hot_folder.reset();
  EXPECT_EQ(b.state.company_machines.at(shared), without_folder);
  // A's shared machine comes back to it in the pull but must not be listed as another company
  // machine.
  EXPECT_TRUE(a.state.company_machines.empty());
}

}  // namespace
}  // namespace torvane::core::sync
