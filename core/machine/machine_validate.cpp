/*
 * Collects what is wrong with a machine profile as pairs of field path and sentence. A failed rule
 * adds its problem and the run goes on, so one pass reports faults in several fields together.
 * Small helpers handle the repeated shapes (size lists, blank names, ranges), while layer names
 * are compared across the mark, ignore and milled lists through same_layer_name. The post settings
 * are checked by their own validator and joined on at the end.
 */
#include "core/machine/machine_validate.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>

#include "base/unicode.hpp"
#include "core/post/post_validate.hpp"

namespace torvane::core {

namespace {

using geometry::field_problem_list;

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Unlike std::tolower this doesn't depend on the locale and is defined for negative char values,
// so the bytes of non-ASCII letters pass through unchanged.
constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool on_list(std::string_view name, const std::vector<std::string>& list) {
  return std::ranges::any_of(list, [&](const std::string& l) { return same_layer_name(name, l); });
}

// Problems are keyed by position: a zero width in the second stock size is reported at
// "stock_sizes[1].w_mm". The labels let stock and offcut sizes share these rules with their own
// wording.
void check_sizes(field_problem_list& list, std::string_view field, const std::vector<StockSize>& sizes,
                 std::string_view name_label, std::string_view w_label, std::string_view l_label) {
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string key = fmt::format("{}[{}]", field, i);
    geometry::check_not_blank_field(list, key + ".name", name_label, sizes[i].name);
    geometry::check_positive_field(list, key + ".w_mm", w_label, sizes[i].w_mm);
    geometry::check_positive_field(list, key + ".l_mm", l_label, sizes[i].l_mm);
  }
}

void check_no_blank(field_problem_list& list, std::string_view key, const std::vector<std::string>& texts,
                    std::string_view message) {
  // Adds one problem for the whole list however many entries are blank, keyed by the list and not
  // by an index.
  if (std::ranges::any_of(texts, [](const std::string& t) { return is_blank(t); }))
    geometry::push_field_problem_text(list, key, message);
}

// Written so that NaN fails every range.
bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

}  // namespace

bool same_layer_name(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal is given no end for b and would read past it if b
  // were shorter.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold(x) == fold(y);
         });
}

bool is_full_folder_path(const std::filesystem::path& folder) {
  const auto& text = folder.native();
  // Looks at the text alone, not the disk: "/mnt/jobs" passes, "jobs", "~/jobs" and an empty path
  // fail, and a folder that doesn't exist still passes.
  return !text.empty() && text.front() == '/';
}

field_problem_list machine_profile_problems(const MachineProfile& m) {
  field_problem_list list = geometry::new_field_problem_list("");

  geometry::check_id_field(list, "id", m.id);
  geometry::check_not_blank_field(list, "name", "Name", m.name);
  // NaN and infinity fail as well as zero and negatives. Both axes share one problem, so a bed
  // with two bad sides is reported once.
  const auto positive = [](double x) { return std::isfinite(x) && x > 0; };
  if (!positive(m.bed_mm.x) || !positive(m.bed_mm.y))
    geometry::push_field_problem_text(list, "bed_mm",
                                      "Enter the bed's X and Y travel. Both must be greater than 0.");
  geometry::check_positive_field(list, "rapid_mm_min", "Rapid speed", m.rapid_mm_min);
  geometry::check_non_negative_field(list, "ihs_overhead_s", "Height sensing time", m.ihs_overhead_s);
  geometry::check_non_negative_field(list, "recut_clearance_mm", "Clearance from earlier cuts",
                                     m.recut_clearance_mm);
  // The table folder is optional; a profile without one passes.
  if (m.hot_folder && !is_full_folder_path(*m.hot_folder))
    geometry::push_field_problem_text(list, "hot_folder", full_folder_path_sentence);
  check_sizes(list, "stock_sizes", m.stock_sizes, "Stock size name", "Stock width", "Stock length");
  check_sizes(list, "offcut_sizes", m.offcut_sizes, "Offcut size name", "Offcut width", "Offcut length");
  // Both ends are allowed: 0.5 and 1.0 pass, 0.49 fails.
  if (!within(m.offcut_smallest, 0.5, 1.0))
    geometry::push_field_problem_text(list, "offcut_smallest",
                                      "Set the smallest offcut to between 50% and 100% of its size.");
  // Without corner slowdown settings none of these three rules run.
  if (m.corner_slowdown) {
    const CornerSlowdown& c = *m.corner_slowdown;
    // Negating the valid range, instead of testing for values outside it, makes NaN fail too. 0
    // and 180 themselves are refused.
    if (!(c.angle_deg > 0 && c.angle_deg < 180))
      geometry::push_field_problem_text(list, "corner_slowdown.angle_deg",
                                        "Set the corner angle to between 1° and 179°.");
    if (!within(c.feed_share, 0.1, 1.0))
      geometry::push_field_problem_text(list, "corner_slowdown.feed_share",
                                        "Set the corner feed to between 10% and 100% of the cut feed.");
    geometry::check_positive_field(list, "corner_slowdown.distance_mm", "Corner slowdown distance",
                                   c.distance_mm);
  }
  check_no_blank(list, "setup_notes", m.setup_notes, "Remove the empty setup note.");
  check_no_blank(list, "ignore_layers", m.ignore_layers, "Remove the empty layer name from the ignore list.");
  check_no_blank(list, "mark_layers", m.mark_layers, "Remove the empty layer name from the mark list.");
  if (!m.ignore_layers.empty()) {
    // Names only the first mark layer that clashes. With "Etch" and "TEXT" to mark and "text" to
    // ignore, the sentence names "TEXT", because case is folded.
    auto both = std::ranges::find_if(m.mark_layers, [&](const std::string& l) { return on_list(l, m.ignore_layers); });
    if (both != m.mark_layers.end())
      geometry::push_field_problem(list, "mark_layers",
                                   fmt::format("{} is on both the mark and the ignore list. Keep it on one.", *both));
  }
  // Unlike the lists above, problems here are keyed by entry, and one entry can collect several,
  // such as a bad depth and a clash with the mark list.
  for (std::size_t i = 0; i < m.milled_layers.size(); ++i) {
    const MilledLayer& layer = m.milled_layers[i];
    const std::string key = fmt::format("milled_layers[{}]", i);
    if (is_blank(layer.layer))
      geometry::push_field_problem_text(list, key, "Remove the empty layer name from the milled layers.");
    // A layer without a depth is valid; a depth that is given must be finite and above 0.
    if (layer.depth_mm && !(std::isfinite(*layer.depth_mm) && *layer.depth_mm > 0))
      geometry::push_field_problem_text(list, key + ".depth_mm", "A layer's depth must be more than 0.");
    if (on_list(layer.layer, m.mark_layers) || on_list(layer.layer, m.ignore_layers))
      geometry::push_field_problem(
          list, key,
          fmt::format("{} is on the mark or ignore list as well as the milled layers. Keep it on one.", layer.layer));
    // Looks only at entries before this one, so a repeat is reported on the later entry: with the
    // same name at 0 and 2, only "milled_layers[2]" gets the problem.
    const bool earlier = std::any_of(m.milled_layers.begin(), m.milled_layers.begin() + static_cast<std::ptrdiff_t>(i),
                                     [&](const MilledLayer& e) { return same_layer_name(e.layer, layer.layer); });
    if (earlier)
      geometry::push_field_problem(list, key, fmt::format("{} is on the milled layers twice.", layer.layer));
  }
  // The machine's process is passed along with the post settings, and the "post." prefix sets
  // these field paths apart from the machine's own.
  geometry::append_field_problems(list, validate_post_config(m.post, "post.", m.process));
  return list;
}

expected<void, std::vector<geometry::FieldProblem>> validate_machine_profile(const MachineProfile& profile) {
  return geometry::finish_field_checks(machine_profile_problems(profile));
}

}  // namespace torvane::core
