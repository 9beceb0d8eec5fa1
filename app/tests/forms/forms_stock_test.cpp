// The stock answers: the inventory as its stored compact text, an item
// without a reservation written without `reserved` and with a null `parent`,
// and the cuts a send recorded beside the inventory after it.
#include <gtest/gtest.h>

#include <string>

#include "app/forms/answer.hpp"
#include "app/forms/stock_forms.hpp"
#include "app/tests/forms_stock_fixture.hpp"

namespace torvane::app::forms {
namespace {

TEST(FormsStock, TheInventoryIsItsStoredCompactText) {
  const core::Inventory inv = fixture::stock_inventory();
  const auto stored = core::write_stock_json_text(inv, base::json::Style::compact);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(inventory_answer(inv), *stored);
  const std::string item = write_answer(inv.items[0]);
  EXPECT_NE(item.find(R"("status":"used","parent":null,"notes":"","created":"2025-03-01T10:15:30Z",)"),
            std::string::npos)
      << item;
  EXPECT_EQ(item.find("reserved"), std::string::npos) << item;
  EXPECT_NE(write_answer(inv.items[1]).find(R"("reserved":{"job_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                                            R"("job_name":"Brackets","by":"sam@example.com",)"
                                            R"("at":"2025-03-02T10:15:30.125Z"},)"),
            std::string::npos);
}

TEST(FormsStock, CutsRecordedHoldTheInventoryThenTheRecordsMade) {
  const core::Inventory inv = fixture::stock_inventory();
  const CutsRecorded cuts{inv, core::RecordedCuts{inv.history, false}};
  EXPECT_EQ(cuts_recorded_answer(cuts), R"({"inventory":)" + inventory_answer(inv) + R"(,"recorded":{"records":[)" +
                                            write_answer(inv.history[0]) + R"(],"replaced":false}})");
  EXPECT_EQ(cuts_recorded_answer(CutsRecorded{core::Inventory{}, core::RecordedCuts{{}, true}}),
            R"({"inventory":{"schema":3,"next_sheet":1,"next_remnant":1,"items":[],"history":[]},)"
            R"("recorded":{"records":[],"replaced":true}})");
}

}  // namespace
}  // namespace torvane::app::forms
