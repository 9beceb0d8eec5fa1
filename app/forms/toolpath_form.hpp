// The toolpath of a sheet as the page receives it inside the generate answer:
// the toolpath's own one declaration (cam/toolpath_json) written straight
// into the answer's buffer, steps externally tagged in declaration order and
// no tree built on the way. Only written: no command reads a toolpath back.
#pragma once

#include <string>

#include "cam/plan/toolpath_json.hpp"

namespace torvane::app::forms {

// The toolpath alone as compact answer text: {"ops":[...],"stats":{...}}.
std::string toolpath_answer(const cam::Toolpath& toolpath);

}  // namespace torvane::app::forms
