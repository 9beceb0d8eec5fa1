// The arrange task: the job the page sends turned into the nester's input
// (one footprint and one list of lead-in points per part shape, shared by
// every copy of it; locked copies and earlier cuts as obstacles), one nester
// run outside the state's lock under the one busy guard, its progress
// forwarded at most every 50 ms, and the copies' places as the answer.
//
// Shapes are keyed by (part id, mirrored). A plain and a mirrored copy of
// one part each carry the lead-in points of their own shape, so a plain copy
// is never nested with the room of the mirrored shape's lead-in.
//
// Copies whose part is not open, and movable copies whose part has an error
// issue, are left out of the run and are absent from the answer: absent
// means "not arranged", unlike a copy answered null (tried, not placed).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/services/state.hpp"
#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "core/files/job_file.hpp"
#include "core/preset/preset.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::app {

// The room kept around earlier cuts when no machine is in use.
inline constexpr double default_arrange_recut_clearance_mm = 12.7;
// The seed of every arrange run: the letters "Vesk", highest byte first.
inline constexpr std::uint64_t arrange_seed = 0x5665736B;

struct ShapeKey {
  base::Uuid part_id;
  bool mirrored = false;
  friend auto operator<=>(const ShapeKey&, const ShapeKey&) = default;
};

// One part shape as the nester gets it: the footprint (a mirrored shape is
// the footprint's twin, with the twin's own id) and its lead-in points.
struct PartShape {
  std::shared_ptr<const geometry::Part> footprint;
  std::vector<kernel::P> lead_in;
};

struct PartShapes {
  std::map<ShapeKey, PartShape> shapes;
  std::set<base::Uuid> mirrored_copies;  // instance ids
  double cut_gap = 0.0;  // max(lead-in length, 2 x cut width)
};

// Takes the state's lock while it reads the machine and the open parts.
PartShapes prepare_part_shapes(AppState& state, const core::ProcessPreset& preset,
                               std::span<const geometry::Instance> instances, std::span<const core::StartPoint> starts);

// The shape of the copy (its mirrored shape when the copy is mirrored), or
// null when its part has none.
const PartShape* shape_for_instance(const PartShapes& shapes, const geometry::Instance& instance);

// The outlines already cut from the sheet as parts, with the room kept
// around them. Lists of fewer than 3 points are skipped without using up an
// id; the kept ones get the UUIDs of 0, 1, 2, ... (big-endian).
struct EarlierCuts {
  std::vector<std::shared_ptr<const geometry::Part>> parts;
  double clearance = 0.0;
};
EarlierCuts earlier_cut_obstacles(const geometry::Sheet& sheet, double clearance);

// The largest reach of the preset's leads (an arc reaches twice its radius,
// a line its length; non-numbers skipped), 0 without any.
double longest_lead_reach(const core::ProcessPreset& preset);

// The nester's input: kept copies (locked and placed) and earlier cuts as
// fixed items, the other copies that have a shape without an error issue as
// movable items, in request order.
nest::NestInput build_nest_input(const PartShapes& shapes, std::span<const geometry::Instance> instances,
                                 const core::ProcessPreset& preset, const kernel::Rect& usable,
                                 const EarlierCuts& earlier, const forms::ArrangeOptions& options,
                                 std::chrono::nanoseconds seconds, std::int32_t max_sheets);

// The refusal of a preset that generate would refuse, with generate's
// message (kind invalid); none for a valid preset. Arrange and find stock
// ask it before any work: a layout made with a negative kerf or a spacing
// below the kerf could never be cut.
std::optional<AppError> preset_refusal(const core::ProcessPreset& preset);

// The movable copies left out of the run because their part has an error
// issue, and how many parts they are copies of.
struct CopiesWithProblems {
  std::size_t copies = 0;
  std::size_t parts = 0;
};
CopiesWithProblems copies_with_problems(const PartShapes& shapes, std::span<const geometry::Instance> instances);

// "3 copies of 2 parts with problems stay in the tray." (singular forms for
// one copy or one part); none when there are no such copies.
std::optional<std::string> copies_with_problems_text(const CopiesWithProblems& left_out);

// The copies' places: mirrored from the shapes' mirrored copies, not from the
// nester's record.
forms::ArrangeResult answer_placements(const nest::NestOutcome& outcome, const PartShapes& shapes);
std::string serialize_arrange_result(const forms::ArrangeResult& result);

// The nester the task runs (nest::arrange_parts unless a test gives another).
using ArrangeNester = std::function<nest::NestOutcome(std::uint64_t seed, nest::NestInput input,
                                                      const nest::ArrangeProgressCallback& progress,
                                                      const std::atomic<bool>& cancel)>;
using OnArrangeProgress = std::function<void(const nest::ArrangeProgress&)>;

// The nester's progress callback of one run: every record is stored in the
// slot, and one is forwarded when none was yet or 50 ms have passed since
// the last forward. Storing, the time test and the copy are one step under
// the slot's mutex (the nester calls it from all its threads at once); the
// forward runs outside it. The nester's strategies and sheet runs each count
// their time from their own start; the record's time is counted here from
// the throttle's making, the arrange's start, so that the page's bar never
// runs back.
class ProgressThrottle {
 public:
  ProgressThrottle(std::shared_ptr<ArrangeProgressSlot> slot, OnArrangeProgress forward);
  void operator()(const nest::ArrangeProgress& record) const;

 private:
  struct Shared {
    std::shared_ptr<ArrangeProgressSlot> slot;
    OnArrangeProgress forward;
    std::optional<std::chrono::steady_clock::time_point> last;  // guarded by slot->mutex
    std::chrono::steady_clock::time_point start;
  };
  std::shared_ptr<Shared> shared_;
};

// `seconds` 0 becomes 1 and above 600 becomes 600; `sheets: one` allows one
// sheet, else 50. After the run the newest stored record is forwarded once
// more. Fails with the preset's refusal or the busy guard's error. Copies
// left out for their part's error issues are named in the answer's warning
// (after the nester's own warning, when there is one).
expected<forms::ArrangeResult, AppError> arrange_task(AppState& state, forms::ArrangeRequest req,
                                                      const OnArrangeProgress& on_progress,
                                                      const ArrangeNester& nester = {});

}  // namespace torvane::app
