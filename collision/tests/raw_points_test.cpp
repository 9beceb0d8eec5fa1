/*
 * Checks how raw imported points become a simple polygon, and that the log macro does no work for
 * a record nobody takes. The polygon tests compare results from point lists that differ only in a
 * repeated closing point or a nearly repeated vertex. Log receiver and level are program-wide
 * state, so each logging block installs its own receiver through a scope and reads the captured
 * lines after that scope has ended.
 */
#include "collision/raw_points.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collision/log.hpp"

namespace torvane::collision {
namespace {

using Points = std::vector<Point>;

struct CapturingReceiver : LogReceiver {
  LogLevel max = LogLevel::Trace;
  std::vector<std::string> lines;
  // Levels grow with verbosity, so a max of Info turns Debug away.
  bool admits(LogLevel level, std::string_view target) const override {
    return level <= max && target == kImportLogTarget;
  }
  void write(LogLevel, std::string_view target, std::string_view message) override {
    lines.push_back(std::string(target) + " " + std::string(message));
  }
};

// Installs a receiver for one test and restores the program's state (off).
struct ScopedLog {
  explicit ScopedLog(CapturingReceiver& r, LogLevel level) {
    set_log_receiver(&r);
    set_log_level(level);
  }
  // Undone in reverse order: the level goes off while the receiver is still attached.
  ~ScopedLog() {
    set_log_level(LogLevel::Off);
    set_log_receiver(nullptr);
  }
};

TEST(PolygonFromPoints, ClosedAndOpenAgree) {
  Points open{{0, 0}, {3, 0}, {3, 2}, {0, 2}};
  Points closed = open;
  closed.push_back(open.front());
  auto a = simple_polygon_from_points(open).value();
  auto b = simple_polygon_from_points(closed).value();
  EXPECT_EQ(a.points, b.points);
  EXPECT_EQ(a.area, b.area);
  EXPECT_EQ(a.poi, b.poi);
}

TEST(PolygonFromPoints, DegenerateVertexRemovedWithOneRecord) {
  // Points 1 and 2 lie 1e-8 apart. The earlier one goes and the later one stays, so the result
  // keeps (4, 1e-8).
  Points pts{{0, 0}, {4, 0}, {4, 1e-8f}, {4, 4}, {0, 4}};
  CapturingReceiver rx;
  {
    ScopedLog on(rx, LogLevel::Debug);
    auto p = simple_polygon_from_points(pts).value();
    EXPECT_EQ(p.points, (Points{{0, 0}, {4, 1e-8f}, {4, 4}, {0, 4}}));
  }
  ASSERT_EQ(rx.lines.size(), 1u);
  EXPECT_EQ(rx.lines[0],
            "Colmara::io::import [IMPORT] degenerate vertex eliminated (idx: 1, Point(4.0, 0.0), Point(4.0, 1e-8))");

  // Receiver attached but the level below debug: nothing is written.
  rx.lines.clear();
  {
    ScopedLog on(rx, LogLevel::Info);
    ASSERT_TRUE(simple_polygon_from_points(pts));
  }
  EXPECT_TRUE(rx.lines.empty());
  // The receiver refusing the level stops it too.
  rx.max = LogLevel::Info;
  {
    ScopedLog on(rx, LogLevel::Trace);
    ASSERT_TRUE(simple_polygon_from_points(pts));
  }
  EXPECT_TRUE(rx.lines.empty());
}

TEST(PolygonFromPoints, WrapAroundVertexAndRepeats) {
  // The last point is approximately the first (not exactly): it goes.
  auto p = simple_polygon_from_points({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1e-9f}}).value();
  EXPECT_EQ(p.points, (Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));

  // (1, 1) sits at indices 2 and 5, which are not neighbours even around the end, so dropping one
  // would change the outline and the input is refused.
  auto r = simple_polygon_from_points({{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            (CollisionError{CollisionErrorKind::Input, "Simple polygon has non-consecutive duplicate vertices"}));
  // Construction errors pass through unchanged.
  EXPECT_EQ(simple_polygon_from_points({{0, 0}, {1, 0}}).error().message,
            "Simple polygon must have at least 3 points");
}

// Counts how often a log argument is evaluated, which shows whether the macro reached its
// formatting.
int g_formatted = 0;
int counted() { return ++g_formatted; }

TEST(Log, NothingFormattedWhenOff) {
  COLLISION_LOG(LogLevel::Debug, kImportLogTarget, "{}", counted());
  EXPECT_EQ(g_formatted, 0);
  CapturingReceiver rx;
  {
    ScopedLog on(rx, LogLevel::Debug);
    COLLISION_LOG(LogLevel::Debug, kShapeModificationLogTarget, "{}", counted());  // target not admitted
    EXPECT_EQ(g_formatted, 0);
    COLLISION_LOG(LogLevel::Debug, kImportLogTarget, "n={}", counted());
  }
  EXPECT_EQ(g_formatted, 1);
  EXPECT_EQ(rx.lines, (std::vector<std::string>{"Colmara::io::import n=1"}));
}

}  // namespace
}  // namespace torvane::collision
