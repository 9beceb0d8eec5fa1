// A SheetCAM post turned into Torvane's post settings without running it:
// the handlers' output gives the header, footer, torch lines, comment style,
// coordinate decimals, feed style, arc centres and who sets the heights; the
// notes say what was taken over, what stays and what was left out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/post/post_config.hpp"
#include "post/post_file.hpp"
#include "setup/scpost_eval.hpp"
#include "setup/scpost_tokens.hpp"

namespace torvane::setup {

// The post's settings over `base`, with the notes in the order the steps
// produce them and the post's own name from OnAbout; none when the text has
// none of OnInit, OnFinish, OnRapid, OnMove, OnPenDown or OnPenUp. Settings
// the post does not decide keep the base values; the result is not validated
// here. The result is the post-file reader's own record, so this function is
// the converter that reader takes (post::ScpostImporter).
std::optional<post::ScpostImport> import_scpost(std::string_view text, const core::PostConfig& base);

struct TorchLineSplit {
  std::vector<std::string> before;
  std::string line;
  std::vector<std::string> after;
};

// The first line that only switches the torch (an M word, no X, Y, Z, F, G
// or placeholder word), with the lines around it.
std::optional<TorchLineSplit> split_torch_line(std::span<const std::string> lines);

struct FooterSplit {
  std::vector<std::string> torch_off;  // the lines equal to the torch-off line
  std::vector<std::string> others;
};

// The footer lines equal to the torch-off line (ASCII case ignored) and the rest.
FooterSplit split_footer_torch_off(std::span<const std::string> lines, std::string_view torch_off);

// Whether a post line moves Z: a word of at least two characters starting with Z.
bool line_moves_z(std::string_view line);

struct MotionOutputs {
  std::vector<HandlerOutput> outputs;  // OnRapid, OnMove, OnArc: those present, in this order
};

// The motion handlers evaluated, each into an output of its own.
MotionOutputs eval_motion_handlers(std::span<const ScpostHandler> handlers, bool metric_output);

}  // namespace torvane::setup
