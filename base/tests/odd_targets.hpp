// What the name a save is given can stand for besides a plain file, made for
// a test inside its own temporary folder, and a snapshot of a folder to tell
// whether a refused write touched anything.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace torvane::base::testing {

enum class OddTarget { fifo, device, socket, link_to_file, dangling_link, link_loop, read_only, folder };

inline constexpr OddTarget odd_targets[] = {OddTarget::fifo,          OddTarget::device,    OddTarget::socket,
                                            OddTarget::link_to_file,  OddTarget::dangling_link,
                                            OddTarget::link_loop,     OddTarget::read_only, OddTarget::folder};

inline std::string_view odd_target_name(OddTarget kind) {
  switch (kind) {
    case OddTarget::fifo: return "a pipe";
    case OddTarget::device: return "a character device";
    case OddTarget::socket: return "a socket";
    case OddTarget::link_to_file: return "a link to a file";
    case OddTarget::dangling_link: return "a link to nothing";
    case OddTarget::link_loop: return "a link to itself";
    case OddTarget::read_only: return "a read-only file";
    case OddTarget::folder: return "a folder";
  }
  return "?";
}

// The content of the files a test makes, so that a write shows in them.
inline constexpr std::string_view odd_old_content = "the user's old content\n";

// Makes `path` into the kind asked for. A link to a file leads to `file`,
// made with the old content; a dangling link leads to `file` too, which is
// then not there. False when this process may not make it (a device node
// needs the right to).
inline bool make_odd_target(OddTarget kind, const std::filesystem::path& path, const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(path, ec);
  fs::remove(file, ec);
  switch (kind) {
    case OddTarget::fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case OddTarget::device:
      // The numbers of the null device; the node is the test's own.
      return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    case OddTarget::socket: {
      // Bound under a short name beside it, then moved: a socket's address
      // is limited to about a hundred bytes.
      const fs::path short_name = path.parent_path() / "s";
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (short_name.native().size() >= sizeof(address.sun_path)) return false;
      std::strcpy(address.sun_path, short_name.c_str());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
      ::close(fd);
      return bound && ::rename(short_name.c_str(), path.c_str()) == 0;
    }
    case OddTarget::link_to_file:
      std::ofstream(file) << odd_old_content;
      fs::create_symlink(file, path, ec);
      return !ec;
    case OddTarget::dangling_link:
      fs::create_symlink(file, path, ec);
      return !ec;
    case OddTarget::link_loop:
      fs::create_symlink(path.filename(), path, ec);
      return !ec;
    case OddTarget::read_only:
      std::ofstream(path) << odd_old_content;
      return ::chmod(path.c_str(), 0444) == 0;
    case OddTarget::folder:
      fs::create_directory(path, ec);
      std::ofstream(path / "inside") << odd_old_content;
      return !ec;
  }
  return false;
}

// What stands under one name: its type and mode, a link's text, a file's
// content, a folder's entries.
struct PathState {
  std::filesystem::file_type type = std::filesystem::file_type::not_found;
  unsigned mode = 0;
  std::string text;
  friend bool operator==(const PathState&, const PathState&) = default;
};

inline std::map<std::string, PathState> folder_state(const std::filesystem::path& folder);

inline PathState path_state(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  PathState out{status.type(), static_cast<unsigned>(status.permissions()), {}};
  if (status.type() == fs::file_type::symlink) {
    out.text = fs::read_symlink(path, ec).string();
  } else if (status.type() == fs::file_type::regular) {
    std::ifstream in(path, std::ios::binary);
    out.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else if (status.type() == fs::file_type::directory) {
    for (const auto& [name, inner] : folder_state(path)) out.text += name + "\n";
  }
  return out;
}

inline std::map<std::string, PathState> folder_state(const std::filesystem::path& folder) {
  std::map<std::string, PathState> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    out[entry.path().filename().string()] = path_state(entry.path());
  return out;
}

}  // namespace torvane::base::testing
