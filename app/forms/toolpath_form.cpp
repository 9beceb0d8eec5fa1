/*
 * Turns a toolpath into answer text by passing it to write_answer.
 */
#include "app/forms/toolpath_form.hpp"

#include "app/forms/answer.hpp"

namespace torvane::app::forms {

std::string toolpath_answer(const cam::Toolpath& toolpath) { return write_answer(toolpath); }

}  // namespace torvane::app::forms
