// The loopback HTTP server the page talks to: it serves the carried page,
// takes the page's calls (POST /invoke/<command>) to the one command handler,
// streams events (GET /events), keeps the page's storage (GET/PUT /storage)
// and answers the shell's own operations (POST /shell/<operation>).
// Bound to 127.0.0.1 on a port the system picks. Every local program and every
// web page the user opens can reach such a server, so nothing is served
// without the launch token, the exact Host and, where the rules ask, Origin.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "shell/call.hpp"
#include "shell/events.hpp"
#include "shell/page_policy.hpp"
#include "shell/page_storage.hpp"

namespace httplib {
class Server;
}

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

class PageServer {
 public:
  static constexpr std::size_t max_body = 64u << 20;  // 64 MiB
  static constexpr int workers = 64;  // every open stream and every invoke holds one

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

 private:
  explicit PageServer(PageServerOptions options);
  void install_routes();

  PageServerOptions options_;
  PagePolicy policy_;
  std::shared_ptr<EventLog> events_;
  PageStorage storage_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> open_streams_{0};
  std::mutex mutex_;  // guards handler_ and operations_
  CommandHandler handler_;
  std::map<std::string, ShellOperation, std::less<>> operations_;
};

}  // namespace torvane::shell
