// torvane-dev post-file: the post settings file as the program writes and
// reads it.
//   post-file export POST.json TARGET   reads POST.json as post settings and
//                                       exports them to TARGET
//   post-file read PATH                 prints the PostFile read from PATH as
//                                       {"name", "file_name", "config",
//                                       "notes", "problems"}, config compact
// A refused export or read prints its kind and message on stderr and exits 1;
// bad arguments exit 2. No SheetCAM conversion is offered: a path without the
// json extension is refused as not a SheetCAM post.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/post/post_config_json.hpp"
#include "post/post_file.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

const char* post_file_kind(core::AppErrorKind kind) {
  switch (kind) {
    case core::AppErrorKind::io: return "io";
    case core::AppErrorKind::not_found: return "not_found";
    case core::AppErrorKind::invalid: return "invalid";
  }
  return "invalid";
}

int post_file_command(Args args) {
  if (args.size() == 3 && args[0] == "export") {
    std::string text;
    if (!read_input(args[1], text)) return 2;
    auto post = core::deserialize_post_config_from_json_text(text);
    if (!post) {
      std::cerr << args[1] << ": " << post.error().message << "\n";
      return 2;
    }
    auto written = post::export_post_file(args[2], *post);
    if (!written) {
      std::cerr << post_file_kind(written.error().kind) << ": " << written.error().message << "\n";
      return 1;
    }
    return 0;
  }
  if (args.size() == 2 && args[0] == "read") {
    auto read = post::read_post_file(args[1], std::nullopt, {});
    if (!read) {
      std::cerr << post_file_kind(read.error().kind) << ": " << read.error().message << "\n";
      return 1;
    }
    const nlohmann::json out = {{"name", read->name},
                                {"file_name", read->file_name},
                                {"config", nlohmann::json::parse(*core::serialize_post_config_compact(read->config))},
                                {"notes", read->notes},
                                {"problems", read->problems}};
    std::cout << out.dump() << "\n";
    return 0;
  }
  std::cerr << "usage: torvane-dev post-file export POST.json TARGET | post-file read PATH\n";
  return 2;
}

TORVANE_DEV_COMMAND("post-file", "post-file export POST.json TARGET | post-file read PATH", post_file_command);

}  // namespace
}  // namespace torvane::dev
