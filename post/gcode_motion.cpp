#include "post/gcode_motion.hpp"

namespace torvane::post {

// Carries the modal motion, the tilt, the XY position and the height of own
// lines from line to line; the move checks themselves are added on top of this.
void check_line_motion(GcodeChecker& checker, std::size_t line, bool own, const LineWords& words) {
  (void)line;
  if (words.motion) checker.motion = words.motion;
  const core::WorkUnits units = checker.units.value_or(checker.post.units);
  const double scale = units == core::WorkUnits::in ? 25.4 : 1.0;
  const bool untracked = words.machine_move || words.probe || words.g92 || words.g10;
  if (words.z && own && !untracked && checker.motion) checker.z = *words.z * scale;
  if (words.a) checker.tilt = *words.a;
  if (!words.x && !words.y) return;
  if (untracked || !checker.motion) return;
  if (!checker.position && !(words.x && words.y)) return;
  const kernel::P from = checker.position.value_or(kernel::P{});
  checker.position = kernel::P{words.x ? *words.x * scale : from.x, words.y ? *words.y * scale : from.y};
}

}  // namespace torvane::post
