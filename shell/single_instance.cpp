/*
 * Decides whether this start becomes the running copy or hands its command line to one that
 * already runs. claim_instance checks the folder, takes a file lock and tries to connect: a
 * connection leads to hand_over, a refused or missing socket to a new InstanceListener. The
 * listener's thread runs serve, which checks the peer's user, reads one JSON line, answers and
 * passes the message to a GLib main context, where deliver calls the callback. hand_over and
 * parse_message must agree on the form of that line.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace torvane::shell {

namespace {

constexpr std::size_t max_message = 1u << 20;  // a command line is far smaller
constexpr int read_wait_ms = 2000;             // a peer that stalls longer is dropped
constexpr std::size_t max_answer = 4096;       // the first's answer: an address

std::string system_text(int err) { return std::system_category().message(err); }

base::Error folder_error(const std::filesystem::path& folder, std::string_view why) {
  return base::Error{fmt::format("Couldn't use the single-instance folder {}: {}", folder.string(), why)};
}

// Made when missing; must be a real folder of this user that no one else may enter.
expected<void, base::Error> ensure_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(folder_error(folder, system_text(errno)));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails the folder test even when it leads
  // to a real folder.
  if (::lstat(folder.c_str(), &st) != 0) return unexpected(folder_error(folder, system_text(errno)));
  if (!S_ISDIR(st.st_mode)) return unexpected(folder_error(folder, "it is not a folder"));
  if (st.st_uid != ::geteuid()) return unexpected(folder_error(folder, "it belongs to another user"));
  // The mask takes the group's and others' bits: mode 0700 leaves 0 and passes, 0750 leaves 050
  // and is refused.
  if ((st.st_mode & 077) != 0) return unexpected(folder_error(folder, "other users may enter it"));
  return {};
}

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
  int release() { return std::exchange(fd, -1); }
};

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 bytes are the longest
  // path taken.
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; a plain send would raise
    // SIGPIPE, which ends the process by default. send may take only part of the text, so the loop
    // goes on with the rest.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first line break; nothing when the peer stalls, sends too
// much or closes first.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, read_wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buf, static_cast<std::size_t>(n));
    if (auto nl = line.find('\n'); nl != std::string::npos) {
      line.resize(nl);
      return line;
    }
    if (line.size() > max_message) return std::nullopt;
  }
}

// The raw bytes of a text sent as base64 beside it; false when it is not
// base64 of anything.
bool from_base64(const std::string& text, std::string& bytes) {
  // g_base64_decode reports no errors, so foreign characters have to be caught before it.
  if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos)
    return false;
  gsize length = 0;
  guchar* decoded = g_base64_decode(text.c_str(), &length);
  bytes.assign(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return true;
}

std::string to_base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

// A file name is any bytes, so the exact argv and folder travel as base64
// ("argv_bytes", "cwd_bytes"); the texts beside them are for reading only and
// are taken when the bytes are missing (a sender without them).
std::optional<InstanceMessage> parse_message(const std::string& line) {
  nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  // One exact key is enough to demand both: a message with argv_bytes but no cwd_bytes is refused,
  // not filled from the plain cwd.
  const bool exact = value.contains("argv_bytes") || value.contains("cwd_bytes");
  auto argv = value.find(exact ? "argv_bytes" : "argv");
  auto cwd = value.find(exact ? "cwd_bytes" : "cwd");
  if (argv == value.end() || !argv->is_array() || cwd == value.end() || !cwd->is_string()) return std::nullopt;
  InstanceMessage message;
  auto take = [&](const nlohmann::json& text, std::string& into) {
    if (!text.is_string()) return false;
    if (!exact) {
      into = text.get<std::string>();
      return true;
    }
    return from_base64(text.get<std::string>(), into);
  };
  for (const auto& arg : *argv) {
    if (!take(arg, message.argv.emplace_back())) return std::nullopt;
  }
  if (!take(*cwd, message.cwd)) return std::nullopt;
  return message;
}

// Hands the message over and waits (briefly) until the first start has read
// it; answers the first's answer line.
std::string hand_over(int fd, const InstanceMessage& mine) {
  nlohmann::json argv_bytes = nlohmann::json::array();
  for (const std::string& arg : mine.argv) argv_bytes.push_back(to_base64(arg));
  nlohmann::json value = {
      {"argv", mine.argv}, {"cwd", mine.cwd}, {"argv_bytes", argv_bytes}, {"cwd_bytes", to_base64(mine.cwd)}};
  // Plain argv text may not be UTF-8, and a strict dump would throw on it; replace puts in U+FFFD
  // while the base64 copies keep the bytes. Line breaks inside strings are escaped by JSON, so the
  // one added here is the end mark.
  std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!write_all(fd, line)) return {};
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[256];
  // Ends when the first copy closes the connection, which serve does after it has read and
  // answered, or when nothing comes within the wait.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, read_wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit, bytes are still read but dropped. The last block may overshoot, which the
    // cut below corrects; without a line break, find gives npos and the smaller size wins.
    if (answer.size() < max_answer) answer.append(buf, static_cast<std::size_t>(n));
  }
  // One line of plain text, whatever else came.
  answer.resize(std::min(answer.find('\n'), std::min(answer.size(), max_answer)));
  // The cast keeps UTF-8: where char is signed, a byte such as 0xC3 would compare as negative and
  // be erased.
  std::erase_if(answer, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  return answer;
}

// The callback is shared because several messages may be waiting at once, and a waiting one may
// outlast the listening thread.
struct Delivery {
  std::shared_ptr<std::function<void(InstanceMessage)>> callback;
  InstanceMessage message;
};

gboolean deliver(gpointer data) {
  auto* d = static_cast<Delivery*>(data);
  try {
    (*d->callback)(std::move(d->message));
  } catch (...) {
    // The callback's failure must not end the main loop.
  }
  return G_SOURCE_REMOVE;
}

void drop_delivery(gpointer data) { delete static_cast<Delivery*>(data); }

}  // namespace

std::filesystem::path instance_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable counts as unset. The name in the shared temporary folder carries the user's
  // number, so two users' folders don't collide.
  if (runtime && *runtime) return std::filesystem::path(runtime) / "com.marrowfield.torvane";
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fmt::format("com.marrowfield.torvane-{}", ::geteuid());
}

std::string instance_name_for(const std::filesystem::path& data_folder) {
  std::error_code ec;
  // Resolves links and dots in the part that exists and tidies the rest, so a folder not made yet
  // gets a name too. With the trailing slashes cut, /data/jobs/ and /data/jobs hash alike.
  std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(data_folder, ec), ec);
  if (ec) full = std::filesystem::absolute(data_folder, ec).lexically_normal();
  std::string text = full.native();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  // FNV-1a: the same number in every build and process.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return fmt::format("data-{:016x}", hash);
}

std::optional<uid_t> socket_peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

expected<std::unique_ptr<InstanceListener>, base::Error> claim_instance(const std::filesystem::path& folder,
                                                                       const InstanceMessage& mine,
                                                                       std::string_view name, std::string* answer) {
  if (auto ok = ensure_private_folder(folder); !ok) return unexpected(ok.error());
  const std::string sock_name = fmt::format("{}.sock", name);
  const std::filesystem::path path = folder / sock_name;
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return unexpected(folder_error(folder, "its path is too long for a socket"));

  // Two starts at once must not both take over a stale socket.
  const std::filesystem::path lock_path = folder / fmt::format("{}.lock", name);
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return unexpected(folder_error(folder, system_text(errno)));
  // Held until return when this start becomes the first. Between bind and listen a connection is
  // refused just as by a stale socket, so another start without the lock would unlink the new one.
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return unexpected(folder_error(folder, system_text(errno)));
  }

  Fd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (peer.fd < 0) return unexpected(folder_error(folder, system_text(errno)));
  // A listening copy exists, so the lock has done its work; freeing it first spares other starts
  // the wait for this handover.
  if (::connect(peer.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ::flock(lock.fd, LOCK_UN);
    std::string answered = hand_over(peer.fd, mine);
    if (answer) *answer = std::move(answered);
    return std::unique_ptr<InstanceListener>();
  }
  if (errno == ECONNREFUSED) {
    // Left by a program that ended without removing it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
      return unexpected(folder_error(folder, sock_name + " is not a socket"));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(folder_error(folder, system_text(errno)));
  } else if (errno != ENOENT) {
    return unexpected(folder_error(folder, system_text(errno)));
  }

  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.fd < 0) return unexpected(folder_error(folder, system_text(errno)));
  // From listen on, the kernel queues connections, so a start that comes before the accepting
  // thread runs connects and waits for it.
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener.fd, 16) != 0)
    return unexpected(folder_error(folder, system_text(errno)));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unexpected(folder_error(folder, system_text(errno)));
  return std::unique_ptr<InstanceListener>(new InstanceListener(listener.release(), path, st.st_dev, st.st_ino));
}

InstanceListener::InstanceListener(int fd, std::filesystem::path path, dev_t dev, ino_t ino)
    : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino) {}

InstanceListener::~InstanceListener() {
  if (thread_.joinable()) {
    char stop = 1;
    // The byte wakes serve from its endless poll. The join must come before the closes, since the
    // thread still uses these descriptors.
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  ::close(fd_);
  // Only our own socket: a later program may have taken the name over.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

void InstanceListener::listen(GMainContext* context, std::function<void(InstanceMessage)> callback,
                              PeerUid peer_uid) {
  // A second call does nothing while the thread exists; without the pipe no thread starts, as the
  // destructor could not stop it.
  if (thread_.joinable() || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  // The thread's own reference keeps the context alive until serve returns; the catch below gives
  // it back when no thread starts.
  if (context) g_main_context_ref(context);
  try {
    thread_ = std::thread([this, context, cb = std::move(callback), uid = std::move(peer_uid)]() mutable {
      serve(context, std::move(cb), std::move(uid));
      if (context) g_main_context_unref(context);
    });
  } catch (const std::system_error&) {
    // No listening thread: later starts find the socket and time out handing over.
    if (context) g_main_context_unref(context);
  }
}

void InstanceListener::serve(GMainContext* context, std::function<void(InstanceMessage)> callback,
                             PeerUid peer_uid) {
  auto shared = std::make_shared<std::function<void(InstanceMessage)>>(std::move(callback));
  const uid_t own = ::geteuid();
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    // Closed at the end of each round, also on continue; that close is what ends the sender's wait
    // in hand_over.
    Fd client(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.fd < 0) continue;
    std::optional<uid_t> uid;
    // An exception leaving the thread would end the process; here it leaves uid empty and the peer
    // is dropped.
    try {
      uid = peer_uid(client.fd);
    } catch (...) {
    }
    if (!uid || *uid != own) continue;  // dropped unread
    auto line = read_line(client.fd);
    if (!line) continue;
    auto message = parse_message(*line);
    if (!message) continue;
    if (!answer_.empty()) (void)write_all(client.fd, answer_ + "\n");
    // GLib owns the Delivery from here and frees it with drop_delivery.
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, deliver, new Delivery{shared, std::move(*message)},
                               drop_delivery);
  }
}

}  // namespace torvane::shell
