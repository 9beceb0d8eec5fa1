// Pinned ids and times for stock tests: ids count up from 1 in their last
// bytes, and times are whole seconds.
#pragma once

#include <cstdint>

#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/stock/stock.hpp"

namespace torvane::core::testing {

inline base::Uuid numbered_id(std::uint32_t n) {
  base::Uuid id{};
  id.bytes[6] = 0x40;  // version 4, as the program's ids
  id.bytes[8] = 0x80;
  for (int i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return id;
}

// An id source drawing 1, 2, 3, ... (or from `first`).
inline StockIdSource counting_ids(std::uint32_t first = 1) {
  return [n = first]() mutable { return numbered_id(n++); };
}

inline base::Timestamp at_second(std::int64_t s) { return base::Timestamp{1'700'000'000 + s, 0}; }

}  // namespace torvane::core::testing
