#include "app/forms/generate_forms.hpp"

#include "app/forms/answer.hpp"
#include "core/files/names.hpp"

namespace torvane::app::forms {

// The second name is the preset's id ("mild-steel-6mm"), never its display
// name.
std::string program_file_name(const GenerateRequest& req, std::string_view extension) {
  return core::gcode_file_name(req.name, req.preset.id, extension);
}

// Room for the answer before writing it: a step takes about 110 bytes and a
// number of the per-step seconds or the traces about 20 when its coordinates
// carry all their digits. A short guess costs one more growth of the buffer.
std::size_t generate_answer_size_hint(const GenerateResult& result) {
  std::size_t bytes = 1024;
  for (const SheetResult& s : result.sheets) {
    bytes += 1024 + 110 * s.toolpath.ops.size() + 20 * s.op_seconds.size();
    for (const auto& trace : s.bevel_traces) bytes += 20 * trace.size();
  }
  return bytes;
}

std::string generate_answer(const GenerateResult& result) {
  return write_answer(result, generate_answer_size_hint(result));
}

std::string sent_files_answer(const SentFiles& sent) { return write_answer(sent); }

}  // namespace torvane::app::forms
