// The number of sheets a job's copies lie on, bounded so that one copy on a
// far sheet index cannot make a command plan or write billions of sheets.
#pragma once

#include <cstdint>
#include <span>

#include "app/app_error.hpp"
#include "base/expected.hpp"
#include "geometry/part.hpp"

namespace torvane::app {

// The most sheets a job may have.
inline constexpr std::uint64_t max_job_sheets = 1000;

// The highest sheet index of a placed copy + 1, counted in 64 bits; 0 when
// nothing is placed. Above 1000 sheets: Invalid "This job has copies on sheet
// {n}. A job can have at most 1000 sheets.".
expected<std::uint32_t, AppError> sheet_count(std::span<const geometry::Instance> placements);

}  // namespace torvane::app
