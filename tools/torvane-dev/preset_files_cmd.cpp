// torvane-dev preset-files export DATA_DIR TARGET [ID...]: runs the program's
// export_presets command on the presets of DATA_DIR (no admin PIN there, so
// the admin lock is open), writing every preset when no id is given, or those
// named. A refusal prints its message on stderr and exits 1; bad arguments
// exit 2.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/preset_files.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;

int preset_files_dev_command(dev::Args args) {
  if (args.size() < 3 || args[0] != "export") {
    std::fprintf(stderr, "usage: torvane-dev preset-files export DATA_DIR TARGET [ID...]\n");
    return 2;
  }
  const std::filesystem::path data_dir = args[1];
  auto state = app::load_app_state(data_dir, data_dir / "logs");
  auto written = app::export_presets(*state, args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}

TORVANE_DEV_COMMAND("preset-files", "preset-files export DATA_DIR TARGET [ID...]", preset_files_dev_command);

}  // namespace
