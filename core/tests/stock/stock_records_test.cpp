// Field-by-field equality of the stock records, as the sync merge uses it,
// and the empty inventory.
#include <gtest/gtest.h>

#include <cmath>

#include "core/stock/stock_records.hpp"

namespace {
using namespace torvane::core;
namespace base = torvane::base;

TEST(StockRecords, EmptyInventory) {
  const Inventory inv = empty_inventory();
  EXPECT_EQ(inv.schema, 3u);
  EXPECT_EQ(inv.next_sheet, 1u);
  EXPECT_EQ(inv.next_remnant, 1u);
  EXPECT_TRUE(inv.items.empty());
  EXPECT_TRUE(inv.history.empty());
}

TEST(StockRecords, EqualityIsFieldByField) {
  CutRecord a;
  a.job_name = "Job";
  a.thickness_mm = 3.0;
  a.layout.shapes = {{"a", {0, 0, 1, 0}}};
  a.layout.copies = {{0, 1, 2, 0}, {0, 3, 4, 90}};
  a.remnants = {base::Uuid{{1}}, base::Uuid{{2}}};
  a.updated = base::Timestamp{100, 5};
  EXPECT_EQ(a, a);

  auto differs = [&](auto change) {
    CutRecord b = a;
    change(b);
    return !(a == b) && a != b;
  };
  EXPECT_TRUE(differs([](CutRecord& b) { b.job_name = "job"; }));                // texts byte for byte
  EXPECT_TRUE(differs([](CutRecord& b) { b.updated.nanos = 6; }));               // timestamps exactly
  EXPECT_TRUE(differs([](CutRecord& b) { std::swap(b.remnants[0], b.remnants[1]); }));  // lists in order
  EXPECT_TRUE(differs([](CutRecord& b) { b.layout.copies[1].rotation_deg = 180; }));     // nested records
  EXPECT_TRUE(differs([](CutRecord& b) { b.stock = base::Uuid{}; }));            // presence, then value
  EXPECT_TRUE(differs([](CutRecord& b) { b.layout.shapes[0].outline.push_back(1); }));
  EXPECT_FALSE(differs([](CutRecord& b) { b.thickness_mm = 3; }));               // numbers as numbers
  EXPECT_FALSE(differs([](CutRecord& b) { b.layout.copies[0].rotation_deg = -0.0; }));

  CutRecord n = a;
  n.thickness_mm = std::nan("");
  EXPECT_NE(n, n);  // NaN is never equal, not even to itself

  StockItem s;
  s.reserved = Reservation{base::Uuid{{7}}, "Job", "", base::Timestamp{1, 0}};
  StockItem t = s;
  EXPECT_EQ(s, t);
  t.reserved->by = "ana";
  EXPECT_NE(s, t);
  t.reserved.reset();
  EXPECT_NE(s, t);
}

}  // namespace
