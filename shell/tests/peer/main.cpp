// A later start of the program for the single-instance tests: claims the
// instance in the folder it is given and hands over its own arguments.
//   shell_instance_peer <folder> [arguments...]
// Exit 0: handed over; 3: became the first instance; 2: could not claim.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "shell/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  torvane::shell::InstanceMessage mine;
  mine.argv.push_back(argv[0]);
  for (int i = 2; i < argc; ++i) mine.argv.push_back(argv[i]);
  std::error_code ec;
  mine.cwd = std::filesystem::current_path(ec).string();
  auto claimed = torvane::shell::claim_instance(argv[1], mine);
  if (!claimed) {
    std::fprintf(stderr, "%s\n", claimed.error().message.c_str());
    return 2;
  }
  return *claimed ? 3 : 0;
}
