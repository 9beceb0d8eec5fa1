/*
 * Writes a laser toolpath several times over, filtering the mark steps out of the passes after the
 * first.
 */
#include "cam/mill/laser_passes.hpp"

#include <fmt/format.h>

namespace torvane::cam {

std::vector<ToolpathOp> later_pass_steps(std::span<const ToolpathOp> ops) {
  std::vector<ToolpathOp> out;
  bool in_mark = false;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const ToolpathOp& op = ops[i];
    if (std::holds_alternative<MarkOn>(op)) {
      in_mark = true;
    } else if (std::holds_alternative<MarkOff>(op)) {
      in_mark = false;
    } else if (std::holds_alternative<Rapid>(op)) {
      // Looks one step ahead, so only a Rapid directly before the MarkOn is dropped: Rapid,
      // MarkOn, Cut, MarkOff, Rapid, Pierce becomes Rapid, Pierce.
      const bool to_mark = i + 1 < ops.size() && std::holds_alternative<MarkOn>(ops[i + 1]);
      if (!in_mark && !to_mark) out.push_back(op);
    } else if (!in_mark) {
      out.push_back(op);
    }
  }
  return out;
}

std::vector<ToolpathOp> repeat_laser_passes(std::span<const ToolpathOp> ops, std::uint32_t passes) {
  const std::uint32_t n = passes == 0 ? 1 : passes;
  std::vector<ToolpathOp> out;
  // Room for every pass at full length plus its heading; later passes may be shorter, so this is
  // an upper bound.
  out.reserve(static_cast<std::size_t>(n) * (ops.size() + 1));
  const std::vector<ToolpathOp> later = n >= 2 ? later_pass_steps(ops) : std::vector<ToolpathOp>{};
  for (std::uint32_t k = 1; k <= n; ++k) {
    if (n >= 2) out.push_back(Comment{fmt::format("Pass {} of {}", k, n)});
    if (k == 1) {
      out.insert(out.end(), ops.begin(), ops.end());
    } else {
      out.insert(out.end(), later.begin(), later.end());
    }
  }
  return out;
}

}  // namespace torvane::cam
