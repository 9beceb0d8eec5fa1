/*
 * Turns records into answer text through one shared writer, so the keys and their order come from
 * each record's field declaration, not from here.
 */
#include "app/forms/machine_forms.hpp"

#include "app/forms/answer.hpp"

namespace torvane::app::forms {

std::string machine_answer(const core::MachineProfile& machine) { return write_answer(machine); }

std::string post_config_answer(const core::PostConfig& post) { return write_answer(post); }

std::string post_file_answer(const post::PostFile& file) { return write_answer(file); }

std::string gcode_sample_answer(const GcodeSample& sample) { return write_answer(sample); }

}  // namespace torvane::app::forms
