// The arrange task and command: the busy guard shared with the stock search,
// the pool's failure answer, the bounded seconds and sheets, the throttled
// progress with the newest record last, cancel, the earlier-cut parts, the
// copies left out, kept or answered mirrored, and each shape's own lead-in.
#include "app/job/arrange.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/commands/app_bodies.hpp"
#include "app/commands/stock_fit.hpp"
#include "app/job/commands_arrange.hpp"
#include "app/dispatch.hpp"
#include "app/job/generate_command.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "cam/offset/auto_start.hpp"
#include "geometry/mirror.hpp"
#include "post/tests/generate_fixture.hpp"

namespace torvane::app {
namespace {

using namespace std::chrono_literals;
using testing::channel_messages;
using post::testing::copy_at;
using post::testing::corpus_plasma_machine;
using post::testing::square_with_hole;
using post::testing::valid_plasma_preset;

// An L of 120 x 80 with its tall arm at the left: asymmetric, so that its
// mirrored twin differs from it.
geometry::Part l_part(std::uint8_t n) {
  // The points run counter-clockwise round a 120 x 80 box whose centre is (60, 40); the tall arm
  // is the strip from x = 0 to 30.
  const std::vector<kernel::P> pts{{0, 0}, {120, 0}, {120, 25}, {30, 25}, {30, 80}, {0, 80}};
  return geometry::new_part_with_issues(post::testing::fixture_id(1, n), "L", {},
                                        {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer}, {},
                                        {});
}

// The copies go onto a 1000 x 500 sheet with the preset's defaults; a test changes what it needs
// afterwards. No starts and no cut outlines are set here.
forms::ArrangeRequest request_of(std::vector<geometry::Instance> copies) {
  forms::ArrangeRequest req;
  req.preset = valid_plasma_preset();
  req.sheet.w_mm = 1000;
  req.sheet.l_mm = 500;
  req.instances = std::move(copies);
  return req;
}

// Parts are found by id in the locked state, so a part that a test does not pass here counts as
// not open, even if a copy of it is in the request. The one lock spans the whole loop.
void open_parts(AppState& state, const std::vector<geometry::Part>& parts) {
  auto inner = lock_inner(state);
  for (const geometry::Part& p : parts) inner->parts[p.id] = p;
}

// A nester that records its input and places every copy at (50, 50).
struct RecordingNester {
  // Held through a shared pointer because the lambda from nester() is copied and run elsewhere,
  // while the test reads the result here. It stays empty until the nester is called, and that is
  // how a test proves that no search ran.
  std::shared_ptr<std::optional<nest::NestInput>> seen = std::make_shared<std::optional<nest::NestInput>>();
  ArrangeNester nester() const {
    return [seen = seen](std::uint64_t, nest::NestInput input, const nest::ArrangeProgressCallback&,
                         const std::atomic<bool>&) {
      nest::NestOutcome out;
      // The items are read before the input is moved into the record; with the two steps swapped,
      // the loop would run over a moved-from list and place nothing.
      for (const nest::NestItem& item : input.items)
        out.placements.push_back({item.id, geometry::Placement{50, 50, 0, false, 0}});
      *seen = std::move(input);
      return out;
    };
  }
};

class ArrangeCommand : public ::testing::Test {
 protected:
  // The context and the test share one state, so what a test opens or checks through state is what
  // the dispatched commands see through app.
  void SetUp() override {
    state = std::make_shared<AppState>();
    app.state.store(state);
  }
  AppContext app;
  std::shared_ptr<AppState> state;
  testing::FakeCalls page;
};

// The first run is parked inside its nester on another thread, which keeps the running flag set
// while the command and the guard are tried. After its release, a nester that throws and then one
// that succeeds show that the flag is cleared on both ways out.
TEST_F(ArrangeCommand, ASecondRunIsBusyWhileTheFirstGoesOnAndAThrownBodyFreesTheNester) {
  const geometry::Part square = square_with_hole(1, 100);
  open_parts(*state, {square});
  std::promise<void> started;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  ArrangeNester waiting = [&](std::uint64_t, nest::NestInput input, const nest::ArrangeProgressCallback&,
                              const std::atomic<bool>&) {
    // A promise can be set only once, so this nester serves a single run; a second call would
    // throw std::future_error here.
    started.set_value();
    release_future.wait();
    nest::NestOutcome out;
    // The turn of 90 degrees marks the answer as this nester's own: it is looked for in the result
    // after the release.
    for (const nest::NestItem& item : input.items)
      out.placements.push_back({item.id, geometry::Placement{60, 60, 90, false, 0}});
    return out;
  };
  auto [call, call_state] = page.make_call("arrange", "{}");
  auto first = std::async(std::launch::async, [&] {
    return arrange_on_pool(app, request_of({copy_at(square, 1, std::nullopt)}), call.channel(1), waiting);
  });
  // Without this wait the second request could arrive before the first run has taken the flag, and
  // would then be run instead of refused.
  started.get_future().wait();

  // The real command's row and the stock search's guard both meet the run.
  auto handler = [this](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
  // The request lists no copies, as the answer expected is the busy one whatever the request
  // holds.
  const auto req_json = nlohmann::json::parse(forms::write_answer(request_of({})));
  auto second = testing::answer_of(
      page.send(handler, "arrange", nlohmann::json{{"req", req_json}, {"on_progress", 2}}.dump()));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 400);
  EXPECT_EQ(second->body, R"({"kind":"busy","message":"Arrange is already running."})");
  // The guard is called directly here and gives the same text and kind that the command turned
  // into a 400 answer above.
  auto stock_search = arrange_busy_guard(*state);
  ASSERT_FALSE(stock_search);
  EXPECT_EQ(stock_search.error(), (AppError{"Arrange is already running.", ErrorKind::Busy}));

  // The release must come before first.get(): the run waits for it inside the nester, so asking
  // for the result first would block for good.
  release.set_value();
  auto result = first.get();
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->placements.pairs.size(), 1u);
  EXPECT_EQ(result->placements.pairs[0].placed->rotation_deg, 90);
  // The flag is down by the time the result can be read, so a caller that has its answer may start
  // the next run at once.
  EXPECT_FALSE(state->arrange_running->load());

  // The return type is spelled out because a lambda whose body only throws would be deduced to
  // return void and would not fit the nester's signature.
  ArrangeNester throwing = [](std::uint64_t, nest::NestInput, const nest::ArrangeProgressCallback&,
                              const std::atomic<bool>&) -> nest::NestOutcome {
    throw std::runtime_error("the search ran out of memory");
  };
  auto failed = arrange_on_pool(app, request_of({copy_at(square, 1, std::nullopt)}), call.channel(1), throwing);
  // The exception does not leave arrange_on_pool: it comes back as an Internal error with its own
  // text behind the fixed lead.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(failed.error().message.starts_with("Arrange stopped: ")) << failed.error().message;
  EXPECT_NE(failed.error().message.find("the search ran out of memory"), std::string::npos);
  EXPECT_FALSE(state->arrange_running->load());
  RecordingNester next;
  EXPECT_TRUE(arrange_on_pool(app, request_of({copy_at(square, 1, std::nullopt)}), call.channel(1), next.nester()));
}

// The nester gets the bounded time while the log keeps the number asked for: 0 runs as 1 s and 601
// as 600 s, yet the event says seconds=0 and seconds=601. 7 lies inside the range and passes
// unchanged. One sheet gives a limit of 1, as needed gives 50.
TEST_F(ArrangeCommand, SecondsAreBoundedToOneToSixHundredAndTheEventShowsTheRequestedValue) {
  const geometry::Part square = square_with_hole(1, 100);
  open_parts(*state, {square});
  struct Case {
    std::uint32_t seconds;
    forms::Sheets sheets;
    std::chrono::nanoseconds limit;
    std::int32_t max_sheets;
  };
  for (const Case& c : {Case{0, forms::Sheets::one, 1s, 1}, Case{601, forms::Sheets::as_needed, 600s, 50},
                        Case{7, forms::Sheets::as_needed, 7s, 50}}) {
    SCOPED_TRACE(c.seconds);
    // A fresh capture for each case, so that the event found below belongs to this run and not to
    // the one before.
    testing::LogCapture log;
    RecordingNester nester;
    forms::ArrangeRequest req = request_of({copy_at(square, 1, std::nullopt)});
    req.options.seconds = c.seconds;
    req.options.sheets = c.sheets;
    ASSERT_TRUE(arrange_task(*state, req, {}, nester.nester()));
    // The first star gives the optional and the check asks whether it is filled; reading it while
    // empty would be undefined, hence ASSERT.
    ASSERT_TRUE(*nester.seen);
    EXPECT_EQ((*nester.seen)->seconds, c.limit);
    EXPECT_EQ((*nester.seen)->max_sheets, c.max_sheets);
    const auto lines = log.lines();
    const auto event = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find(": arranged ") != std::string::npos; });
    ASSERT_NE(event, lines.end());
    EXPECT_NE(event->find(fmt::format("seconds={}", c.seconds)), std::string::npos) << *event;
    EXPECT_NE(event->find("gather=BottomLeft turns=Step90"), std::string::npos) << *event;
  }
}

// Eight threads report about once a millisecond for 300 ms, far more often than the page may be
// told. The test counts the messages that get through, then checks that the last record is not
// lost to the throttle and that the time shown only grows.
TEST_F(ArrangeCommand, ProgressFromEightThreadsReachesThePageAtMostEvery50MsWithTheNewestLastAndItsTimeRunningOn) {
  const geometry::Part square = square_with_hole(1, 100);
  open_parts(*state, {square});
  const auto run_for = 300ms;
  // Both times are taken inside the nester, so the windows counted below span just the stretch in
  // which records are made.
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point ended;
  ArrangeNester busy = [&](std::uint64_t, nest::NestInput, const nest::ArrangeProgressCallback& progress,
                           const std::atomic<bool>&) {
    began = std::chrono::steady_clock::now();
    {
      // A jthread joins when it is destroyed, so the end of this block waits for all eight. The
      // record sent after it is therefore truly the newest; without the block a thread could still
      // report later.
      std::vector<std::jthread> threads;
      for (std::uint64_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
          for (std::uint64_t k = 0; std::chrono::steady_clock::now() - began < run_for; ++k) {
            // The fields are the copies placed, the total, the utilization and the run's own
            // elapsed seconds. The last is a constant 0.2, so a growing time on the page cannot
            // come from the records.
            progress(nest::ArrangeProgress{k, t, 0.5, 0.2});
            std::this_thread::sleep_for(1ms);
          }
        });
    }
    // the newest, from a sheet run that began later than the first
    progress(nest::ArrangeProgress{424242, 1, 0.75, 0.05});
    ended = std::chrono::steady_clock::now();
    return nest::NestOutcome{};
  };
  auto [call, call_state] = page.make_call("arrange", "{}");
  ASSERT_TRUE(arrange_on_pool(app, request_of({copy_at(square, 1, std::nullopt)}), call.channel(5), busy));
  const auto messages = channel_messages(*page.events);
  // Dividing the durations gives a whole number, rounded down: 320 ms over 50 ms gives 6 windows,
  // which allows 8 messages at most.
  const auto windows = static_cast<std::size_t>((ended - began) / 50ms);
  ASSERT_GE(messages.size(), 2u);
  // One per 50 ms window at most, and the final repeat of the newest.
  EXPECT_LE(messages.size(), windows + 2) << "over " << (ended - began) / 1ms << " ms";
  // The records' own times (0.2 from every thread, 0.05 last) are each run's;
  // what the page gets counts from the arrange's start and never runs back.
  double previous = 0.0;
  // The check is for not running back, so equal times pass. Handing on the records' own values
  // would fail at the end, where 0.05 follows 0.2.
  for (const std::string& m : messages) {
    const double elapsed = nlohmann::json::parse(m).at("elapsed_s").get<double>();
    EXPECT_GE(elapsed, previous) << m;
    previous = elapsed;
  }
  // A thread that sleeps 1 ms between records counts only to about 300, so 424242 can come from no
  // record but the final one.
  const nlohmann::json last = nlohmann::json::parse(messages.back());
  EXPECT_EQ(last.at("placed"), 424242);
  EXPECT_EQ(last.at("total"), 1);
  EXPECT_EQ(last.at("utilization"), 0.75);
  // The final record says 0.05 s, but it was sent after the 300 ms of reports, so the page must be
  // told at least 0.3 s.
  EXPECT_GE(last.at("elapsed_s").get<double>(), std::chrono::duration<double>(run_for).count());

  // A run that reports nothing sends nothing.
  auto [quiet, quiet_state] = page.make_call("arrange", "{}");
  // The id of the last event stands still if nothing is sent, so comparing it before and after
  // catches a message on any channel.
  const auto before = page.events->last_id();
  RecordingNester silent;
  ASSERT_TRUE(arrange_on_pool(app, request_of({copy_at(square, 1, std::nullopt)}), quiet.channel(6),
                              silent.nester()));
  EXPECT_EQ(page.events->last_id(), before);
}

// The events are closed before the run begins, so the nester's one report has nowhere to go. That
// must neither fail nor stall the run, whose answer travels by the return value.
TEST_F(ArrangeCommand, ProgressToAClosedPageIsDroppedAndTheRunStillAnswers) {
  const geometry::Part square = square_with_hole(1, 100);
  open_parts(*state, {square});
  page.events->close();
  ArrangeNester reporting = [](std::uint64_t, nest::NestInput input, const nest::ArrangeProgressCallback& progress,
                               const std::atomic<bool>&) {
    progress(nest::ArrangeProgress{0, 1, 0, 0});
    nest::NestOutcome out;
    // An empty placement means that the nester found no room: the copy is still answered, counted
    // as unplaced and written as null in the JSON.
    out.placements.push_back({input.items[0].id, std::nullopt});
    return out;
  };
  auto [call, call_state] = page.make_call("arrange", "{}");
  auto result = arrange_on_pool(app, request_of({copy_at(square, 1, std::nullopt)}), call.channel(1), reporting);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->unplaced, 1u);
  // This pins the exact text the page reads, with its key order, 0.0 rather than 0, and null for
  // the missing warning. The double braces are fmt's escape for single ones.
  EXPECT_EQ(serialize_arrange_result(*result),
            fmt::format(R"({{"placements":[["{}",null]],"utilization":0.0,"unplaced":1,"stopped_early":false,)"
                        R"("warning":null}})",
                        base::uuid_text(copy_at(square, 1, std::nullopt).id)));
}

// The real nester: cancel_arrange mid-run ends a 600 s run early; a mirrored
// copy comes back mirrored and every copy on the one sheet allowed.
TEST_F(ArrangeCommand, CancelEndsARealRunEarlyAndMirroredCopiesAreAnsweredMirrored) {
  const geometry::Part part = l_part(1);
  open_parts(*state, {part});
  std::vector<geometry::Instance> copies;
  // The even ids are mirrored, which means the odd indexes of the list: copies[1], copies[3] and
  // copies[5].
  for (std::uint8_t n = 1; n <= 6; ++n) {
    copies.push_back(copy_at(part, n, std::nullopt));
    copies.back().mirrored = n % 2 == 0;
  }
  forms::ArrangeRequest req = request_of(copies);
  // This is the longest time allowed, so a run that is done within the 60 s waited below has been
  // ended by the cancel and not by its own clock.
  req.options.seconds = 600;
  req.options.sheets = forms::Sheets::one;
  auto [call, call_state] = page.make_call("arrange", "{}");
  auto run = std::async(std::launch::async, [&] { return arrange_on_pool(app, req, call.channel(1), {}); });
  // Cancelled once the run reports placed copies: it has started (a cancel
  // before the start is cleared by it) and has a layout to answer. The limit
  // only bounds a run that never reports.
  const auto placing = [&] {
    // The progress is written by the run's threads, so it is read under its mutex. It is empty
    // until the first report and is tested for that before placed is read.
    std::lock_guard lock(state->arrange_progress->mutex);
    return state->arrange_progress->progress && state->arrange_progress->progress->placed > 0;
  };
  // The polling ends in three ways: a copy is placed, the run is over by itself, or 60 s have
  // passed. wait_for(0s) only asks for the run's state and does not block.
  for (const auto limit = std::chrono::steady_clock::now() + 60s;
       !placing() && run.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(10ms);
  // Taken before the cancel, so that a report arriving after it cannot hide that nothing was
  // placed in time.
  const bool placed_before_cancel = placing();
  cancel_arrange(*state);
  EXPECT_TRUE(placed_before_cancel) << "the run reported no placed copy";
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  auto result = run.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->stopped_early);
  ASSERT_EQ(result->placements.pairs.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& pair = result->placements.pairs[i];
    // The answers keep the order of the request, which lets the index be used for both lists. A
    // copy may come back without a place, because the run was cut short, and is then passed over.
    EXPECT_EQ(pair.id, copies[i].id);
    if (!pair.placed) continue;
    EXPECT_EQ(pair.placed->mirrored, copies[i].mirrored) << i;
    EXPECT_EQ(pair.placed->sheet, 0u);
  }
}

// Outlines are flat lists of x and y. The two-point one is dropped and uses up no number, so the
// second outline gets the nil id and the third the id ending in 1.
TEST(ArrangeInput, EarlierCutsAreNumberedFromTheNilIdSkippingShortOutlines) {
  geometry::Sheet sheet;
  sheet.cut = {{0, 0, 10, 0},                     // two points: skipped
               {100, 100, 100, 140, 160, 140, 160, 100},  // clockwise
               {300, 0, 320, 0, 320, 20}};
  const EarlierCuts cuts = earlier_cut_obstacles(sheet, 12.7);
  ASSERT_EQ(cuts.parts.size(), 2u);
  EXPECT_EQ(base::uuid_text(cuts.parts[0]->id), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(base::uuid_text(cuts.parts[1]->id), "00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(cuts.parts[0]->name, "Earlier cut");
  // The outline was given clockwise, so a positive area shows that it was turned round to
  // counter-clockwise. Its box is 60 x 40, hence the 2400 below.
  EXPECT_GT(kernel::pline_signed_area(cuts.parts[0]->outer.pline), 0.0);
  EXPECT_DOUBLE_EQ(cuts.parts[0]->area_mm2, 2400.0);

  const nest::NestInput input = build_nest_input({}, {}, valid_plasma_preset(), kernel::Rect{{5, 5}, {995, 495}},
                                                 cuts, {}, 1s, 50);
  ASSERT_EQ(input.fixed.size(), 2u);
  EXPECT_EQ(input.fixed[0].kind, nest::FixedKind::cut_area);
  EXPECT_EQ(input.fixed[0].clearance, 12.7);
  // An obstacle stands at the middle of its box: (100 + 160) / 2 = 130 and (100 + 140) / 2 = 120.
  EXPECT_EQ(input.fixed[0].x, 130.0);
  EXPECT_EQ(input.fixed[0].y, 120.0);
  EXPECT_TRUE(input.fixed[0].cover_points.empty());
}

// The state has parts but no machine in use. Arranging still works then: the earlier cut gets the
// default clearance of 12.7, and the copy carries no points to keep clear for a lead-in.
TEST(ArrangeInput, WithoutAMachineTheClearanceIsDefaultAndNoCopyHasLeadInRoom) {
  AppState state;
  const geometry::Part part = l_part(1);
  open_parts(state, {part});
  forms::ArrangeRequest req = request_of({copy_at(part, 1, std::nullopt)});
  req.sheet.cut = {{100, 100, 140, 100, 140, 140}};
  RecordingNester nester;
  ASSERT_TRUE(arrange_task(state, req, {}, nester.nester()));
  const nest::NestInput& input = **nester.seen;
  ASSERT_EQ(input.fixed.size(), 1u);
  EXPECT_EQ(input.fixed[0].clearance, 12.7);
  ASSERT_EQ(input.items.size(), 1u);
  EXPECT_TRUE(input.items[0].cover_points.empty());
  EXPECT_EQ(input.lead_reach, 4.0 + 1.5);
  // The usable area is the 1000 x 500 sheet drawn in by 5 on each side.
  EXPECT_EQ(input.usable, (kernel::Rect{{5, 5}, {995, 495}}));
}

// Each copy's fate follows from its lock, its place and its part. Copy 1 is locked and placed, so
// it stays fixed. Copy 2 is locked but has no place to keep, so it is arranged. Copies 3 and 5 are
// left out, one for its part's error and one because its part is not open. Copy 4 is locked in
// place and stays as an obstacle despite the error.
TEST(ArrangeInput, CopiesLeftOutKeptFixedOrArranged) {
  AppState state;
  const geometry::Part good = square_with_hole(1, 100);
  geometry::Part broken = square_with_hole(2, 100);
  broken.issues.push_back(geometry::Issue{geometry::Severity::Error, geometry::IssueCode::OpenContour, "open",
                                          broken.id, std::nullopt, std::nullopt});
  open_parts(state, {good, broken});
  const geometry::Part closed = square_with_hole(3, 100);  // not open
  geometry::Instance locked_placed = copy_at(good, 1, kernel::P{10, 10});
  locked_placed.locked = true;
  geometry::Instance locked_unplaced = copy_at(good, 2, std::nullopt);
  locked_unplaced.locked = true;
  geometry::Instance broken_locked = copy_at(broken, 4, kernel::P{300, 10});
  broken_locked.locked = true;
  const std::vector<geometry::Instance> copies{locked_placed, locked_unplaced, copy_at(broken, 3, std::nullopt),
                                               copy_at(closed, 5, std::nullopt), broken_locked};
  RecordingNester nester;
  auto result = arrange_task(state, request_of(copies), {}, nester.nester());
  ASSERT_TRUE(result);
  const nest::NestInput& input = **nester.seen;
  // A kept copy of a part with an error issue still stands where it is.
  ASSERT_EQ(input.fixed.size(), 2u);
  EXPECT_EQ(input.fixed[0].kind, nest::FixedKind::copy);
  // The copy was put with its lower left corner at 10, and half of the 100 wide square brings the
  // centre to 60.
  EXPECT_EQ(input.fixed[0].x, 60.0);
  EXPECT_EQ(input.fixed[1].part->id, broken.id);
  ASSERT_EQ(input.items.size(), 1u);
  EXPECT_EQ(input.items[0].id, locked_unplaced.id);
  ASSERT_EQ(result->placements.pairs.size(), 1u);
  EXPECT_EQ(result->placements.pairs[0].id, locked_unplaced.id);
  // Copies left out are not counted as unplaced; the number covers only those handed to the
  // nester.
  EXPECT_EQ(result->unplaced, 0u);
}

// Copies 2 and 3 share one broken part and copy 4 has another, which gives 3 copies of 2 parts.
// The text is the whole warning if the nester has none, and follows the nester's own otherwise.
TEST(ArrangeInput, CopiesOfPartsWithErrorIssuesAreCountedInTheWarning) {
  AppState state;
  const geometry::Part good = square_with_hole(1, 100);
  std::vector<geometry::Part> broken{square_with_hole(2, 100), square_with_hole(3, 100)};
  for (geometry::Part& b : broken)
    b.issues.push_back(geometry::Issue{geometry::Severity::Error, geometry::IssueCode::OpenContour, "open", b.id,
                                       std::nullopt, std::nullopt});
  open_parts(state, {good, broken[0], broken[1]});
  const std::vector<geometry::Instance> copies{copy_at(good, 1, std::nullopt), copy_at(broken[0], 2, std::nullopt),
                                               copy_at(broken[0], 3, std::nullopt),
                                               copy_at(broken[1], 4, std::nullopt)};
  RecordingNester nester;
  auto result = arrange_task(state, request_of(copies), {}, nester.nester());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->placements.pairs.size(), 1u) << "the left-out copies are not answered";
  EXPECT_EQ(result->warning, "3 copies of 2 parts with problems stay in the tray.");
  // After the nester's own warning.
  const ArrangeNester rows = [](std::uint64_t, nest::NestInput input, const nest::ArrangeProgressCallback&,
                                const std::atomic<bool>&) {
    nest::NestOutcome out;
    for (const nest::NestItem& item : input.items) out.placements.push_back({item.id, std::nullopt});
    out.warning = "Rows.";
    return out;
  };
  const std::vector<geometry::Instance> one{copy_at(good, 1, std::nullopt), copy_at(broken[1], 4, std::nullopt)};
  auto with_rows = arrange_task(state, request_of(one), {}, rows);
  ASSERT_TRUE(with_rows);
  EXPECT_EQ(with_rows->warning, "Rows. 1 copy of 1 part with problems stays in the tray.");
  // The two counts are worded apart: two copies take the plural verb while the one part stays
  // singular. With no such copies there is no text at all.
  EXPECT_EQ(copies_with_problems_text({2, 1}), "2 copies of 1 part with problems stay in the tray.");
  EXPECT_FALSE(copies_with_problems_text({0, 0}));
}

// Generating, arranging and searching the stock must refuse a bad preset with one and the same
// error, so generate's answer is taken first and the other two are held against it.
TEST(ArrangeInput, PresetsThatGenerateRefusesAreRefusedBeforeAnyWork) {
  AppState state;
  const geometry::Part part = square_with_hole(1, 100);
  open_parts(state, {part});
  // Without a machine, generate would refuse for that reason and the errors would not be about the
  // preset.
  lock_inner(state)->machine = corpus_plasma_machine();
  core::ProcessPreset negative_kerf = valid_plasma_preset();
  negative_kerf.kerf_mm = -1.0;
  core::ProcessPreset tight = valid_plasma_preset();
  tight.part_spacing_mm = tight.kerf_mm / 2;
  for (const core::ProcessPreset& preset : {negative_kerf, tight}) {
    forms::GenerateRequest gen;
    gen.name = "a";
    gen.preset = preset;
    gen.sheet.w_mm = 1000;
    gen.sheet.l_mm = 500;
    // This copy is placed, unlike the one to arrange, because generate also refuses a job with
    // nothing on the sheet.
    gen.instances = {copy_at(part, 1, kernel::P{100, 100})};
    const auto generated = generate(state, gen);
    ASSERT_FALSE(generated);
    forms::ArrangeRequest req = request_of({copy_at(part, 1, std::nullopt)});
    req.preset = preset;
    RecordingNester nester;
    const auto arranged = arrange_task(state, req, {}, nester.nester());
    ASSERT_FALSE(arranged);
    EXPECT_EQ(arranged.error(), generated.error());
    EXPECT_EQ(arranged.error().kind, ErrorKind::Invalid);
    // The record is still empty, so the refusal came before the nester was called.
    EXPECT_FALSE(*nester.seen) << "nothing arranged";
    forms::FindRequest find;
    find.preset = preset;
    find.instances = req.instances;
    const auto found = find_stock_task(state, find, StockSearch{});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), generated.error());
  }
}

// The plain and the mirrored copy of an asymmetric part each carry the
// lead-in of their own shape: the plain copy never the twin's.
TEST(ArrangeInput, PlainAndMirroredCopiesCarryTheLeadInOfTheirOwnShape) {
  AppState state;
  const geometry::Part part = l_part(1);
  open_parts(state, {part});
  lock_inner(state)->machine = corpus_plasma_machine();
  geometry::Instance plain = copy_at(part, 1, std::nullopt);
  geometry::Instance mirrored = copy_at(part, 2, std::nullopt);
  mirrored.mirrored = true;
  // The mirrored copy goes first, so items[0] is the twin and items[1] the plain one. A list
  // sorted with plain copies first would fail the id checks below.
  forms::ArrangeRequest req = request_of({mirrored, plain});
  // The user's start on the top of the tall arm, at the left.
  req.starts.push_back(core::StartPoint{part.id, 0, kernel::P{-45, 40}});
  RecordingNester nester;
  auto result = arrange_task(state, req, {}, nester.nester());
  ASSERT_TRUE(result);
  const nest::NestInput& input = **nester.seen;
  ASSERT_EQ(input.items.size(), 2u);
  const nest::NestItem& twin = input.items[0];
  const nest::NestItem& own = input.items[1];
  EXPECT_EQ(own.part->id, part.id);
  EXPECT_EQ(twin.part->id, geometry::mirrored_part_id(part.id));
  // Both lists must hold points before mean_x is used, as it divides by their number.
  ASSERT_FALSE(own.cover_points.empty());
  ASSERT_FALSE(twin.cover_points.empty());
  // Both lie round the top of the tall arm: the plain one at the left, the
  // twin's at the right.
  auto mean_x = [](std::span<const kernel::P> pts) {
    double s = 0;
    for (const kernel::P& p : pts) s += p.x;
    return s / static_cast<double>(pts.size());
  };
  // The start is given from the centre of the box, so (-45, 40) lies at (15, 80) counted from the
  // corner. Mirrored across the width of 120 it moves to x = 105. The bounds of 40 and 80 leave
  // room for the lead-in on either side.
  EXPECT_LT(mean_x(own.cover_points), 40.0);
  EXPECT_GT(mean_x(twin.cover_points), 80.0);
  ASSERT_EQ(result->placements.pairs.size(), 2u);
  // The nester answered both copies as not mirrored, since it was handed the twin as a shape of
  // its own. The flag seen here was put back by arrange_task from the copy.
  EXPECT_TRUE(result->placements.pairs[0].placed->mirrored);
  EXPECT_FALSE(result->placements.pairs[1].placed->mirrored);
}

}  // namespace
}  // namespace torvane::app
