// torvane-dev write-data-file [--skip-backup] TARGET SOURCE: writes the bytes
// of SOURCE ("-" for standard input) to TARGET through the data files' atomic
// writer, keeping TARGET.bak unless --skip-backup; a failure prints the
// user's text on stderr and exits 1. The external checks trace and kill it.
#include <iostream>
#include <string>

#include "core/files/atomic_write.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int write_data_file_command(Args args) {
  const bool skip_backup = !args.empty() && args[0] == "--skip-backup";
  if (args.size() != (skip_backup ? 3u : 2u)) {
    std::cerr << "usage: torvane-dev write-data-file [--skip-backup] TARGET SOURCE\n";
    return 2;
  }
  std::string bytes;
  if (!read_input(args[args.size() - 1], bytes)) return 2;
  auto written = core::write_file_atomic(args[args.size() - 2], bytes, skip_backup);
  if (!written) {
    std::cerr << core::fmt_core_error(written.error()) << "\n";
    return 1;
  }
  return 0;
}

TORVANE_DEV_COMMAND("write-data-file", "write-data-file [--skip-backup] TARGET SOURCE", write_data_file_command);

}  // namespace
}  // namespace torvane::dev
