// Small texts built from names: the safe part of an output file name, the
// G-code and per-sheet file names, a length in the user's units, the product's
// former name in stored texts, and the part names that begin messages about
// copies on a sheet.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/uuid.hpp"
#include "core/preset/process.hpp"
#include "geometry/part.hpp"

namespace torvane::core {

// Letters and digits of every script, ' ', '-', '.' and '_' are kept; every
// other character becomes '_'. White space at both ends and trailing '.' go.
std::string safe_file_name_part(std::string_view text);

// "<job>__<second>.<extension>", the job name "job" when its safe form is empty.
std::string gcode_file_name(std::string_view job_name, std::string_view second_name,
                            std::string_view extension);

// One sheet's output file: "__sheet-<index+1>-of-<count>" before the last
// extension; the name unchanged for a single sheet.
std::string sheet_numbered_file_name(std::string_view file_name, std::size_t sheet_index,
                                     std::size_t sheet_count);

// "12.4 mm", "0.125 in": 1 decimal in millimetres, 3 in inches, correctly
// rounded, trailing zeros dropped, never "-0".
std::string length_text_in_units(double length_mm, WorkUnits units);

// When `current` names the product and `target` is that text under the
// former product name, sets `target` to `current` and gives true.
bool with_former_product_name(std::string& target, std::string_view current);

// The name of the part a copy is of, or "a part" when the copy or its part
// is not known.
std::string part_name_for_message(const base::Uuid& copy_id, std::span<const geometry::Instance> copies,
                                  std::span<const geometry::Part> parts);

// Names one copy, or two: "Bracket and Flange" for copies of different parts,
// "Two Bracket parts" for two copies of one, "Two parts" when that part is
// not known.
std::string part_name_for_message_owned(const base::Uuid& first_copy, const base::Uuid* second_copy,
                                        std::span<const geometry::Instance> copies,
                                        std::span<const geometry::Part> parts);

}  // namespace torvane::core
