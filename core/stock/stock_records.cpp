/*
 * Makes the empty inventory purely from Inventory's own field initializers.
 */
#include "core/stock/stock_records.hpp"

namespace torvane::core {

Inventory empty_inventory() { return Inventory{}; }

}  // namespace torvane::core
