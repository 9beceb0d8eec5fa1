// The inventory commands: the load-change-save frame (a failed change or save
// leaves stock.json byte for byte as it was, a missing file is the empty
// inventory and is not written by reading), the kinds and order of the
// refusals, the argument readers as the page calls them, reservations that
// move, areas clipped to the piece and the answer of one piece.
#include "app/commands/stock_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/dispatch.hpp"
#include "app/forms/answer.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/forms_stock_fixture.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using testing::answer_of;
using testing::FakeCalls;

// Binary mode stops any line-ending translation, so two calls compare the file exactly. A file
// that cannot be opened gives an empty string, not an error, so a comparison is meaningful only
// for a file known to exist.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The defaults pass the checks of add_stock, so a test can spoil a single size, as steel(0) does
// for the width, and know which rule refused it.
core::NewStock steel(double w = 3000, double l = 1500) { return core::NewStock{"Mild steel", 6, w, l, "", ""}; }

kernel::Rect rect(double x0, double y0, double x1, double y1) { return kernel::Rect{{x0, y0}, {x1, y1}}; }

// One temporary folder serves both routes into the commands: direct calls on *state, and page
// calls through the dispatcher. The data member must stay declared before state, because members
// are initialised in order and state is loaded from data.path().
struct StockBench {
  base::testing::TempFolder data;
  std::shared_ptr<AppState> state = load_app_state(data.path(), data.path() / "logs");
  AppContext app;
  FakeCalls page;

  // The app holds the same state object as the bench, so what a direct call saves is what the next
  // page call reads.
  StockBench() { app.state.store(state); }
  fs::path stock_file() const { return data.path() / "stock.json"; }
  // Writes an inventory straight to the file, past the commands and their checks. The ASSERT sits
  // in a void helper: on failure it leaves this method, while the calling test goes on.
  void store(const core::Inventory& inventory) {
    ASSERT_TRUE(core::save_inventory(data.path(), inventory));
  }
  // Goes through add_stock, so afterwards the file exists and the labels come from the real
  // counters. A failure is recorded and gives an empty inventory. The error is read only when the
  // check fails, since gtest skips the streamed part on success.
  core::Inventory with_sheets(std::uint32_t count) {
    auto added = add_stock(*state, steel(), count);
    EXPECT_TRUE(added) << added.error().message;
    return added.value_or(core::Inventory{});
  }
  // Takes the page's route: arguments as JSON text, the dispatcher, then the answer with status
  // and body. If no answer comes, the check fails here and a default answer is returned, so the
  // caller's own checks still run.
  shell::CallAnswer call(std::string name, std::string args) {
    auto handler = [this](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
    auto answer = answer_of(page.send(handler, std::move(name), std::move(args)));
    EXPECT_TRUE(answer);
    return answer.value_or(shell::CallAnswer{});
  }
};

// An id as a JSON string, for the arguments that the tests put together as text.
std::string quoted(const base::Uuid& id) { return "\"" + base::uuid_text(id) + "\""; }

TEST(StockFrame, AMissingFileIsTheEmptyInventoryAndReadingWritesNothing) {
  StockBench bench;
  auto listed = bench.call("list_stock", "{}");
  EXPECT_EQ(listed.status, 200);
  // The whole body is compared as text, which fixes the key order as well as the start values.
  // Both counters begin at 1, so the first sheet becomes S-0001.
  EXPECT_EQ(listed.body, R"({"schema":3,"next_sheet":1,"next_remnant":1,"items":[],"history":[]})");
  EXPECT_FALSE(fs::exists(bench.stock_file()));

  // A failed change on a missing file writes nothing either; a good one
  // creates the file from the empty inventory.
  EXPECT_FALSE(remove_stock(*bench.state, base::fresh_uuid_v4()));
  EXPECT_FALSE(fs::exists(bench.stock_file()));
  const core::Inventory made = bench.with_sheets(2);
  ASSERT_EQ(made.items.size(), 2u);
  // Labels come from next_sheet, padded to four digits: the first sheet takes 1, the second takes
  // 2.
  EXPECT_EQ(made.items[1].label, "S-0002");
  // What add_stock returned must equal a fresh load, so the answer and the saved file cannot drift
  // apart.
  EXPECT_EQ(core::load_inventory(bench.data.path()).value(), made);
}

TEST(StockFrame, AFailedChangeOrSaveLeavesTheFileAsItWas) {
  StockBench bench;
  const core::Inventory earlier = bench.with_sheets(1);
  // Taken after the good save, as the reference for both failures below: the refused change and
  // the failed save.
  const std::string bytes = file_bytes(bench.stock_file());

  // A fresh random id matches no piece, so the change is refused after the load and before any
  // save.
  auto unknown = remove_stock(*bench.state, base::fresh_uuid_v4());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "That piece isn't in the stock list. Refresh the list and pick it again.");
  EXPECT_EQ(file_bytes(bench.stock_file()), bytes);

  // The atomic writer cannot make its temporary file, whoever runs the test.
  fs::create_directory(bench.data.path() / "stock.json.tmp");
  // The capture has to exist before add_stock runs, because the line it looks for is logged during
  // the call.
  testing::LogCapture log;
  // Sheets and count are valid, so the save is the one step left that can fail, and the kind has
  // to be Io.
  auto unsaved = add_stock(*bench.state, steel(), 3);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().kind, ErrorKind::Io);
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("added stock count=3") != std::string::npos;
  })) << "the count is logged before the save";
  EXPECT_EQ(file_bytes(bench.stock_file()), bytes);
  // Listing again still gives the one earlier sheet: the three unsaved ones are neither in the
  // file nor left behind in the state.
  EXPECT_EQ(list_stock(*bench.state).value(), earlier);
}

TEST(StockFrame, AnUnreadableOrDamagedFileIsInvalidNeverIo) {
  StockBench bench;
  // JSON cut off in the middle. The stream is a temporary, closed at the end of this statement, so
  // the text is on disk before a command reads it.
  std::ofstream(bench.stock_file()) << "{\"schema\": 3, \"items\": [";
  // One reading and one changing command must refuse alike. The arguments of add_stock are valid,
  // so its refusal comes from loading the file.
  for (auto result : {list_stock(*bench.state), add_stock(*bench.state, steel(), 1)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Invalid);
    EXPECT_NE(result.error().message.find("stock.json"), std::string::npos) << result.error().message;
  }
  // A folder in the file's place cannot be read at all.
  fs::remove(bench.stock_file());
  // The name exists but cannot be read as a file, which must not be taken for the missing file
  // that counts as an empty inventory.
  fs::create_directory(bench.stock_file());
  auto unreadable = bench.call("list_stock", "{}");
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_TRUE(unreadable.body.starts_with(R"({"kind":"invalid",)")) << unreadable.body;
  EXPECT_FALSE(stock_piece(*bench.state, base::fresh_uuid_v4()));
}

TEST(StockCommands, AddStockChecksMaterialThenSizesThenCount) {
  struct Case {
    const char* name;
    core::NewStock sheets;
    std::uint32_t count;
    const char* message;  // null: accepted
  };
  // Rows that break several rules show the order of the checks: the first breaks all three and
  // gets the material message, the second breaks size and count and gets the size message. NaN has
  // its own row because it compares false with every number, so a test like size <= 0 would let it
  // pass. 500 is the last count accepted and 501 the first refused above it.
  const Case cases[] = {
      {"blank material wins over everything", {" \t", 0, -1, 0, "", ""}, 0, "Give the material."},
      {"a zero size wins over the count", steel(0), 0, "Thickness, width and length must be above zero."},
      {"a size that is no number", steel(std::nan("")), 1, "Thickness, width and length must be above zero."},
      {"no sheets", steel(), 0, "Add 1 to 500 sheets at a time."},
      {"too many", steel(), 501, "Add 1 to 500 sheets at a time."},
      {"the most at once", steel(), 500, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each row keeps the numbering at S-0001 and lets the check for a missing file
    // speak for this row alone.
    StockBench bench;
    auto added = add_stock(*bench.state, c.sheets, c.count);
    if (!c.message) {
      ASSERT_TRUE(added) << added.error().message;
      EXPECT_EQ(added->items.size(), c.count);
      // From an empty inventory, 500 sheets take the numbers 1 to 500, so the last is S-0500.
      EXPECT_EQ(added->items.back().label, "S-0500");
      continue;
    }
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(added.error().message, c.message);
    EXPECT_FALSE(fs::exists(bench.stock_file()));
  }
}

TEST(StockCommands, TheCountIsReadAsAnUnsigned32BitNumberBeforeTheBody) {
  StockBench bench;
  const std::string sheets = forms::write_answer(steel());
  // A negative number, a fraction, and 2^32, which is one more than the largest unsigned 32-bit
  // value 4294967295.
  for (const char* count : {"-1", "2.5", "4294967296"}) {
    SCOPED_TRACE(count);
    auto refused = bench.call("add_stock", std::string(R"({"new":)") + sheets + R"(,"count":)" + count + "}");
    EXPECT_EQ(refused.status, 400);
    // A refused argument is answered with a bare JSON string, not with an object of kind and
    // message, so it is parsed as a string first. Only the start is compared; the rest is the
    // reader's own wording.
    EXPECT_TRUE(nlohmann::json::parse(refused.body)
                    .get<std::string>()
                    .starts_with("invalid args `count` for command `add_stock`: "))
        << refused.body;
  }
  // The array gives four of the six values and is still read, since the refusal comes from the
  // count check in the body and not from the argument reader. The object in the next call leaves
  // out the same two.
  auto body_refuses = bench.call("add_stock", R"({"new":["Mild steel",6,3000,1500],"count":0})");
  EXPECT_EQ(body_refuses.body, R"({"kind":"invalid","message":"Add 1 to 500 sheets at a time."})");
  auto no_material = bench.call("add_stock", R"({"new":{"material":"","thickness_mm":6,"w_mm":1,"l_mm":1},"count":1})");
  EXPECT_EQ(no_material.body, R"({"kind":"invalid","message":"Give the material."})");
  EXPECT_FALSE(fs::exists(bench.stock_file()));

  // The first argument that cannot be read is the one named.
  auto both_bad = bench.call("set_unavailable", R"({"record":"not a uuid"})");
  // Changing an area also needs the new area, and this request carries none, yet the unreadable
  // record is the one reported.
  EXPECT_TRUE(nlohmann::json::parse(both_bad.body)
                  .get<std::string>()
                  .starts_with("invalid args `record` for command `set_unavailable`: "))
      << both_bad.body;
}

TEST(StockCommands, AReservationMovesFromOnePieceToTheNext) {
  StockBench bench;
  const core::Inventory made = bench.with_sheets(2);
  const base::Uuid a = made.items[0].id, b = made.items[1].id;
  // Both reservations use this one job id. That is what makes the second call a move: reserving
  // the next piece for the same job frees the first.
  const base::Uuid job = base::fresh_uuid_v4();
  auto first = reserve_stock(*bench.state, forms::ReserveRequest{a, job, " Brackets ", "sam"});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first->items[0].reserved);
  // The blanks around the job name in the request are trimmed before it is kept.
  EXPECT_EQ(first->items[0].reserved->job_name, "Brackets");

  // The page may send the request as an array of four; it reads as the object.
  auto moved = bench.call("reserve_stock", "{\"req\":[" + quoted(b) + "," + quoted(job) + ",\"Brackets\",\"sam\"]}");
  ASSERT_EQ(moved.status, 200) << moved.body;
  const core::Inventory after = core::load_inventory(bench.data.path()).value();
  // The page is answered with the full inventory as it now stands in the file.
  EXPECT_EQ(moved.body, forms::inventory_answer(after));
  EXPECT_FALSE(after.items[0].reserved);
  ASSERT_TRUE(after.items[1].reserved);
  EXPECT_EQ(after.items[1].reserved->job_id, job);
  // The move changes two pieces, so each rev goes up by one: the piece that lost the reservation
  // as well as the one that gained it.
  EXPECT_EQ(after.items[0].rev, first->items[0].rev + 1);
  EXPECT_EQ(after.items[1].rev, first->items[1].rev + 1);

  // The same job reserves the piece it already holds, which is accepted. Name and person are
  // compared one by one, because a comparison of the whole item would also take in its rev and the
  // time of the reservation.
  auto as_object = bench.call("reserve_stock", "{\"req\":{\"id\":" + quoted(b) + ",\"job_id\":" + quoted(job) +
                                                   ",\"job_name\":\"Brackets\",\"by\":\"sam\"}}");
  ASSERT_EQ(as_object.status, 200) << as_object.body;
  const core::Inventory again = core::load_inventory(bench.data.path()).value();
  EXPECT_EQ(again.items[1].reserved->job_name, after.items[1].reserved->job_name);
  EXPECT_EQ(again.items[1].reserved->by, after.items[1].reserved->by);
  EXPECT_FALSE(again.items[0].reserved);

  auto released = release_stock(*bench.state, b);
  ASSERT_TRUE(released);
  EXPECT_FALSE(released->items[1].reserved);
}

TEST(StockCommands, AnUnusableAreaIsClippedToThePieceAndMustBeHalfAMillimetreEachWay) {
  StockBench bench;
  const core::Inventory made = bench.with_sheets(1);
  const base::Uuid piece = made.items[0].id;
  // Reserved first, so that the accepted area further down can be seen to end the reservation.
  ASSERT_TRUE(reserve_stock(*bench.state, {piece, base::fresh_uuid_v4(), "Job", ""}));
  // Taken after the reservation was saved; the three refusals below must leave exactly this.
  const std::string bytes = file_bytes(bench.stock_file());

  const std::string off = "The area isn't on S-0001. Give it a size and put some of it on the piece.";
  // The first area is clipped at 3000 and keeps 0.4 mm of width, the second lies wholly off the
  // piece, and the third is inside but 0.4 mm wide. All three fall short of 0.5 mm and share one
  // message.
  for (const kernel::Rect& area : {rect(2999.6, 10, 3100, 20), rect(-50, -50, -1, -1), rect(10, 10, 10.4, 200)}) {
    auto refused = mark_unavailable(*bench.state, piece, area);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(refused.error().message, off);
  }
  EXPECT_EQ(file_bytes(bench.stock_file()), bytes);

  // Sticks out on the right and below zero, but what remains after clipping is 100 by 100.5 mm, so
  // it is accepted.
  auto marked = mark_unavailable(*bench.state, piece, rect(2900, -20, 3200, 100.5));
  ASSERT_TRUE(marked) << marked.error().message;
  EXPECT_FALSE(marked->items[0].reserved) << "a cut on a piece ends its reservation";
  ASSERT_EQ(marked->history.size(), 1u);
  const core::CutRecord& record = marked->history[0];
  // An area is kept as a cut record in the history, with the empty id in place of a job and a
  // fixed name.
  EXPECT_EQ(record.job_id, base::Uuid{});
  EXPECT_EQ(record.job_name, "Unavailable");

  auto shown = stock_piece(*bench.state, piece);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->cuts.size(), 1u);
  EXPECT_TRUE(shown->cuts[0].unavailable);
  ASSERT_EQ(shown->cuts[0].copies.size(), 1u);
  // Clipped to x 2900..3000, y 0..100.5, in piece coordinates.
  const std::vector<double>& outline = shown->cuts[0].copies[0].outline;
  ASSERT_EQ(outline.size(), 8u);
  // The outline is a flat list of x, y pairs, so even places are x and odd ones y. Taking the
  // least and greatest of each leaves the starting corner and the direction open.
  const auto [lo_x, hi_x] = std::minmax({outline[0], outline[2], outline[4], outline[6]});
  const auto [lo_y, hi_y] = std::minmax({outline[1], outline[3], outline[5], outline[7]});
  EXPECT_NEAR(lo_x, 2900, 1e-9);
  EXPECT_NEAR(hi_x, 3000, 1e-9);
  EXPECT_NEAR(lo_y, 0, 1e-9);
  EXPECT_NEAR(hi_y, 100.5, 1e-9);

  // The record's area moves; an ordinary job cut is no such record.
  auto moved = set_unavailable(*bench.state, record.id, rect(0, 0, 50, 50));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->history[0].rev, record.rev + 1);
  // Replaces the whole stock file behind the commands; the next command loads it afresh and finds
  // a history whose first record is a job's cut.
  core::Inventory jobs = forms::fixture::stock_inventory();
  bench.store(jobs);
  auto not_area = set_unavailable(*bench.state, jobs.history[0].id, rect(0, 0, 50, 50));
  ASSERT_FALSE(not_area);
  // A job's cut is refused as NotFound, with a message that speaks of a cut gone from the history,
  // and not as Invalid.
  EXPECT_EQ(not_area.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(not_area.error().message, "That cut isn't in the history anymore. Refresh the list.");
}

TEST(StockCommands, APieceIsAnsweredWithItsSheetAndItsCutsInHistoryOrder) {
  StockBench bench;
  core::Inventory inv = forms::fixture::stock_inventory();
  // A second cut of the sheet whose second copy names no shape: its position
  // still counts.
  core::CutRecord later = inv.history[0];
  // A fixed id, so that the record can be searched for as exact text in the answer.
  later.id = *base::read_uuid("11111111-2222-4333-8444-555555555555");
  // The copied record must not name the remnants of the first cut a second time.
  later.remnants.clear();
  // The first number of each copy picks a shape of the layout. 7 names none, so the middle copy
  // drops out, but the last one keeps its position 2.
  later.layout.copies = {core::CutCopy{0, 10, 20, 0}, core::CutCopy{7, 0, 0, 0}, core::CutCopy{0, 400, 20, 0}};
  core::CutRecord gone = later;
  gone.id = base::fresh_uuid_v4();
  // A deleted record must show up neither in the sheet's cut outlines nor among the cuts.
  gone.deleted = true;
  inv.history.push_back(later);
  inv.history.push_back(gone);
  bench.store(inv);

  const std::string id = quoted(inv.items[0].id);
  auto answer = bench.call("stock_piece", "{\"id\":" + id + "}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto piece = nlohmann::json::parse(answer.body);
  // Checked on the raw text, because the parsed JSON object sorts its keys and no longer shows
  // which came first.
  EXPECT_EQ(answer.body.substr(0, 8), R"({"item":)");
  // Both sides are parsed and dumped again, so this compares the values and leaves key order
  // aside.
  EXPECT_EQ(piece["item"].dump(), nlohmann::json::parse(forms::write_answer(inv.items[0])).dump());
  EXPECT_EQ(piece["sheet"]["label"], "S-0001");
  // One copy of the first record and the copies 0 and 2 of the later one; the copy without a shape
  // and the deleted record add nothing.
  EXPECT_EQ(piece["sheet"]["cut"].size(), 3u);  // the live copies naming a shape
  ASSERT_EQ(piece["cuts"].size(), 2u);
  EXPECT_EQ(piece["cuts"][0]["record"], base::uuid_text(inv.history[0].id));
  EXPECT_EQ(piece["cuts"][0]["unavailable"], false);
  // 100 x 50 turned a quarter turn about its origin, moved to (250.5, 125.25).
  const auto& turned = piece["cuts"][0]["copies"][0]["outline"];
  ASSERT_EQ(turned.size(), 8u);
  // The second corner starts at (100, 0). A quarter turn takes it to (0, 100), and the move by
  // (250.5, 125.25) puts it at (250.5, 225.25).
  EXPECT_NEAR(turned[2].get<double>(), 250.5, 1e-9);
  EXPECT_NEAR(turned[3].get<double>(), 225.25, 1e-9);
  const auto& copies = piece["cuts"][1]["copies"];
  ASSERT_EQ(copies.size(), 2u);
  // The copy numbers are places in the record's layout, not in this shortened list, so 0 is
  // followed by 2.
  EXPECT_EQ(copies[0]["copy"], 0);
  EXPECT_EQ(copies[1]["copy"], 2);
  EXPECT_EQ(copies[1]["name"], "Bracket");

  // Key order of the records, as the page reads them.
  EXPECT_NE(answer.body.find(R"({"record":"11111111-2222-4333-8444-555555555555","unavailable":false,)"
                             R"("job_name":"Brackets","created":"2025-03-02T10:15:30.125Z",)"
                             R"("copies":[{"copy":0,"name":"Bracket","outline":[10.0,20.0,110.0,20.0,)"),
            std::string::npos)
      << answer.body;

  // A piece never cut has no `cut` key; a removed one is not found.
  auto remnant = stock_piece(*bench.state, inv.items[1].id);
  ASSERT_TRUE(remnant);
  EXPECT_TRUE(remnant->cuts.empty());
  EXPECT_EQ(forms::write_answer(remnant->sheet), R"({"w_mm":1200.5,"l_mm":1500.0,"label":"R-0001"})");
  // After removal the piece is answered just like an id that was never there, with the message an
  // unknown id gets.
  ASSERT_TRUE(remove_stock(*bench.state, inv.items[1].id));
  auto removed = bench.call("stock_piece", "{\"id\":" + quoted(inv.items[1].id) + "}");
  EXPECT_EQ(removed.body, R"({"kind":"not_found","message":"That piece isn't in the stock list. Refresh the list and pick it again."})");
}

}  // namespace
}  // namespace torvane::app
