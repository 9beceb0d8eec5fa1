/*
 * Checks that the first start in a folder owns the instance and that later starts pass it their
 * arguments and working folder. FirstInstance claims inside the test process and queues what it
 * receives, while the later start is usually the peer program, whose exit code tells the outcome:
 * 0 handed over, 3 became the first, 2 could not claim. Tests wait for that exit before next()
 * runs the first instance's main context, so a hand-over has to complete without that context
 * turning. Messages are then read in the order they arrived.
 */
#include "shell/single_instance.hpp"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>

#include "base/tests/temp_folder.hpp"

extern char** environ;

namespace torvane::shell {
namespace {

using namespace std::chrono_literals;

// Runs a program with the given working folder; answers its exit code.
int run_program(std::vector<std::string> args, const std::filesystem::path& cwd) {
  // The pointers borrow the strings in args, which this function owns by value, so they stay valid
  // through the spawn. The null entry ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder changes in the child alone; the test's own working folder stays as it is.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR waits again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal gives -1, as does a failed spawn; a real exit code is 0 to 255 and can't be
  // mistaken for it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the peer's command line: program, folder, then the arguments. The peer leaves the folder
// out of what it sends, so {"a.dxf"} arrives as the program's path followed by "a.dxf".
std::vector<std::string> peer(const std::filesystem::path& folder, std::vector<std::string> args) {
  std::vector<std::string> all{TORVANE_INSTANCE_PEER, folder.string()};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// A first instance listening on its own main context.
class FirstInstance {
 public:
  // Claims at once and, as the first, starts to listen. When the claim fails or another copy
  // already holds the instance, listener_ stays null, so tests check listening() before they go
  // on. The answer is set before listen() so that the earliest later start can already receive it.
  // A test can pass its own uid function to decide which user a connection seems to come from.
  FirstInstance(const std::filesystem::path& folder, PeerUid uid = socket_peer_uid, std::string name = "instance",
                std::string answer = {}) {
    context_ = g_main_context_new();
    auto claimed = claim_instance(folder, InstanceMessage{{"torvane"}, "/"}, name);
    EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error().message);
    if (!claimed || !*claimed) return;
    listener_ = std::move(*claimed);
    listener_->set_answer(std::move(answer));
    listener_->listen(context_, [this](InstanceMessage m) { received_.push_back(std::move(m)); }, std::move(uid));
  }
  // The listener was given the context, so it goes first, while the context still exists.
  ~FirstInstance() {
    listener_.reset();
    g_main_context_unref(context_);
  }
  bool listening() const { return listener_ != nullptr; }

  // Runs the main context until a message arrives (or ten seconds pass).
  std::optional<InstanceMessage> next() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received_.empty() && std::chrono::steady_clock::now() < deadline) {
      // The blocking iteration below could sleep past the deadline when nothing arrives. This
      // timer wakes it after 50 ms so the loop checks the time again, and it is destroyed each
      // round because a message may have woken the loop first.
      GSource* tick = g_timeout_source_new(50);
      g_source_set_callback(tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(tick, context_);
      g_main_context_iteration(context_, TRUE);
      g_source_destroy(tick);
      g_source_unref(tick);
    }
    if (received_.empty()) return std::nullopt;
    InstanceMessage m = std::move(received_.front());
    received_.pop_front();
    return m;
  }

 private:
  GMainContext* context_ = nullptr;
  std::unique_ptr<InstanceListener> listener_;
  std::deque<InstanceMessage> received_;
};

TEST(SingleInstance, LaterStartHandsItsArgumentsToTheFirstAndEnds) {
  base::testing::TempFolder root;
  auto folder = root.path() / "instance";
  FirstInstance first(folder);
  ASSERT_TRUE(first.listening());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The claim made the folder itself, open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(run_program(peer(folder, {"a.dxf", "notes.txt", "job.torvane"}), root.path()), 0);
  auto got = first.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->argv, (std::vector<std::string>{TORVANE_INSTANCE_PEER, "a.dxf", "notes.txt", "job.torvane"}));
  EXPECT_EQ(got->cwd, root.path().string());
}

// File names are bytes: a name and a working folder that are not UTF-8 reach
// the first start exactly, so it opens the file that was meant.
TEST(SingleInstance, NamesThatAreNotUtf8ArriveByteForByte) {
  base::testing::TempFolder root;
  auto folder = root.path() / "instance";
  auto cwd = root.path() / "shop\xFE";
  std::filesystem::create_directory(cwd);
  FirstInstance first(folder);
  ASSERT_TRUE(first.listening());
  EXPECT_EQ(run_program(peer(folder, {"\xFFplate.dxf"}), cwd), 0);
  auto got = first.next();
  ASSERT_TRUE(got);
  // The bytes 0xFF and 0xFE never occur in UTF-8, so a text conversion on the way would alter or
  // refuse these names.
  EXPECT_EQ(got->argv.back(), "\xFFplate.dxf");
  EXPECT_EQ(got->cwd, cwd.string());
}

// A copy per data folder: a later start on the same folder, however its path
// is spelt, reaches that copy and takes back its answer; another folder's
// start becomes a copy of its own.
TEST(SingleInstance, LaterStartOnTheSameDataFolderGetsTheFirstsAnswer) {
  base::testing::TempFolder root;
  auto folder = root.path() / "instance";
  std::filesystem::create_directories(root.path() / "data" / "sub");
  const std::string name = instance_name_for(root.path() / "data");
  // "data/sub/../" leads back to "data", so both spellings have to give one name.
  EXPECT_EQ(instance_name_for(root.path() / "data" / "sub" / ".." / ""), name);
  EXPECT_NE(instance_name_for(root.path() / "other"), name);
  FirstInstance first(folder, socket_peer_uid, name, "http://127.0.0.1:4000/?launch=t");
  ASSERT_TRUE(first.listening());

  std::string answer;
  auto later = claim_instance(folder, InstanceMessage{{"torvane", "a.dxf"}, "/shop"}, name, &answer);
  ASSERT_TRUE(later);
  // A null listener without an error means the message was handed over. The answer is already
  // there, though next() has not run yet.
  EXPECT_FALSE(*later);
  EXPECT_EQ(answer, "http://127.0.0.1:4000/?launch=t");
  auto got = first.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->argv.back(), "a.dxf");

  // The socket folder is the same as before; the different name alone makes this start a first
  // instance.
  auto other = claim_instance(folder, InstanceMessage{{"torvane"}, "/"}, instance_name_for(root.path() / "other"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(*other);
}

TEST(SingleInstance, SocketOfADeadProgramIsTakenOver) {
  base::testing::TempFolder root;
  auto folder = root.path() / "instance";
  // The mode has to be private, since a claim refuses a folder that others may enter.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  {
    // A socket file left behind: bound, then closed without removing it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // This has to be the path that a claim under the default name "instance" uses, or the test
    // would pass without meeting the leftover file.
    std::string path = (folder / "instance.sock").string();
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  FirstInstance first(folder);
  ASSERT_TRUE(first.listening());
  EXPECT_EQ(run_program(peer(folder, {"b.svg"}), root.path()), 0);
  auto got = first.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->argv.back(), "b.svg");
}

TEST(SingleInstance, NoFirstInstanceMeansTheStartBecomesIt) {
  base::testing::TempFolder root;
  EXPECT_EQ(run_program(peer(root.path() / "instance", {}), root.path()), 3);
  // It left no socket that would turn the next start away.
  FirstInstance first(root.path() / "instance");
  EXPECT_TRUE(first.listening());
}

TEST(SingleInstance, PeerOfAnotherUserIsDroppedUnread) {
  base::testing::TempFolder root;
  auto folder = root.path() / "instance";
  int asked = 0;
  // The first connection is reported as coming from a different user, later ones with their real
  // uid.
  FirstInstance first(folder, [&asked](int fd) -> std::optional<uid_t> {
    return ++asked == 1 ? std::optional<uid_t>(::geteuid() + 1) : socket_peer_uid(fd);
  });
  ASSERT_TRUE(first.listening());
  // The dropped peer still exits 0, so a sender can't tell from its exit code that its message was
  // discarded.
  EXPECT_EQ(run_program(peer(folder, {"dropped.dxf"}), root.path()), 0);
  EXPECT_EQ(run_program(peer(folder, {"kept.dxf"}), root.path()), 0);
  auto got = first.next();
  ASSERT_TRUE(got);
  // Messages are queued in order, so "dropped.dxf" would come out first here had it been accepted.
  EXPECT_EQ(got->argv.back(), "kept.dxf");
}

TEST(SingleInstance, AnotherUserCannotReachThePrivateFolder) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to start a peer as another user";
  base::testing::TempFolder root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);  // only the instance folder is closed
  const std::vector<std::string> nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  auto as_nobody = nobody;
  as_nobody.push_back(TORVANE_INSTANCE_PEER);
  // Without arguments the peer answers 64, if that user may run it from here at all.
  if (run_program(as_nobody, root.path()) != 64) GTEST_SKIP() << "the other user cannot run the peer program here";
  // Back to the bare setpriv prefix, because peer() adds the program's path itself.
  as_nobody = nobody;
  auto folder = root.path() / "instance";
  FirstInstance first(folder);
  ASSERT_TRUE(first.listening());
  for (auto& a : peer(folder, {"other-user.dxf"})) as_nobody.push_back(a);
  // The other user can't enter the folder, so the claim fails with 2 rather than making that peer
  // a first instance.
  EXPECT_EQ(run_program(as_nobody, root.path()), 2);
  // The next message the first instance gets is the own user's.
  EXPECT_EQ(run_program(peer(folder, {"own.dxf"}), root.path()), 0);
  auto got = first.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->argv.back(), "own.dxf");
}

TEST(SingleInstance, RefusesAFolderOthersMayEnter) {
  base::testing::TempFolder root;
  auto folder = root.path() / "instance";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The umask can strip bits from mkdir's mode, for example 077 turns 0755 into 0700, so the mode
  // is set again explicitly.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto claimed = claim_instance(folder, InstanceMessage{{"torvane"}, "/"});
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().message.find("other users may enter it"), std::string::npos);
}

TEST(SingleInstance, FolderFollowsTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(instance_folder(), std::filesystem::path("/run/user/1000/com.marrowfield.torvane"));
  ::unsetenv("XDG_RUNTIME_DIR");
  // Without a runtime folder the name carries the user's id, so user 1000 gets a name ending in
  // "-1000" and users don't share one.
  EXPECT_EQ(instance_folder().filename().string(), "com.marrowfield.torvane-" + std::to_string(::geteuid()));
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace torvane::shell
