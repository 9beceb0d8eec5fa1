// torvane-dev sheetcam-records FILE...: prints, one line per FILE, the records
// that the tool-export splitter finds in it, as a JSON array of arrays of
// strings (blank records included; removing them is a later step of the
// reader).
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "setup/sheetcam_tools.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

int sheetcam_records_command(Args args) {
  if (args.empty()) {
    std::cerr << "usage: torvane-dev sheetcam-records FILE...\n";
    return 2;
  }
  for (const std::string& path : args) {
    std::string text;
    if (!read_input(path, text)) return 2;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& record : setup::split_csv_records(text)) out.push_back(record);
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}

TORVANE_DEV_COMMAND("sheetcam-records", "sheetcam-records FILE...", sheetcam_records_command);

}  // namespace
}  // namespace torvane::dev
