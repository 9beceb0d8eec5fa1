// The cut-record commands: one layout per sheet with one shape per part and
// mirroring, the recorded outline about the footprint's centre, the send with
// the kept programs' offcuts sheet by sheet, copies and records taken back,
// the request readers' refusals, and the bounded sheet count.
#include "app/commands/cut_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/dispatch.hpp"
#include "app/commands/stock_commands.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"
#include "post/tests/generate_fixture.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;
using post::testing::copy_at;
using post::testing::corpus_plasma_machine;
using post::testing::square_with_hole;
using post::testing::valid_plasma_preset;
using testing::answer_of;
using testing::FakeCalls;

// Binary mode keeps the comparison exact to the byte. A missing file reads as an empty string, so
// a "before" value proves something only once stock.json exists; the tests that compare add a
// sheet first.
std::string stock_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A state with two open parts (a 100 mm square with a hole, a 30 mm square)
// on the corpus plasma machine, so that the parts get lead-ins.
struct CutBench {
  base::testing::TempFolder data;
  // Must stay below data: members are built in the order they are declared, and this initializer
  // already uses the folder's path.
  std::shared_ptr<AppState> state = load_app_state(data.path(), data.path() / "logs");
  geometry::Part square = square_with_hole(1, 100.0, 40.0);
  geometry::Part small = square_with_hole(2, 30.0);

  CutBench() {
    // The guard lives until the constructor ends, so no command is called while it is held.
    auto inner = lock_inner(*state);
    inner->machine = corpus_plasma_machine();
    inner->parts[square.id] = square;
    inner->parts[small.id] = small;
  }
  fs::path stock_file() const { return data.path() / "stock.json"; }
  // The id and the sheet are the same on each call, so jobs from this bench differ only in their
  // copies unless the test changes them. The 3000 by 1500 sheet has the size that sheet_in_stock
  // adds.
  forms::CutJob job(std::vector<geometry::Instance> copies) const {
    forms::CutJob j;
    // Dereferenced without a check, which holds only while the literal is a well-formed UUID.
    j.job_id = *base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
    j.job_name = "Brackets";
    j.preset = valid_plasma_preset();
    j.sheet = geometry::Sheet{3000, 1500, std::nullopt, {}};
    j.instances = std::move(copies);
    return j;
  }
  // A full sheet of the job's material in stock.
  base::Uuid sheet_in_stock() {
    // EXPECT, not ASSERT, because ASSERT macros return without a value and do not compile in a
    // function that returns one. After a failure the caller gets a default id and the test carries
    // on, already marked as failed.
    auto added = add_stock(*state, core::NewStock{"Mild steel", 6, 3000, 1500, "", ""}, 1);
    EXPECT_TRUE(added) << added.error().message;
    // The new sheet is taken to be the last item of the answer.
    return added ? added->items.back().id : base::Uuid{};
  }
};

// The flag is kept twice, on the copy and on its placement, and both must agree. A copy without a
// placement gets only the first. The argument is taken by value, so the caller's copy stays plain.
geometry::Instance mirrored_copy(geometry::Instance c) {
  c.mirrored = true;
  if (c.placed) c.placed->mirrored = true;
  return c;
}

TEST(CutLayouts, OneLayoutPerSheetUpToTheHighestWithOneShapePerPartAndMirroring) {
  CutBench bench;
  std::vector<geometry::Instance> copies;
  // The spacing of 120 mm leaves 20 mm between neighbouring 100 mm squares.
  for (std::uint8_t n = 1; n <= 5; ++n) copies.push_back(copy_at(bench.square, n, kernel::P{120.0 * n, 100}, 0));
  copies.push_back(mirrored_copy(copy_at(bench.square, 6, kernel::P{100, 400}, 0)));
  copies.push_back(copy_at(bench.small, 7, kernel::P{50, 50}, 2));
  copies.push_back(copy_at(bench.small, 8, std::nullopt));  // not placed: not recorded
  auto layouts = sheet_layouts_for_job(*bench.state, bench.job(copies));
  ASSERT_TRUE(layouts) << layouts.error().message;
  // The highest sheet index in use is 2, so there are three layouts. Sheet 1 has no copies but
  // keeps its place, so that a layout's position is still its sheet index.
  ASSERT_EQ(layouts->size(), 3u);
  const core::SheetLayout& first = (*layouts)[0];
  ASSERT_EQ(first.shapes.size(), 2u) << "five plain copies share a shape, the mirrored one has its own";
  EXPECT_EQ(first.shapes[0].name, "Square 1");
  EXPECT_EQ(first.shapes[1].name, "Square 1");
  ASSERT_EQ(first.copies.size(), 6u);
  // A copy points at its shape by index. The plain copies come first in the job and get shape 0;
  // the mirrored one follows and gets shape 1.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(first.copies[i].shape, 0u);
  EXPECT_EQ(first.copies[5].shape, 1u);
  // The recorded position is the placement's own. The same index works on both sides because the
  // six copies of sheet 0 lead the job's list.
  EXPECT_EQ(first.copies[2].x_mm, copies[2].placed->x_mm);
  EXPECT_EQ(first.copies[2].y_mm, copies[2].placed->y_mm);
  EXPECT_TRUE((*layouts)[1].shapes.empty());
  EXPECT_TRUE((*layouts)[1].copies.empty());
  ASSERT_EQ((*layouts)[2].copies.size(), 1u);
  ASSERT_EQ((*layouts)[2].shapes.size(), 1u);
  EXPECT_EQ((*layouts)[2].shapes[0].name, "Square 2");

  // The plain outline lies about the footprint's centre: the 100 mm square,
  // widened by its lead-in on some side, but never by more than the lead's
  // reach with the kerf.
  const std::vector<double>& outline = first.shapes[0].outline;
  // The outline is a flat list of x and y in turn, so eight values are the four corners a square
  // needs at least.
  ASSERT_GE(outline.size(), 8u);
  // The limits start far outside the part, so the first point replaces all four.
  double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
  // Testing i + 1 keeps the y read inside the list even if its length were odd, and avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < outline.size(); i += 2) {
    lo_x = std::min(lo_x, outline[i]);
    hi_x = std::max(hi_x, outline[i]);
    lo_y = std::min(lo_y, outline[i + 1]);
    hi_y = std::max(hi_y, outline[i + 1]);
  }
  EXPECT_LE(lo_x, -50.0 + 1e-9);
  EXPECT_GE(hi_x, 50.0 - 1e-9);
  EXPECT_LE(lo_y, -50.0 + 1e-9);
  EXPECT_GE(hi_y, 50.0 - 1e-9);
  // This comes to 5.5 mm, so no side may lie beyond -55.5 or 55.5.
  const double reach = 4.0 + 1.5;
  EXPECT_GE(std::min({lo_x, lo_y}), -50.0 - reach);
  EXPECT_LE(std::max({hi_x, hi_y}), 50.0 + reach);
  // Takes the side that sticks out furthest. A bare square would give about 0 and fail; a left
  // edge at -54 would give 4 and pass.
  EXPECT_GT(std::max({-50.0 - lo_x, hi_x - 50.0, -50.0 - lo_y, hi_y - 50.0}), 0.5) << "the lead-in is left out";

  // A part no longer open is left out, and its copies with it.
  lock_inner(*bench.state)->parts.erase(bench.small.id);
  auto without = sheet_layouts_for_job(*bench.state, bench.job(copies));
  ASSERT_TRUE(without);
  ASSERT_EQ(without->size(), 3u);
  EXPECT_TRUE((*without)[2].copies.empty());
  EXPECT_TRUE((*without)[2].shapes.empty());
}

TEST(CutLayouts, ACopyOnAFarSheetIsRefusedBeforeStockIsRead) {
  CutBench bench;
  bench.sheet_in_stock();
  const std::string before = stock_bytes(bench.stock_file());
  // Index 1000 is the first one over the limit, as it means 1001 sheets. 4294967295 is the largest
  // 32-bit value: adding 1 in 32 bits would wrap to 0 and look like a small job, so the expected
  // text is worked out in 64 bits and names sheet 4294967296.
  for (std::uint32_t sheet : {1000u, 4294967295u}) {
    SCOPED_TRACE(sheet);
    // The first copy is on an allowed sheet, so one far copy is enough to refuse the whole job.
    const auto copies = std::vector{copy_at(bench.square, 1, kernel::P{0, 0}, 0),
                                    copy_at(bench.square, 2, kernel::P{0, 0}, sheet)};
    auto sent = record_send(*bench.state, forms::SendRequest{false, bench.job(copies)});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(sent.error().message, "This job has copies on sheet " + std::to_string(std::uint64_t{sheet} + 1) +
                                        ". A job can have at most 1000 sheets.");
    // The mark's own sheet index is not set here; the far copy in its job causes the refusal, with
    // the same text as for the send.
    forms::MarkRequest mark;
    mark.job = bench.job(copies);
    auto marked = mark_cut(*bench.state, std::move(mark));
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().message, sent.error().message);
    EXPECT_EQ(stock_bytes(bench.stock_file()), before);
  }
  // The last sheet allowed still records, with the full count.
  forms::MarkRequest at_bound;
  at_bound.sheet_index = 999;
  at_bound.job = bench.job({copy_at(bench.square, 1, kernel::P{0, 0}, 999)});
  // Passed as a copy, not moved, because the request is used again below with another sheet index.
  auto marked = mark_cut(*bench.state, at_bound);
  ASSERT_TRUE(marked) << marked.error().message;
  ASSERT_EQ(marked->recorded.records.size(), 1u);
  EXPECT_EQ(marked->recorded.records[0].sheet_index, 999u);
  EXPECT_EQ(marked->recorded.records[0].sheet_count, 1000u);
  // A sheet past the last one with parts is refused without a read.
  const std::string recorded = stock_bytes(bench.stock_file());
  // The job still ends at index 999 and so passes the sheet limit; only the sheet picked for the
  // mark is wrong, which is why the message differs from the one above.
  at_bound.sheet_index = 1000;
  auto past = mark_cut(*bench.state, at_bound);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, ErrorKind::Invalid);
  EXPECT_EQ(past.error().message, "That sheet has no parts on it. Pick a sheet with parts.");
  EXPECT_EQ(stock_bytes(bench.stock_file()), recorded);
}

TEST(RecordSend, RecordsEverySheetWithItsOwnProgramsOffcutsAndLogsBeforeTheSave) {
  CutBench bench;
  const base::Uuid piece = bench.sheet_in_stock();
  {
    // Kept programs for two of the job's three sheets: the first without a
    // program, the second cutting an offcut off.
    auto inner = lock_inner(*bench.state);
    inner->generated.push_back(std::nullopt);
    GeneratedSheet second;
    // The offcut is the right third of the 3000 mm sheet over its full height.
    second.pieces.push_back(cam::OffcutPiece{"Offcut 1", kernel::Rect{{2000, 0}, {3000, 1500}}});
    inner->generated.push_back(std::move(second));
  }
  // Nothing lies on the middle sheet, yet it still gets a record below, because records follow the
  // sheet count and not the copies.
  const auto copies = std::vector{copy_at(bench.square, 1, kernel::P{100, 100}, 0),
                                  copy_at(bench.square, 2, kernel::P{100, 100}, 2)};
  forms::CutJob job = bench.job(copies);
  job.stock = piece;
  // Started before the first send, since the lines of both sends are looked up at the end.
  testing::LogCapture log;
  auto sent = record_send(*bench.state, forms::SendRequest{false, job});
  ASSERT_TRUE(sent) << sent.error().message;
  const auto& records = sent->recorded.records;
  ASSERT_EQ(records.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].sheet_index, i);
    EXPECT_EQ(records[i].sheet_count, 3u);
    // All records of one send share a batch.
    EXPECT_EQ(records[i].batch, records[0].batch);
  }
  EXPECT_EQ(records[0].stock, piece);
  EXPECT_TRUE(records[0].remnants.empty()) << "a sheet without a program cuts no offcut";
  EXPECT_EQ(records[1].remnants.size(), 1u) << "the second sheet's offcut becomes a remnant";
  EXPECT_TRUE(records[2].remnants.empty()) << "no offcuts past the last kept program";
  EXPECT_EQ(records[0].layout.copies.size(), 1u);
  EXPECT_EQ(records[2].layout.copies.size(), 1u);
  EXPECT_FALSE(sent->recorded.replaced);
  // The answer must equal what a new load reads from disk, so the save was complete when the
  // command returned.
  EXPECT_EQ(sent->inventory, core::load_inventory(bench.data.path()).value());

  // A save that cannot happen: the event is logged all the same, and the
  // file stays as it was.
  const std::string before = stock_bytes(bench.stock_file());
  // A directory under the temporary file's name cannot be opened for writing, which makes the save
  // fail with an Io error.
  fs::create_directory(bench.data.path() / "stock.json.tmp");
  auto unsaved = record_send(*bench.state, forms::SendRequest{true, job});
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().kind, ErrorKind::Io);
  EXPECT_EQ(stock_bytes(bench.stock_file()), before);
  const auto lines = log.lines();
  const auto logged = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  EXPECT_TRUE(logged("recorded send job=Brackets sheets=3 replaced=false"));
  // Only the failed send asked to replace, so this line can come from no other call and shows that
  // logging does not depend on the save.
  EXPECT_TRUE(logged("recorded send job=Brackets sheets=3 replaced=true"));
}

TEST(CutRecords, CopiesAndRecordsAreTakenBackOnlyWhereTheHistoryAllows) {
  CutBench bench;
  const base::Uuid piece = bench.sheet_in_stock();
  const auto two = std::vector{copy_at(bench.square, 1, kernel::P{100, 100}, 0),
                               copy_at(bench.small, 2, kernel::P{400, 100}, 0)};
  forms::MarkRequest first;
  first.piece = piece;
  first.job = bench.job(two);
  auto earlier = mark_cut(*bench.state, first);
  ASSERT_TRUE(earlier) << earlier.error().message;
  const core::CutRecord record = earlier->recorded.records.at(0);
  ASSERT_EQ(record.layout.copies.size(), 2u);
  EXPECT_EQ(record.stock, piece);

  // No copy at the count nor far past it.
  const std::string marked = stock_bytes(bench.stock_file());
  // The record has copies at 0 and 1, so 2 is the first position past them. 1 << 32 would turn
  // into 0 if it were cut to 32 bits, and would then take back a real copy.
  for (std::uint64_t position : {std::uint64_t{2}, std::uint64_t{1} << 32}) {
    auto past_end = uncut_part(*bench.state, record.id, forms::Usize{position});
    ASSERT_FALSE(past_end);
    EXPECT_EQ(past_end.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(past_end.error().message, "That cut isn't in the history anymore. Refresh the list.");
  }
  EXPECT_EQ(stock_bytes(bench.stock_file()), marked);

  // A later cut on the piece: the earlier one can no longer be taken back
  // alone, and nothing changes.
  forms::MarkRequest second = first;
  second.job.instances = {copy_at(bench.square, 3, kernel::P{1000, 800}, 0)};
  auto later = mark_cut(*bench.state, second);
  ASSERT_TRUE(later) << later.error().message;
  const std::string before = stock_bytes(bench.stock_file());
  auto refused = take_back_cuts(*bench.state, {record.id});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
  EXPECT_EQ(refused.error().message, "S-0001 was cut again since, so that cut can't be changed or taken back.");
  EXPECT_EQ(stock_bytes(bench.stock_file()), before);

  // Uncutting the last copies deletes the record.
  auto one_left = uncut_part(*bench.state, record.id, forms::Usize{1});
  ASSERT_TRUE(one_left) << one_left.error().message;
  auto emptied = uncut_part(*bench.state, record.id, forms::Usize{0});
  ASSERT_TRUE(emptied) << emptied.error().message;
  // The emptied record stays in the history, marked as deleted, but another uncut on it is
  // answered as if it were not there.
  const auto gone = std::find_if(emptied->history.begin(), emptied->history.end(),
                                 [&](const core::CutRecord& r) { return r.id == record.id; });
  ASSERT_NE(gone, emptied->history.end());
  EXPECT_TRUE(gone->deleted);
  auto again = uncut_part(*bench.state, record.id, forms::Usize{0});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::NotFound);

  // The later cut has no newer one on its piece, so it can be taken back.
  auto taken = take_back_cuts(*bench.state, {later->recorded.records.at(0).id});
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(*taken, core::load_inventory(bench.data.path()).value());
}

TEST(CutCommandRows, SendAndMarkRequestsAreReadFromAnObjectOnly) {
  CutBench bench;
  AppContext app;
  app.state.store(bench.state);
  FakeCalls page;
  // The handler holds app by reference, so app has to outlive the calls made through it.
  auto handler = [&app](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
  const std::pair<const char*, const char*> cases[] = {{"record_send", "SendRequest"}, {"mark_cut", "MarkRequest"}};
  for (const auto& [command, form] : cases) {
    // An array could be read as field values in order, with false as the first field of a send.
    // The reader has to insist on an object, and its error names the expected form.
    auto answer = answer_of(page.send(handler, command, R"({"req":[false]})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(nlohmann::json::parse(answer->body).get<std::string>(),
              std::string("invalid args `req` for command `") + command +
                  "`: invalid type: sequence, expected struct " + form);
  }
  // No sheet was added in this test, so the file would exist only if a refused request had written
  // it.
  EXPECT_FALSE(fs::exists(bench.stock_file()));
  // An empty list is no error: the answer is 200 with an empty history, even without a stock file.
  auto empty = answer_of(page.send(handler, "take_back_cuts", R"({"records":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200) << empty->body;
  EXPECT_EQ(nlohmann::json::parse(empty->body)["history"], nlohmann::json::array());
}

}  // namespace
}  // namespace torvane::app
