// The machine profile and post settings on the command channel, the post
// file answer and the sample program's answer. Profiles (`machine` of
// add_machine, save_machine and sample_gcode; the optional `base` of the
// assistant commands) and post settings (`post` of export_post, and inside
// every profile) are read by their stored records' own declarations from the
// page's value: strict at every level, no schema probe, no migration and no
// validation, `schema` kept as sent. In answers they are written by the same
// declarations, a table folder that is not UTF-8 lossily.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/forms/kinds.hpp"
#include "app/forms/preset_forms.hpp"
#include "core/machine/machine_json.hpp"
#include "core/post/post_config_json.hpp"
#include "post/post_file.hpp"

// The answer of read_post_file, declared beside the post file's record;
// every key is written.
namespace torvane::post {

template <class V>
void fields(V& v, PostFile& f) {
  v.record("PostFile", base::json::skip_unknown);
  v("name", f.name);
  v("file_name", f.file_name);
  v("config", f.config);
  v("notes", f.notes);
  v("problems", f.problems);
}

}  // namespace torvane::post

namespace torvane::app::forms {

// The answer of sample_gcode: the program written for a 50 mm square, or
// null with the one failure of the run among the problems.
struct GcodeSample {
  std::optional<std::string> gcode;
  std::vector<std::string> problems;  // the error-severity issues' messages, in order
};
template <class V>
void fields(V& v, GcodeSample& s) {
  v.record("GcodeSample", base::json::skip_unknown);
  v("gcode", s.gcode);
  v("problems", s.problems);
}

// Answer texts, each written in one buffer.
std::string machine_answer(const core::MachineProfile& machine);
std::string post_config_answer(const core::PostConfig& post);
std::string post_file_answer(const post::PostFile& file);
std::string gcode_sample_answer(const GcodeSample& sample);

}  // namespace torvane::app::forms
