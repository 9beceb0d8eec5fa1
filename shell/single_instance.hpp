// One running copy of the program per user (or per data folder): the first
// start listens on a Unix socket in a folder private to the user; a later
// start hands its arguments and working folder to the first, takes back the
// first's answer line and ends. Peers of another user are dropped unread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"

typedef struct _GMainContext GMainContext;

namespace torvane::shell {

// What a later start hands over: its command line (program path first) and
// its working folder.
struct InstanceMessage {
  std::vector<std::string> argv;
  std::string cwd;
  friend bool operator==(const InstanceMessage&, const InstanceMessage&) = default;
};

// $XDG_RUNTIME_DIR/com.marrowfield.torvane, or, without XDG_RUNTIME_DIR,
// com.marrowfield.torvane-<uid> in the system's temporary folder.
std::filesystem::path instance_folder();

// The name of the socket of the copy running on one data folder: the same
// for every spelling of the folder's path.
std::string instance_name_for(const std::filesystem::path& data_folder);

// The peer's user of an accepted connection (SO_PEERCRED); tests replace it.
using PeerUid = std::function<std::optional<uid_t>(int fd)>;
std::optional<uid_t> socket_peer_uid(int fd);

// The first start's socket, listening. Messages reach the callback on the
// given main context's loop.
class InstanceListener {
 public:
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Starts taking later starts' messages; `context` null is the default one.
  void listen(GMainContext* context, std::function<void(InstanceMessage)> callback,
              PeerUid peer_uid = socket_peer_uid);

  // The line each later start gets back once its message is read (the page's
  // address of a headless copy); empty by default. Before listen.
  void set_answer(std::string answer) { answer_ = std::move(answer); }

  const std::filesystem::path& socket_path() const { return path_; }

 private:
  friend expected<std::unique_ptr<InstanceListener>, base::Error> claim_instance(
      const std::filesystem::path&, const InstanceMessage&, std::string_view, std::string*);
  InstanceListener(int fd, std::filesystem::path path, dev_t dev, ino_t ino);
  void serve(GMainContext* context, std::function<void(InstanceMessage)> callback, PeerUid peer_uid);

  int fd_;
  int wake_[2] = {-1, -1};
  std::filesystem::path path_;
  std::string answer_;
  dev_t dev_;
  ino_t ino_;
  std::thread thread_;
};

// Becomes the first instance (a listener) or, when one runs, hands `mine` to
// it, puts the first's answer into `answer` (when given) and answers null: the
// caller then ends with exit code 0. The socket is `name`.sock in the folder.
// A socket left by a program that died is removed and taken over. Fails when
// the folder is not private to this user or the socket cannot be made.
expected<std::unique_ptr<InstanceListener>, base::Error> claim_instance(const std::filesystem::path& folder,
                                                                       const InstanceMessage& mine,
                                                                       std::string_view name = "instance",
                                                                       std::string* answer = nullptr);

}  // namespace torvane::shell
