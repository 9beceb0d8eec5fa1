// The loopback HTTP server the page talks to: it serves the carried page,
// takes the page's calls (POST /invoke/<command>) to the one command handler,
// streams events (GET /events), keeps the page's storage (GET/PUT /storage)
// and answers the shell's own operations (POST /shell/<operation>).
// Bound to 127.0.0.1 on a port the system picks. Every local program and every
// web page the user opens can reach such a server, so nothing is served
// without the launch token, the exact Host and, where the rules ask, Origin.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "shell/call.hpp"
#include "shell/events.hpp"
#include "shell/http_wire.hpp"
#include "shell/page_policy.hpp"
#include "shell/page_storage.hpp"

namespace torvane::shell {

// One of the shell's own facilities that the page may call: takes the JSON
// body, answers JSON text (200) or a JSON failure value (400).
using ShellOperation = std::function<expected<std::string, std::string>(std::string_view body)>;

struct PageServerOptions {
  // Where page-storage.json lives.
  std::filesystem::path data_folder;
  // The hosted service's project origin in the content-security policy.
  std::string service_origin = std::string(configured_service_origin());
};

// How the server's threads are spent. Any local user can open connections
// to the port, so nothing a connection without the launch token sends may
// hold a thread that the page's calls need:
// - One thread reads every request head on an event loop, with a total
//   deadline per head (`head_deadline`, not per read), a size bound, and at
//   most `waiting_heads` connections waiting at once (a new one ends the
//   oldest). The token, Host and Origin are checked there; a refused request
//   is answered and its connection closed without reading another byte of it
//   as a request.
// - Only authorised requests reach the `workers`, which read the body, run
//   the route and wait for a call's answer; an invoke holds one until its
//   command answers, so there are as many as the page has calls in flight.
// - Each event stream has a thread of its own, at most `streams` of them (a
//   new stream ends the oldest, which a reloaded page leaves behind); a stream
//   looks at its socket every `stream_look` and ends as soon as the page has
//   gone, not at the next keep-alive line.
class PageServer {
 public:
  static constexpr std::size_t max_body = 64u << 20;  // 64 MiB
  static constexpr std::size_t max_head = 64u << 10;  // request line and headers
  static constexpr int workers = 64;
  static constexpr int streams = 32;
  static constexpr std::size_t waiting_heads = 512;
  static constexpr std::chrono::milliseconds head_deadline{5000};   // also the idle keep-alive time
  static constexpr std::chrono::milliseconds body_deadline{60000};  // an authorised body, whole
  static constexpr std::chrono::milliseconds stream_look{100};

  // Binds, starts serving and returns once the server accepts requests.
  static expected<std::unique_ptr<PageServer>, base::Error> start(PageServerOptions options);
  ~PageServer();  // stops
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int port() const { return policy_.port; }
  const PagePolicy& policy() const { return policy_; }
  std::string launch_address() const { return policy_.launch_address(); }

  // The one command handler; calls before one is set answer "not found".
  void set_command_handler(CommandHandler handler);
  // Adds (or replaces) the shell operation answering POST /shell/<name>.
  void add_operation(std::string name, ShellOperation operation);
  // Sends a named event with a JSON payload to every open page; its id.
  expected<std::uint64_t, base::Error> emit(std::string_view event, std::string_view payload_json);

  // How many pages have their event stream open now.
  int open_streams() const { return open_streams_.load(); }

  // Ends every stream and waiting call and stops serving. Idempotent.
  void stop();

  // An authorised request's connection, as the head reader hands it on.
  struct Accepted {
    int fd = -1;
    HttpRequest request;
    std::string rest;  // bytes read past the head
  };
  struct Answer;
  struct Stream;

 private:
  explicit PageServer(PageServerOptions options);
  void read_heads();
  void serve_requests();
  void serve(Accepted accepted);
  Answer route(const HttpRequest& req);
  std::optional<Answer> admit(const HttpRequest& req) const;
  bool send_answer(int fd, const Answer& answer, bool head_only, bool close, std::chrono::steady_clock::time_point deadline) const;
  void open_stream(Accepted accepted);
  void run_stream(const std::shared_ptr<Stream>& stream, Accepted accepted);
  void give_back(int fd, std::string rest);
  void wake();

  PageServerOptions options_;
  PagePolicy policy_;
  std::string security_policy_;
  std::shared_ptr<EventLog> events_;
  PageStorage storage_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};
  std::once_flag stopped_;
  std::atomic<int> open_streams_{0};
  std::mutex mutex_;  // guards handler_ and operations_
  CommandHandler handler_;
  std::map<std::string, ShellOperation, std::less<>> operations_;

  std::mutex queue_mutex_;  // guards queue_ and returned_
  std::condition_variable queue_changed_;
  std::deque<Accepted> queue_;
  std::vector<std::pair<int, std::string>> returned_;  // kept-alive connections back to the head reader

  std::mutex streams_mutex_;
  std::deque<std::shared_ptr<Stream>> streams_;
};

}  // namespace torvane::shell
