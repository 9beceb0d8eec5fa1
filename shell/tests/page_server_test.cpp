#include "shell/page_server.hpp"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/tests/temp_folder.hpp"

namespace torvane::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::unique_ptr<PageServer> start_server(const std::filesystem::path& data) {
  auto server = PageServer::start(PageServerOptions{data, ""});
  EXPECT_TRUE(server) << (server ? "" : server.error().message);
  return server ? std::move(*server) : nullptr;
}

// The page's own headers: token, exact Host (the client's default) and Origin.
httplib::Headers page_headers(const PageServer& s) {
  return {{"X-Torvane-Token", s.policy().token}, {"Origin", s.policy().origin()}};
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Follows GET /events on its own thread until the server stops.
class EventStream {
 public:
  explicit EventStream(const PageServer& s, std::string last_event_id = "", std::string path = "/events") {
    thread_ = std::thread([this, port = s.port(), token = s.policy().token, last_event_id, path] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_read_timeout(30, 0);
      httplib::Headers h{{"Cookie", fmt::format("torvane-{}={}", port, token)}};
      if (!last_event_id.empty()) h.emplace("Last-Event-ID", last_event_id);
      cli.Get(path, h, [this](const char* d, std::size_t n) {
        std::lock_guard lock(mutex_);
        text_.append(d, n);
        changed_.notify_all();
        return true;
      });
    });
  }
  ~EventStream() { thread_.join(); }  // the server's stop ends the stream

  // Waits until the stream's text satisfies `ready`.
  bool wait_for(const std::function<bool(const std::string&)>& ready) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return ready(text_); });
  }
  bool wait_open() {
    return wait_for([](const std::string& t) { return t.find("retry: 1000\n\n") != std::string::npos; });
  }
  bool wait_id(std::uint64_t id) {
    const std::string line = fmt::format("id: {}\n", id);
    return wait_for([&](const std::string& t) { return t.find(line) != std::string::npos; });
  }

  struct Seen {
    std::uint64_t id;
    std::string name;
    nlohmann::json data;
  };
  std::vector<Seen> events() {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    std::size_t pos = 0;
    while (true) {
      std::size_t end = text_.find("\n\n", pos);
      if (end == std::string::npos) break;
      std::string block = text_.substr(pos, end - pos);
      pos = end + 2;
      if (block.rfind("id: ", 0) != 0) continue;
      Seen e{};
      std::istringstream lines(block);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("id: ", 0) == 0) e.id = std::stoull(line.substr(4));
        if (line.rfind("event: ", 0) == 0) e.name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) e.data = nlohmann::json::parse(line.substr(6));
      }
      out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::thread thread_;
};

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = start_server(data.path());
    ASSERT_TRUE(server);
    server->set_command_handler([this](Call call) { return handle(std::move(call)); });
  }
  void TearDown() override {
    if (server) server->stop();
  }

  bool handle(Call call) {
    ++calls;
    if (call.name == "echo") {
      call.responder.resolve(call.args_text);
      return true;
    }
    if (call.name == "fail") {
      call.responder.reject(R"({"kind":"busy","message":"Arrange is already running."})");
      return true;
    }
    if (call.name == "silent") return true;  // took the call, never answers
    return false;
  }

  httplib::Client client() {
    httplib::Client cli("127.0.0.1", server->port());
    cli.set_read_timeout(10, 0);
    return cli;
  }

  base::testing::TempFolder data;
  std::unique_ptr<PageServer> server;
  std::atomic<int> calls{0};
};

TEST_F(PageServerTest, RefusesEveryRequestWithoutTheLaunchRules) {
  const PagePolicy& p = server->policy();
  const std::string cookie = fmt::format("torvane-{}={}", p.port, p.token);
  const std::string wrong(64, '0');
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", "GET", "/", {}, 403},
      {"wrong token in the cookie", "GET", "/", {{"Cookie", fmt::format("torvane-{}={}", p.port, wrong)}}, 403},
      {"wrong token in the header", "GET", "/", {{"X-Torvane-Token", wrong}}, 403},
      {"another launch's cookie", "GET", "/", {{"Cookie", fmt::format("torvane-{}={}", p.port + 1, p.token)}}, 403},
      {"wrong launch token", "GET", "/?launch=" + wrong, {}, 403},
      {"Host localhost", "GET", "/", {{"Cookie", cookie}, {"Host", fmt::format("localhost:{}", p.port)}}, 403},
      {"Host of a rebinding name", "GET", "/", {{"Cookie", cookie}, {"Host", "evil.example"}}, 403},
      {"Origin of another port", "GET", "/events", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:9"}}, 403},
      {"POST from another origin", "POST", "/invoke/echo",
       {{"X-Torvane-Token", p.token}, {"Origin", "http://127.0.0.1:9"}}, 403},
      {"POST without Origin", "POST", "/invoke/echo", {{"X-Torvane-Token", p.token}}, 403},
      {"POST with the cookie only", "POST", "/invoke/echo", {{"Cookie", cookie}, {"Origin", p.origin()}}, 403},
      {"PUT with the cookie only", "PUT", "/storage", {{"Cookie", cookie}, {"Origin", p.origin()}}, 403},
      {"preflight from another origin", "OPTIONS", "/invoke/echo",
       {{"Origin", "http://127.0.0.1:9"}, {"Access-Control-Request-Method", "POST"}}, 403},
      {"good cookie", "GET", "/", {{"Cookie", cookie}}, 200},
      {"good header", "GET", "/", {{"X-Torvane-Token", p.token}}, 200},
      {"good call", "POST", "/invoke/echo", page_headers(*server), 200},
      {"unknown path", "GET", "/nope", {{"Cookie", cookie}}, 404},
      {"unknown shell operation", "POST", "/shell/nope", page_headers(*server), 404},
  };
  auto cli = client();
  for (const auto& c : cases) {
    httplib::Result r = c.method == "GET"    ? cli.Get(c.path.c_str(), c.headers)
                        : c.method == "POST" ? cli.Post(c.path.c_str(), c.headers, "{}", "application/json")
                        : c.method == "PUT"  ? cli.Put(c.path.c_str(), c.headers, "{}", "application/json")
                                             : cli.Options(c.path.c_str(), c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_EQ(r->body, "") << c.what;
      EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin")) << c.what;
    }
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << c.what;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer") << c.what;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), content_security_policy("")) << c.what;
  }
  // Only the one good call reached the handler.
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(PageServerTest, LaunchAddressSetsTheSessionCookie) {
  auto cli = client();
  std::string path = server->launch_address().substr(server->launch_address().find("/?"));
  auto r = cli.Get(path.c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_EQ(r->get_header_value("Set-Cookie"), server->policy().launch_cookie());
}

TEST_F(PageServerTest, CallsReachTheHandlerAndAnswerItsWay) {
  auto cli = client();
  auto h = page_headers(*server);
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"/invoke/echo", R"({"pending_id":"x","accept":true})", 200, R"({"pending_id":"x","accept":true})"},
      {"/invoke/fail", "{}", 400, R"({"kind":"busy","message":"Arrange is already running."})"},
      {"/invoke/x", "{}", 404, "Command x not found"},
      {"/invoke/Echo", "{}", 404, "Command Echo not found"},
      {"/invoke/silent", "{}", 500, "Command silent gave no answer"},
      {"/invoke/echo", "[1]", 400, R"("The call's arguments must be a JSON object.")"},
      {"/invoke/echo", "{\"a\":", 400, R"("The call's arguments must be a JSON object.")"},
  };
  for (const auto& c : cases) {
    auto r = cli.Post(c.path.c_str(), h, c.body, "application/json");
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body, c.answer) << c.path;
    EXPECT_EQ(r->get_header_value("X-Torvane-Last-Event"), "0") << c.path;
  }
}

// Sends `head` on a plain socket and answers the status of the answer, or 0
// when none came. No body follows the head: a server that waited for the
// body, or read it, would not answer.
int raw_status(int port, const std::string& head) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    char buf[4096];
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  int status = 0;
  if (answer.starts_with("HTTP/1.1 ") && answer.size() >= 12) status = std::atoi(answer.substr(9, 3).c_str());
  return status;
}

// A plain connection to the server, or -1.
int connect_raw(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_text(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Whether the server has closed the connection: what it sent so far is read
// and dropped, then its end is seen.
bool closed_by_server(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
}

// Everything the server sends until it closes or `wait` passes.
std::string read_until_closed(int fd, std::chrono::milliseconds wait) {
  std::string text;
  const auto deadline = Clock::now() + wait;
  char buf[4096];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// How long one authorised call takes, or an hour when it failed.
Clock::duration call_time(const PageServer& server) {
  httplib::Client cli("127.0.0.1", server.port());
  cli.set_read_timeout(10, 0);
  const auto start = Clock::now();
  auto r = cli.Post("/invoke/echo", page_headers(server), "{}", "application/json");
  if (!r || r->status != 200) return std::chrono::hours(1);
  return Clock::now() - start;
}

// Connections that never show the token cannot hold the threads the page's
// calls need: not while they trickle a head one line a second, not while
// they send nothing. A head must be whole within its deadline, however
// often bytes arrive.
TEST_F(PageServerTest, SlowAndSilentConnectionsDoNotDelayCalls) {
  const int port = server->port();
  std::vector<int> slow, silent;
  for (int i = 0; i < 100; ++i) {
    const int a = connect_raw(port), b = connect_raw(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    slow.push_back(a);
    silent.push_back(b);
  }
  const std::string host = fmt::format("Host: {}\r\n", server->policy().host());
  for (int fd : slow) send_text(fd, "GET / HTTP/1.1\r\n" + host);
  std::vector<Clock::time_point> closed_at(slow.size(), Clock::time_point::max());
  const auto opened = Clock::now();
  std::thread trickle([&] {
    // One header line a second on each until the server closes it; bounded.
    auto open = [&] { return std::count(closed_at.begin(), closed_at.end(), Clock::time_point::max()) > 0; };
    while (open() && Clock::now() < opened + 9s) {
      for (std::size_t i = 0; i < slow.size(); ++i)
        if (closed_at[i] == Clock::time_point::max() && !send_text(slow[i], "X-Wait: 1\r\n"))
          closed_at[i] = Clock::now();
      std::this_thread::sleep_for(1s);
    }
  });
  std::this_thread::sleep_for(1500ms);
  // A call held up by the idle connections waits for their head deadline,
  // 3.5 s from here; a busy machine takes well under 2 s for one call.
  for (int i = 0; i < 5; ++i) EXPECT_LT(call_time(*server), 2s) << "call " << i;
  trickle.join();
  // Each trickling head was cut at its deadline, not kept alive by its bytes.
  for (std::size_t i = 0; i < slow.size(); ++i) {
    pollfd p{slow[i], POLLIN, 0};
    const bool ended = closed_at[i] != Clock::time_point::max() || (::poll(&p, 1, 0) == 1);
    EXPECT_TRUE(ended) << "connection " << i;
  }
  for (int fd : slow) ::close(fd);
  for (int fd : silent) ::close(fd);
  EXPECT_EQ(calls.load(), 5);
}

// Open streams have threads of their own; a page that reloads leaves its old
// stream behind, which is noticed at once.
TEST_F(PageServerTest, OpenStreamsDoNotDelayCallsAndFreeTheirSlotWhenThePageGoes) {
  const PagePolicy& p = server->policy();
  const std::string request = fmt::format("GET /events HTTP/1.1\r\nHost: {}\r\nCookie: torvane-{}={}\r\n\r\n",
                                          p.host(), p.port, p.token);
  std::vector<int> streams;
  for (int i = 0; i < 70; ++i) {
    const int fd = connect_raw(p.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, request));
    streams.push_back(fd);
  }
  // Beyond the bound the oldest streams end and their connections close; the
  // newest run on. A new stream's thread counts itself once it runs and an
  // ended one once it has noticed, so on a busy machine the count passes
  // through other values before it settles: it is watched until the server
  // has closed every connection beyond the bound. The limit, a third of the
  // keep-alive interval, still fails streams that end only at their next
  // keep-alive line.
  std::vector<bool> ended(streams.size(), false);
  const auto settled = [&] {
    for (std::size_t i = 0; i < streams.size(); ++i)
      if (!ended[i]) ended[i] = closed_by_server(streams[i]);
    return static_cast<std::size_t>(std::count(ended.begin(), ended.end(), true)) ==
               streams.size() - PageServer::streams &&
           server->open_streams() == PageServer::streams;
  };
  for (const auto deadline = Clock::now() + 5s; !settled() && Clock::now() < deadline;)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server->open_streams(), PageServer::streams);
  EXPECT_EQ(std::count(ended.begin(), ended.end(), true), static_cast<long>(streams.size()) - PageServer::streams);
  // A call held up by the streams would wait for one to end, which none does.
  for (int i = 0; i < 5; ++i) EXPECT_LT(call_time(*server), 2s) << "call " << i;

  // A page that goes is noticed at the stream's next look, long before its
  // next keep-alive line; the limit leaves a busy machine time to run them.
  for (int fd : streams) ::close(fd);
  const auto closed = Clock::now();
  while (server->open_streams() > 0 && Clock::now() < closed + 5s) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server->open_streams(), 0);
}

// A refused request ends its connection: its body, whatever it holds, is
// never read as a request of its own.
TEST_F(PageServerTest, ARefusedRequestsBodyIsNotReadAsAnotherRequest) {
  const PagePolicy& p = server->policy();
  const std::string inner = fmt::format(
      "POST /invoke/echo HTTP/1.1\r\nHost: {}\r\nX-Torvane-Token: {}\r\nOrigin: {}\r\nContent-Length: 2\r\n\r\n{{}}",
      p.host(), p.token, p.origin());
  struct Case {
    const char* what;
    std::string head;
  } cases[] = {
      {"no token", fmt::format("POST /invoke/echo HTTP/1.1\r\nHost: {}\r\nOrigin: {}\r\n", p.host(), p.origin())},
      {"wrong Host", fmt::format("POST /invoke/echo HTTP/1.1\r\nHost: evil.example\r\nX-Torvane-Token: {}\r\n"
                                 "Origin: {}\r\n",
                                 p.token, p.origin())},
  };
  for (const auto& c : cases) {
    const int fd = connect_raw(p.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, c.head + fmt::format("Content-Length: {}\r\n\r\n", inner.size()) + inner));
    const std::string answer = read_until_closed(fd, 3s);
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 ")) << c.what << ": " << answer;
    EXPECT_EQ(count_of(answer, "HTTP/1.1 "), 1u) << c.what;
  }
  EXPECT_EQ(calls.load(), 0);
}

// Heads the page's browser never sends are refused, not guessed at.
TEST_F(PageServerTest, MalformedHeadsAreRefused) {
  const PagePolicy& p = server->policy();
  const std::string good = fmt::format("Host: {}\r\nX-Torvane-Token: {}\r\n", p.host(), p.token);
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"a well-formed head", "GET / HTTP/1.1\r\n" + good, 200},
      {"an unknown version", "GET / HTTP/2.0\r\n" + good, 400},
      {"a folded header line", "GET / HTTP/1.1\r\n" + good + " folded\r\n", 400},
      {"a header without a colon", "GET / HTTP/1.1\r\n" + good + "Nothing\r\n", 400},
      {"a target that is no path", "GET http://evil.example/ HTTP/1.1\r\n" + good, 400},
      {"a head over the bound", "GET / HTTP/1.1\r\n" + good + "X-Long: " + std::string(PageServer::max_head, 'a') + "\r\n",
       431},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_status(server->port(), c.head + "\r\n"), c.status) << c.what;
}

// A body over the limit is refused from its headers alone, before the
// command or the storage sees any of it.
TEST_F(PageServerTest, BodyOverTheLimitIsRefused) {
  const PagePolicy& p = server->policy();
  const std::string page = fmt::format("Host: {}\r\nX-Torvane-Token: {}\r\nOrigin: {}\r\n", p.host(), p.token,
                                       p.origin());
  const std::string over = std::to_string(PageServer::max_body + 1);
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"declared length over the limit", "POST /invoke/echo HTTP/1.1\r\n" + page + "Content-Length: " + over, 413},
      {"declared length over the limit in storage", "PUT /storage HTTP/1.1\r\n" + page + "Content-Length: " + over,
       413},
      {"declared length too large for a number",
       "POST /invoke/echo HTTP/1.1\r\n" + page + "Content-Length: 99999999999999999999999", 413},
      {"declared length that is no number", "POST /invoke/echo HTTP/1.1\r\n" + page + "Content-Length: 12abc", 400},
      {"two declared lengths",
       "POST /invoke/echo HTTP/1.1\r\n" + page + "Content-Length: 2\r\nContent-Length: " + over, 400},
      {"body in chunks", "POST /invoke/echo HTTP/1.1\r\n" + page + "Transfer-Encoding: chunked", 411},
      {"body in chunks to storage", "PUT /storage HTTP/1.1\r\n" + page + "Transfer-Encoding: chunked", 411},
      {"body in chunks to a shell operation", "POST /shell/nope HTTP/1.1\r\n" + page + "Transfer-Encoding: chunked",
       411},
  };
  for (const auto& c : cases)
    EXPECT_EQ(raw_status(server->port(), c.head + "\r\nContent-Type: application/json\r\n\r\n"), c.status)
        << c.what;
  EXPECT_EQ(calls.load(), 0);
  auto all = client().Get("/storage", {{"X-Torvane-Token", p.token}});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->body, "{}");
}

// RFC 9110: which of several Host headers counts is not for the server to
// pick; such a request is refused before any route.
TEST_F(PageServerTest, RepeatedHostOrOriginIsRefused) {
  const PagePolicy& p = server->policy();
  const std::string token = fmt::format("X-Torvane-Token: {}\r\n", p.token);
  const std::string host = fmt::format("Host: {}\r\n", p.host());
  const std::string origin = fmt::format("Origin: {}\r\n", p.origin());
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"one Host", "GET / HTTP/1.1\r\n" + host + token, 200},
      {"two Host headers", "GET / HTTP/1.1\r\n" + host + host + token, 400},
      {"a second Host of another name", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + token, 400},
      {"two Origin headers", "POST /invoke/echo HTTP/1.1\r\n" + host + token + origin + origin, 400},
      {"one Origin", "POST /invoke/echo HTTP/1.1\r\n" + host + token + origin, 200},
  };
  for (const auto& c : cases) {
    const bool post = c.head.starts_with("POST");
    EXPECT_EQ(raw_status(server->port(), c.head + (post ? "Content-Length: 2\r\n\r\n{}" : "\r\n")), c.status)
        << c.what;
  }
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(PageServerTest, ServesEveryCarriedFileByteEqualWithItsType) {
  const std::map<std::string, std::string> mime = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
  };
  auto cli = client();
  // Decompression off: the bytes on the wire are the file's own.
  cli.set_decompress(false);
  httplib::Headers h{{"X-Torvane-Token", server->policy().token}, {"Accept-Encoding", "gzip, deflate, br"}};
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TORVANE_PAGE_ASSETS)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string path = "/" + std::filesystem::relative(entry.path(), TORVANE_PAGE_ASSETS).generic_string();
    auto r = cli.Get(path.c_str(), h);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->body, read_file(entry.path())) << path;
    EXPECT_FALSE(r->has_header("Content-Encoding")) << path;
    auto type = mime.find(entry.path().extension().string());
    if (type != mime.end())
      EXPECT_EQ(r->get_header_value("Content-Type"), type->second) << path;
    else
      EXPECT_FALSE(r->get_header_value("Content-Type").empty()) << path;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), content_security_policy("")) << path;
    EXPECT_EQ(r->get_header_value("Cache-Control"),
              path.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-cache")
        << path;
  }
  EXPECT_GE(files, 3);
  auto root = cli.Get("/", h);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->body, read_file(std::filesystem::path(TORVANE_PAGE_ASSETS) / "index.html"));
}

TEST_F(PageServerTest, TwentyConcurrentCallsAnswerWhileAStreamIsOpen) {
  // Each call waits until all twenty are inside the handler at once.
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  server->set_command_handler([&](Call call) {
    std::unique_lock lock(m);
    ++inside;
    cv.notify_all();
    bool all = cv.wait_for(lock, 10s, [&] { return inside >= 20; });
    call.responder.resolve(all ? "true" : "false");
    return true;
  });
  EventStream stream(*server);
  ASSERT_TRUE(stream.wait_open());
  std::vector<std::thread> callers;
  std::atomic<int> together{0};
  for (int i = 0; i < 20; ++i) {
    callers.emplace_back([&] {
      auto cli = client();
      auto r = cli.Post("/invoke/wait", page_headers(*server), "{}", "application/json");
      if (r && r->status == 200 && r->body == "true") ++together;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(together.load(), 20);
  server->stop();
}

TEST_F(PageServerTest, ChannelMessagesReachTheStreamBeforeTheAnswerPointsPastThem) {
  server->set_command_handler([](Call call) {
    std::thread([call = std::move(call)] {
      auto channel = call.channel(7);
      for (int i = 1; i <= 50; ++i) (void)channel.send(fmt::format("{{\"placed\":{}}}", i));
      call.responder.resolve("{\"done\":true}");
    }).detach();
    return true;
  });
  EventStream stream(*server);
  ASSERT_TRUE(stream.wait_open());
  ASSERT_TRUE(server->emit("open-files", "null"));
  auto cli = client();
  auto r = cli.Post("/invoke/arrange", page_headers(*server), R"({"on_progress":7})", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  std::uint64_t last = std::stoull(r->get_header_value("X-Torvane-Last-Event"));
  ASSERT_TRUE(stream.wait_id(last));
  auto events = stream.events();
  ASSERT_EQ(events.size(), 51u);
  EXPECT_EQ(events[0].name, "open-files");
  for (int i = 1; i <= 50; ++i) {
    EXPECT_EQ(events[i].name, "channel");
    EXPECT_EQ(events[i].data, nlohmann::json({{"channel", 7}, {"message", {{"placed", i}}}}));
    EXPECT_GT(events[i].id, events[i - 1].id);
  }
  EXPECT_EQ(events.back().id, last);
  server->stop();
}

TEST_F(PageServerTest, ReconnectWithLastEventIdReplaysWhatWasMissed) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(server->emit("drag-over", fmt::format("{{\"n\":{}}}", i)));
  // The browser's reconnect (the header), a new stream after a lost one (the
  // query), and both, where the header wins.
  struct Form {
    std::string header, path;
  };
  std::vector<std::unique_ptr<EventStream>> streams;
  for (const Form& f : {Form{"2", "/events"}, Form{"", "/events?last-event-id=2"}, Form{"2", "/events?last-event-id=0"}}) {
    auto& stream = *streams.emplace_back(std::make_unique<EventStream>(*server, f.header, f.path));
    ASSERT_TRUE(stream.wait_id(5)) << f.path;
    auto events = stream.events();
    ASSERT_EQ(events.size(), 3u) << f.path;
    EXPECT_EQ(events[0].id, 3u);
    EXPECT_EQ(events[0].data, nlohmann::json({{"n", 2}}));
  }
  server->stop();
}

TEST_F(PageServerTest, StorageLastsAcrossLaunches) {
  auto cli = client();
  auto h = page_headers(*server);
  auto put = cli.Put("/storage", h, R"({"torvane.arrange":"x","torvane.theme":"dark"})", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200);
  auto removed = cli.Put("/storage", h, R"({"torvane.theme":null})", "application/json");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200);
  for (const char* bad : {R"(["x"])", R"({"k":1})", "not json"}) {
    auto r = cli.Put("/storage", h, bad, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
  // It holds the page's settings and token-bound values: the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat((data.path() / "page-storage.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int first_port = server->port();
  server->stop();

  auto again = start_server(data.path());
  ASSERT_TRUE(again);
  EXPECT_NE(again->port(), first_port);
  httplib::Client cli2("127.0.0.1", again->port());
  auto got = cli2.Get("/storage", {{"X-Torvane-Token", again->policy().token}});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(nlohmann::json::parse(got->body), nlohmann::json({{"torvane.arrange", "x"}}));
}

// The page's storage over what is no file it may replace answers the
// writers' own sentences as the page's fault to show, not as a server fault;
// a pipe under its temporary name is removed, never waited on.
TEST_F(PageServerTest, StorageOverWhatIsNoWritableFileSaysWhatItIs) {
  auto cli = client();
  auto h = page_headers(*server);
  const std::filesystem::path file = data.path() / "page-storage.json";
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string sentence;
  } cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "page-storage.json isn't a file."},
      {"a folder", [&] { std::filesystem::create_directory(file); }, "page-storage.json isn't a file."},
      {"a read-only file",
       [&] {
         std::ofstream(file) << "{}";
         ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
       },
       "page-storage.json is read-only. Save it under another name, or make it writable first."},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(file);
    c.make();
    auto put = cli.Put("/storage", h, R"({"torvane.theme":"dark"})", "application/json");
    ASSERT_TRUE(put) << c.what;
    EXPECT_EQ(put->status, 400) << c.what;
    EXPECT_EQ(put->body, nlohmann::json(c.sentence).dump()) << c.what;
  }
  std::filesystem::remove_all(file);
  std::filesystem::path temp = file;
  temp += ".tmp";
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
  auto put = cli.Put("/storage", h, R"({"torvane.theme":"dark"})", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200) << put->body;
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
}

TEST_F(PageServerTest, ShellOperationsAnswerTheirOwnWay) {
  server->add_operation("title", [](std::string_view body) -> expected<std::string, std::string> {
    if (body == "{}") return unexpected(std::string(R"("no title")"));
    return std::string("null");
  });
  auto cli = client();
  auto ok = cli.Post("/shell/title", page_headers(*server), R"({"title":"Torvane"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "null");
  auto bad = cli.Post("/shell/title", page_headers(*server), "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, R"("no title")");
}

TEST_F(PageServerTest, StopEndsACallStillWaitingForItsAnswer) {
  std::promise<Call> taken;
  server->set_command_handler([&](Call call) {
    taken.set_value(call);
    return true;
  });
  std::thread caller([&] {
    auto cli = client();
    auto r = cli.Post("/invoke/long", page_headers(*server), "{}", "application/json");
    EXPECT_TRUE(!r || r->status == 503);
  });
  Call held = taken.get_future().get();  // answered never: the app still holds it
  server->stop();
  caller.join();
}

}  // namespace
}  // namespace torvane::shell
