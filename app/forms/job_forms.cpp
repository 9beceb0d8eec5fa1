/*
 * Joins both machine names into one warning text, taken as given: an empty name still yields the
 * whole sentence.
 */
#include "app/forms/job_forms.hpp"

namespace torvane::app::forms {

std::string other_machine_warning(std::string_view job_machine, std::string_view machine_in_use) {
  std::string out = "This job was made for the machine \"";
  out.append(job_machine).append("\", not ").append(machine_in_use);
  out += ". It opened, but check the sheet and the parts before you cut.";
  return out;
}

}  // namespace torvane::app::forms
