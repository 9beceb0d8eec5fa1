/*
 * Exercises the sync commands and the applying of pulled and pushed records against a bench with
 * its own application state and data folder. Small builders turn presets, costs and stock into
 * records as a pull would bring them; tests then call the commands directly, or through the
 * command table as the page does. Results are checked in three places: the returned value, the
 * state in memory and the files loaded again from disk. Many tests join a company first, because
 * stock enters the outbox only after that. Several block a file write or feed bad input to pin
 * down which changes survive a failure.
 */
#include "app/commands/sync_commands.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "app/dispatch.hpp"
#include "app/commands/sync_apply.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "app/tests/preset_fixture.hpp"
#include "app/tests/state_fixture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/stock/costs.hpp"
#include "core/machine/machine_json.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_store.hpp"
#include "core/preset/preset_json.hpp"
#include "core/preset/preset_store.hpp"
#include "core/stock/stock.hpp"
#include "core/stock/stock_json.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using core::sync::Kind;
using core::sync::Record;

// The parse result is dereferenced unchecked while the test program starts, so both texts must
// stay valid UUIDs.
const base::Uuid company_a = *base::read_uuid("0b6f3f1e-7a52-4c3e-9a0e-3d1f8c2b5a01");
const base::Uuid company_b = *base::read_uuid("0b6f3f1e-7a52-4c3e-9a0e-3d1f8c2b5a02");

// The machine id is empty unless given, which lets a test see whether applying the record fills in
// the machine in use.
core::ProcessPreset pulled_preset(std::string id, std::string machine_id = "") {
  return testing::plasma_test_preset(id, "Mild " + id, std::move(machine_id));
}

core::MachineProfile sync_machine(const std::string& id) { return testing::shop_machine(id, "Shop " + id); }

// The stamp grows with the sequence number, so a later record is also a newer one: sequence 5
// gives 1,800,000,005 seconds. Deletions pass null data and set the last argument.
Record pulled_record(Kind kind, std::string id, nlohmann::json data, std::int64_t seq, bool deleted = false) {
  return Record{kind, std::move(id), std::move(data), base::Timestamp{1'800'000'000 + seq, 0}, deleted, seq};
}

// The data passes through the app's own compact text and back, so the record holds exactly the
// fields the preset writer produces.
Record preset_record(const core::ProcessPreset& p, std::int64_t seq) {
  return pulled_record(Kind::preset, p.id, nlohmann::json::parse(core::preset_compact_text(p)), seq);
}

// Starts from the default rates and changes just the hourly machine rate, so a test can recognise
// the applied costs by that one number. The record id is always "costs".
Record costs_record(double machine_per_hour, std::int64_t seq) {
  core::CostRates rates = core::default_cost_rates();
  rates.machine_per_hour = machine_per_hour;
  return pulled_record(Kind::costs, "costs", nlohmann::json::parse(core::sync::canonical_text(rates)), seq);
}

Record stock_record(std::int64_t seq) {
  core::Inventory inventory = core::empty_inventory();
  const base::Timestamp t{1'800'000'000 + seq, 0};
  core::add_stock_sheets(inventory, core::NewStock{"Mild steel", 6, 3000, 1500, "Rack", ""}, 1, t);
  // One sheet added to an empty inventory gives one item, so index 0 is valid. The reference
  // points into the local inventory, and the record has to be built before that goes away.
  const core::StockItem& item = inventory.items.at(0);
  return pulled_record(Kind::stock_item, base::uuid_text(item.id), *core::write_stock_json_value(item), seq);
}


struct SyncBench : testing::StateBench {
  // Loads the file again on each call, so checks through it see what was saved, not what the state
  // holds in memory.
  core::SyncState sync() { return *core::load_sync_state(data.path()); }
  // A failed assertion here leaves only this helper; the calling test runs on with no company
  // joined.
  void join(const base::Uuid& company) { ASSERT_TRUE(sync_join(*state, company)); }
  // A file or folder in the way of the atomic writer's temporary file,
  // which fails the write also for root.
  void block_write(std::string_view file) { fs::create_directories(data.path() / (std::string(file) + ".tmp")); }
  void unblock_write(std::string_view file) { fs::remove_all(data.path() / (std::string(file) + ".tmp")); }
};

// The page's view: the answer text of one call through the command table.
std::string sync_page_answer(AppContext& app, std::string name, std::string args = "{}") {
  testing::FakeCalls page;
  auto handler = [&app](shell::Call call) { return dispatch_app_command(app, std::move(call)); };
  auto answer = testing::answer_of(page.send(handler, std::move(name), std::move(args)));
  // A missing answer becomes plain text, so a comparison fails with a readable message and no
  // empty optional is dereferenced. An answer reads as status, space, body, such as "200 null".
  return answer ? std::to_string(answer->status) + " " + answer->body : "no answer";
}

TEST(SyncCommands, AFreshFolderAnswersNoCompanyAndWritesNothing) {
  SyncBench bench;
  AppContext app;
  app.state.store(bench.state);
  // The whole body is compared as text, so the order of the fields counts too.
  EXPECT_EQ(sync_page_answer(app, "sync_info"),
            R"(200 {"company":null,"pending":0,"sharing_machine":false,"company_machines":[],"duplicate_labels":[]})");
  EXPECT_EQ(sync_page_answer(app, "sync_cursor"), "200 0");
  EXPECT_EQ(sync_page_answer(app, "sync_outbox"), "200 []");
  EXPECT_EQ(sync_page_answer(app, "sync_label_needs"), "200 []");
  // Comes after the four queries on purpose: reading defaults must not create any file.
  EXPECT_TRUE(testing::data_folder_files(bench.data.path()).empty());
}

TEST(SyncCommands, TheOutboxLeavesStockAloneUntilACompanyIsJoined) {
  SyncBench bench;
  // Broken JSON works as a probe: a command that reads stock fails with Invalid, and one that
  // succeeds hasn't read it. The temporary stream closes at the end of this statement, so the text
  // is on disk before the first command runs.
  std::ofstream(bench.data.path() / "stock.json") << "not json";
  auto outbox = sync_outbox(*bench.state);
  ASSERT_TRUE(outbox) << outbox.error().message;
  EXPECT_TRUE(outbox->empty());
  // The same file fails every command that does read it.
  auto needs = sync_label_needs(*bench.state);
  ASSERT_FALSE(needs);
  EXPECT_EQ(needs.error().kind, ErrorKind::Invalid);
  bench.join(company_a);
  // The same call that succeeded above now fails, which shows that joining is what brings stock
  // into the outbox.
  auto joined = sync_outbox(*bench.state);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().kind, ErrorKind::Invalid);
}

// This computer 3 minutes fast: once told the service's time, its stock
// changes and outbox records carry the service's time, and a stamp it made
// a year ahead before is brought back to that time.
TEST(SyncCommands, TheServicesTimeStampsEveryChangeAndBringsBackStampsAheadOfIt) {
  SyncBench bench;
  bench.join(company_a);
  ASSERT_TRUE(add_stock(*bench.state, core::NewStock{"Mild steel", 6, 3000, 1500, "Rack", ""}, 2));
  core::Inventory inventory = *load_inventory_or_error(bench.data.path());
  // The first sheet goes 366 days ahead of this computer's clock and the second 600 seconds back.
  // With the service 180 seconds behind, the second is still older than the service's time and
  // must keep its stamp.
  inventory.items[0].updated.seconds += 366 * 24 * 3600;
  inventory.items[1].updated.seconds -= 600;
  const base::Timestamp earlier = inventory.items[1].updated;
  ASSERT_TRUE(save_inventory_or_error(bench.data.path(), inventory));

  const auto us = [](const base::Timestamp& t) { return core::sync::whole_microseconds(t); };
  constexpr std::int64_t fast_us = 180'000'000;
  // The service's time is derived from the local clock, which makes this computer exactly 180
  // seconds fast whenever the test runs.
  const base::Timestamp service{base::timestamp_now().seconds - 180, 0};
  auto clocked = sync_clock(*bench.state, service);
  ASSERT_TRUE(clocked) << clocked.error().message;
  EXPECT_TRUE(clocked->stock);
  inventory = *load_inventory_or_error(bench.data.path());
  EXPECT_EQ(inventory.items[0].updated, service);
  EXPECT_EQ(inventory.items[1].updated, earlier);

  auto added = add_stock(*bench.state, core::NewStock{"Mild steel", 8, 3000, 1500, "Rack", ""}, 1);
  ASSERT_TRUE(added);
  const base::Timestamp stamped = added->items.back().updated;
  EXPECT_GE(us(stamped), us(service));
  // The bound is local time minus 180 seconds plus 10 seconds for a slow run, so 170 seconds
  // behind the local clock. A stamp taken from the uncorrected clock would miss it by far.
  EXPECT_LT(us(stamped), us(base::timestamp_now()) - fast_us + 10'000'000);
  auto outbox = sync_outbox(*bench.state);
  ASSERT_TRUE(outbox);
  // Two sheets from the first call and one from the second.
  ASSERT_EQ(outbox->size(), 3u);
  for (const Record& r : *outbox) EXPECT_LT(us(r.updated), us(base::timestamp_now()) - fast_us + 10'000'000) << r.id;

  // Now the service agrees with the local clock. All three stamps lie behind that time, so nothing
  // is brought back and stock is reported unchanged.
  auto again = sync_clock(*bench.state, base::timestamp_now());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->stock);
}

TEST(SyncCommands, JoiningAgainKeepsThePositionAndAnotherCompanyStartsOver) {
  SyncBench bench;
  bench.join(company_a);
  // Applying one record with sequence 7 moves the cursor off zero, so a kept position can be told
  // from a reset one.
  ASSERT_TRUE(sync_apply(*bench.state, {costs_record(90, 7)}));
  bench.join(company_a);
  EXPECT_EQ(*sync_cursor(*bench.state), 7);
  bench.join(company_b);
  EXPECT_EQ(*sync_cursor(*bench.state), 0);
  EXPECT_EQ(bench.sync().company, company_b);
}

TEST(SyncCommands, TakeLabelsSetsOnlyAnExactKindAndAlwaysRewritesBothFiles) {
  struct Case {
    std::string kind;
    std::uint32_t start, count;
    std::uint32_t next_sheet, next_remnant;
    std::optional<std::uint32_t> sheet_end, remnant_end;
  };
  // The end is start plus count: 100 + 50 = 150. In the last row the sum, 4294967340, doesn't fit
  // in 32 bits; the end stops at 4294967295, where wrapping would give 44. Kinds other than
  // exactly "S" or "R" leave both next numbers at 1 and set no end.
  const Case cases[] = {
      {"S", 100, 50, 100, 1, 150, std::nullopt},
      {"R", 300, 50, 1, 300, std::nullopt, 350},
      {"T", 100, 50, 1, 1, std::nullopt, std::nullopt},
      {"s", 100, 50, 1, 1, std::nullopt, std::nullopt},
      {"SR", 100, 50, 1, 1, std::nullopt, std::nullopt},
      {"S", 4294967290u, 50, 4294967290u, 1, 4294967295u, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + std::to_string(c.start));
    // A new bench for each row keeps one row's label numbers out of the next.
    SyncBench bench;
    AppContext app;
    app.state.store(bench.state);
    EXPECT_EQ(sync_page_answer(app, "sync_take_labels",
                          nlohmann::json{{"kind", c.kind}, {"start", c.start}, {"count", c.count}}.dump()),
              "200 null");
    const auto stock = core::load_inventory(bench.data.path());
    ASSERT_TRUE(stock);
    EXPECT_EQ(stock->next_sheet, c.next_sheet);
    EXPECT_EQ(stock->next_remnant, c.next_remnant);
    EXPECT_EQ(bench.sync().sheet_labels_end, c.sheet_end);
    EXPECT_EQ(bench.sync().remnant_labels_end, c.remnant_end);
    // Both files must exist even for the kinds that set nothing, since those calls also answer
    // 200.
    EXPECT_TRUE(fs::exists(bench.data.path() / "stock.json"));
    EXPECT_TRUE(fs::exists(bench.data.path() / "sync.json"));
  }
}

TEST(SyncCommands, SharingOffAndOnAgainBringsBackTheSameRecordId) {
  SyncBench bench;
  ASSERT_TRUE(share_machine(*bench.state, true));
  const auto first = bench.sync().machine_record;
  ASSERT_TRUE(first);
  // Sharing while already shared must not make a second record id.
  ASSERT_TRUE(share_machine(*bench.state, true));
  EXPECT_EQ(bench.sync().machine_record, first);
  ASSERT_TRUE(share_machine(*bench.state, false));
  EXPECT_FALSE(bench.sync().machine_record);
  // Switching off moves the id to another field instead of dropping it, which is where the next
  // switch-on finds it.
  EXPECT_EQ(bench.sync().machine_unshared, first);
  ASSERT_TRUE(share_machine(*bench.state, true));
  EXPECT_EQ(bench.sync().machine_record, first);
  auto info = sync_info(*bench.state);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->sharing_machine);
}

TEST(SyncCommands, ForgetKeepsCompanyAndRoleUntilSyncJsonIsWritten) {
  SyncBench bench;
  bench.join(company_a);
  bench.inner().confirmed_role = Role::admin;
  bench.block_write("sync.json");
  auto failed = sync_forget(*bench.state);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Io);
  // The role in memory may be cleared only after the file is written; otherwise a failed write
  // would leave the role gone while the company is still on disk.
  EXPECT_EQ(bench.inner().confirmed_role, Role::admin);
  EXPECT_EQ(bench.sync().company, company_a);
  bench.unblock_write("sync.json");
  ASSERT_TRUE(sync_forget(*bench.state));
  EXPECT_FALSE(bench.inner().confirmed_role);
  EXPECT_FALSE(bench.sync().company);
}

TEST(SyncCommands, UseCompanyMachineTakesOnlyAMachineTheCompanyStillShares) {
  SyncBench bench;
  bench.inner().has_pin = true;  // locked, but nothing is in use yet: first setup goes on
  bench.join(company_a);
  const std::string record_id = "6c1d7c2e-1111-4aaa-8bbb-000000000001";
  // The company's machine has to arrive through a pull first, because the command looks it up by
  // record id.
  ASSERT_TRUE(sync_apply(*bench.state,
                         {pulled_record(Kind::machine, record_id, *core::serialize_machine_profile_to_value(sync_machine("cut-1")), 1)}));

  auto missing = use_company_machine(*bench.state, "6c1d7c2e-1111-4aaa-8bbb-000000000002");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (AppError{"That machine isn't shared anymore.", ErrorKind::NotFound}));

  auto taken = use_company_machine(*bench.state, record_id);
  ASSERT_TRUE(taken) << taken.error().message;
  // The result carries the profile's own id, not the id of the record it came in.
  EXPECT_EQ(taken->id, "cut-1");
  EXPECT_EQ(bench.inner().machine->id, "cut-1");
  EXPECT_TRUE(fs::exists(bench.data.path() / "machine.json"));

  // Once a machine is in use, the lock holds.
  auto locked = use_company_machine(*bench.state, record_id);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, ErrorKind::Locked);
}

TEST(SyncApply, WritesPresetsWithTheMachineInUseAndCostsThenMovesTheCursor) {
  testing::LogCapture log;
  SyncBench bench;
  bench.inner().machine = sync_machine("shop");
  bench.join(company_a);
  auto changes = sync_apply(*bench.state, {stock_record(3), preset_record(pulled_preset("mild-6"), 4),
                                           costs_record(95, 5)});
  ASSERT_TRUE(changes) << changes.error().message;
  // The page holds stock, a preset and costs but no machine, hence the one false flag.
  EXPECT_EQ(*changes, (forms::SyncChanges{true, true, true, false}));
  const auto stored = core::list_preset_files(bench.data.path());
  ASSERT_EQ(stored.presets.size(), 1u);
  // The pulled preset named no machine, so it was given the one in use.
  EXPECT_EQ(stored.presets[0].machine_id, "shop");
  EXPECT_EQ(bench.inner().presets, stored.presets);
  EXPECT_EQ(bench.inner().costs.machine_per_hour, 95);
  EXPECT_EQ(core::load_inventory(bench.data.path())->items.size(), 1u);
  EXPECT_EQ(bench.sync().cursor, 5);
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO torvane_app::api: sync applied records=3 cursor=5"),
            lines.end());
}

TEST(SyncApply, AFailedCostsWriteKeepsThePresetsWrittenAndThePullPosition) {
  SyncBench bench;
  bench.join(company_a);
  const double rate_before = bench.inner().costs.machine_per_hour;
  bench.block_write("costs.json");
  auto failed = sync_apply(*bench.state, {preset_record(pulled_preset("mild-6"), 8), costs_record(95, 9)});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Io);
  // The preset, applied before the costs, stays on disk and in memory. The costs in memory keep
  // the old rate because their write failed, and the cursor stays at 0, so both records can be
  // pulled again.
  EXPECT_TRUE(fs::exists(bench.data.path() / "presets" / "mild-6.json"));
  ASSERT_EQ(bench.inner().presets.size(), 1u);
  EXPECT_EQ(bench.inner().costs.machine_per_hour, rate_before);
  EXPECT_EQ(bench.sync().cursor, 0);
}

TEST(SyncApply, AnEmptyPageRewritesSyncJsonAndLogsNothing) {
  testing::LogCapture log;
  SyncBench bench;
  auto changes = sync_apply(*bench.state, {});
  ASSERT_TRUE(changes);
  EXPECT_EQ(*changes, forms::SyncChanges{});
  // Comparing the whole folder shows that sync.json is the only file written, holding the default
  // state because no company was joined.
  EXPECT_EQ(testing::data_folder_files(bench.data.path()), (std::map<std::string, std::string>{
                                               {"sync.json", *core::write_sync_state_json(core::default_sync_state())}}));
  EXPECT_TRUE(log.lines().empty());
}

TEST(SyncApply, RecordIdsThatAreNoPlainNameTouchNoFile) {
  testing::LogCapture log;
  SyncBench bench;
  bench.inner().machine = sync_machine("shop");
  // Presets are stored as JSON files under the presets folder, so the id "../machine" would lead
  // to machine.json beside it. Real files are saved first so that a stray write or delete shows up
  // in the comparison.
  ASSERT_TRUE(core::save_machine_in_use(bench.data.path(), *bench.inner().machine));
  ASSERT_TRUE(core::save_preset_file(bench.data.path(), pulled_preset("mild-6", "shop")));
  bench.join(company_a);
  // Ids as a page of another computer could hold them, also for presets this
  // state holds under such an id.
  for (const char* bad : {"../machine", "a/b", "-x"}) bench.inner().presets.push_back(pulled_preset(bad, "shop"));
  const auto before = testing::data_folder_files(bench.data.path());
  std::vector<Record> page;
  std::int64_t seq = 1;
  for (const char* bad : {"../machine", "a/b", "-x"}) {
    // Each bad id comes once as a write and once as a deletion, giving six records with sequences
    // 1 to 6, because either path could reach a file.
    page.push_back(preset_record(pulled_preset(bad), seq++));
    page.push_back(pulled_record(Kind::preset, bad, nullptr, seq++, true));
  }
  auto changes = sync_apply(*bench.state, page);
  ASSERT_TRUE(changes) << changes.error().message;
  EXPECT_FALSE(changes->presets);
  auto after = testing::data_folder_files(bench.data.path());
  EXPECT_NE(after["sync.json"], before.at("sync.json"));  // the position moved on
  // Putting the old text back removes the one expected difference, so the next check covers every
  // other file.
  after["sync.json"] = before.at("sync.json");
  EXPECT_EQ(after, before);
  const auto lines = log.lines();
  for (const char* bad : {"../machine", "a/b", "-x"})
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        fmt::format("WARN torvane_app::api: sync: Preset {} was skipped: its id isn't a plain name.", bad)),
              lines.end())
        << bad;
}

TEST(SyncPushed, AnswersForAnotherNumberOfRecordsTouchNothing) {
  SyncBench bench;
  bench.join(company_a);
  const auto before = testing::data_folder_files(bench.data.path());
  std::vector<Record> sent = {stock_record(0), stock_record(0), stock_record(0)};
  // Two answers for three records can't be matched up, so the call must fail before anything is
  // written.
  std::vector<core::sync::Pushed> answers(2);
  auto failed = sync_pushed(*bench.state, sent, answers);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (AppError{"The server answered 2 of 3 records. Sync again.", ErrorKind::Invalid}));
  EXPECT_EQ(testing::data_folder_files(bench.data.path()), before);
}

TEST(SyncPushed, KeptAnswersAreAppliedAsPulledRecords) {
  SyncBench bench;
  bench.join(company_a);
  const Record sent = preset_record(pulled_preset("mild-6"), 0);
  core::ProcessPreset theirs = pulled_preset("mild-6");
  // The changed feed marks the version in the answer, so the last check can tell which one was
  // stored.
  theirs.feed_mm_min = 2500;
  core::sync::Pushed kept;
  kept.kind = Kind::preset;
  kept.id = "mild-6";
  // A kept answer brings its own data, and that replaces what was sent, just as a pulled record
  // would.
  kept.status = core::sync::PushStatus::kept;
  kept.seq = 12;
  kept.data = nlohmann::json::parse(core::preset_compact_text(theirs));
  kept.updated = base::Timestamp{1'900'000'000, 0};
  kept.deleted = false;
  auto changes = sync_pushed(*bench.state, {sent}, {kept});
  ASSERT_TRUE(changes) << changes.error().message;
  EXPECT_TRUE(changes->presets);
  ASSERT_EQ(bench.inner().presets.size(), 1u);
  EXPECT_EQ(bench.inner().presets[0].feed_mm_min, 2500);
}

}  // namespace
}  // namespace torvane::app
