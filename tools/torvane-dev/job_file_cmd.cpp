// torvane-dev job-file FILE: loads FILE as a job document (schema probe,
// migration, checks, rebuilt parts) and prints it as save_job_file writes it;
// a file that fails to load or write prints the error on stderr and exits 1.
#include <iostream>
#include <string>

#include "core/files/job_file.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int job_file_command(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev job-file FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 2;
  auto job = core::load_job_file_text(text);
  if (!job) {
    std::cerr << "job " << core::fmt_settings_load_error(job.error()) << "\n";
    return 1;
  }
  auto written = core::write_job_file_json(*job);
  if (!written) {
    std::cerr << core::fmt_core_error(written.error()) << "\n";
    return 1;
  }
  std::cout << *written;
  return 0;
}

TORVANE_DEV_COMMAND("job-file", "job-file FILE", job_file_command);

}  // namespace
}  // namespace torvane::dev
