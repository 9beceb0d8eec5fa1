/*
 * Checks the event log's numbering, its limit, the text sent to the page and how a wait ends.
 * Events go in through append or append_channel and come out through wait_after.
 */
#include "shell/events.hpp"

#include <gtest/gtest.h>

namespace torvane::shell {
namespace {

using namespace std::chrono_literals;

TEST(EventLog, IdsRiseAndTheLast1024AreKept) {
  EventLog log;
  for (int i = 0; i < 1100; ++i) ASSERT_TRUE(log.append("open-files", "null"));
  EXPECT_EQ(log.last_id(), 1100u);
  // A deadline of now makes wait_after return at once with what is kept.
  auto kept = log.wait_after(0, std::chrono::steady_clock::now());
  ASSERT_EQ(kept.size(), EventLog::kept);
  // 1100 events less the 1024 kept leaves 76 dropped, so the oldest is 77.
  EXPECT_EQ(kept.front().id, 77u);
  EXPECT_EQ(kept.back().id, 1100u);
  auto after = log.wait_after(1098, std::chrono::steady_clock::now());
  // Only ids above 1098 count: 1099 and 1100.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, 1099u);
}

TEST(EventLog, PayloadsAreSentCompactOnOneLine) {
  EventLog log;
  auto id = log.append("drag-drop", "{\n  \"paths\": [\"/a b.dxf\"]\n}");
  ASSERT_TRUE(id);
  auto ch = log.append_channel(7, "{\"placed\": 3}");
  ASSERT_TRUE(ch);
  auto events = log.wait_after(0, std::chrono::steady_clock::now());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(sse_text(events[0]), "id: 1\nevent: drag-drop\ndata: {\"paths\":[\"/a b.dxf\"]}\n\n");
  EXPECT_EQ(sse_text(events[1]), "id: 2\nevent: channel\ndata: {\"channel\":7,\"message\":{\"placed\":3}}\n\n");
}

TEST(EventLog, RefusesWhatWouldBreakTheStream) {
  EventLog log;
  EXPECT_FALSE(log.append("open-files\ndata: x", "null"));
  EXPECT_FALSE(log.append("", "null"));
  EXPECT_FALSE(log.append("open-files", "{not json"));
  EXPECT_FALSE(log.append_channel(1, ""));
  // Refused events use up no id.
  EXPECT_EQ(log.last_id(), 0u);
}

TEST(EventLog, CloseEndsAWait) {
  EventLog log;
  // close may come before or during the wait; both must end it with no events.
  std::thread closer([&] { log.close(); });
  auto events = log.wait_after(0, std::chrono::steady_clock::now() + 30s);
  closer.join();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(log.closed());
}

}  // namespace
}  // namespace torvane::shell
