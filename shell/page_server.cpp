#include "shell/page_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/assets.hpp"

namespace torvane::shell {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto keep_alive_every = 15s;  // a comment line on an idle stream keeps proxies and the page content
constexpr auto wait_slice = 250ms;      // how often a waiting call looks whether the server stops
constexpr auto refusal_write = 200ms;   // a refusal is a few hundred bytes into an empty socket
constexpr auto refusal_drain = 1s;      // what a refused client still sends is read and dropped this long
constexpr auto stream_write = 10s;      // a page that takes no event text for this long has gone

bool is_json_object(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return false;
  return nlohmann::json::accept(text);
}

std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::uint64_t> parse_id(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Why a request's body is not read, as a status, or 0. The page sends every
// body with its length, so a body in chunks is refused before any of it is
// read (411), as is a declared length over the limit (413) or one that is
// no number (400).
int body_refusal(const HttpRequest& req) {
  if (req.has_header("Transfer-Encoding")) return 411;
  if (!req.has_header("Content-Length")) return 0;
  if (req.header_count("Content-Length") > 1) return 400;
  const std::string text = req.header("Content-Length");
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec == std::errc::result_out_of_range) return 413;
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 400;
  return length > PageServer::max_body ? 413 : 0;
}

std::size_t body_length(const HttpRequest& req) {
  std::uint64_t length = 0;
  const std::string text = req.header("Content-Length");
  std::from_chars(text.data(), text.data() + text.size(), length);
  return static_cast<std::size_t>(length);
}

int poll_for(int fd, short events, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
  if (n < 0 && errno == EINTR) return -2;
  return n;
}

// Writes all of `data` to a non-blocking socket before the deadline.
bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = poll_for(fd, POLLOUT, deadline);
      if (ready == 0 || ready == -1) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads what is there now; false when the peer closed or failed.
bool read_available(int fd, std::string& into, std::size_t limit) {
  char buf[16384];
  while (true) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      if (into.size() > limit) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Whether the page at the other end of a stream has gone: it sends nothing
// after its request, so any end of the reading side means it closed.
bool peer_gone(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) return true;
  std::string dropped;
  return !read_available(fd, dropped, 4096);
}

void close_gracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

std::string chunk(std::string_view text) { return fmt::format("{:x}\r\n{}\r\n", text.size(), text); }

}  // namespace

struct PageServer::Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string type;  // Content-Type, when there is a body
  std::string body;
  std::string_view carried;  // a carried file's bytes, sent in place of body
  bool close = false;        // the connection ends with this answer

  static Answer status_only(int status, bool close = false) {
    Answer a;
    a.status = status;
    a.close = close;
    return a;
  }
  void set_content(std::string text, std::string content_type) {
    body = std::move(text);
    type = std::move(content_type);
  }
};

struct PageServer::Stream {
  std::atomic<bool> end{false};   // asked to end: a newer stream took its place
  std::atomic<bool> done{false};  // its thread has finished
  std::thread thread;
};

PageServer::PageServer(PageServerOptions options)
    : options_(std::move(options)),
      events_(std::make_shared<EventLog>()),
      storage_(options_.data_folder / "page-storage.json") {}

expected<std::unique_ptr<PageServer>, base::Error> PageServer::start(PageServerOptions options) {
  auto token = make_launch_token();
  if (!token) return unexpected(token.error());
  std::unique_ptr<PageServer> self(new PageServer(std::move(options)));
  self->policy_.token = std::move(*token);
  self->security_policy_ = content_security_policy(self->options_.service_origin);

  const base::Error no_server{"Couldn't open the page server on 127.0.0.1."};
  self->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (self->listen_fd_ < 0) return unexpected(no_server);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The kernel's own bound on waiting connections: a burst of the page's
  // fetches (and whatever else connects) is not turned away at the door.
  if (::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(self->listen_fd_, SOMAXCONN) != 0 ||
      ::getsockname(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    return unexpected(no_server);
  self->policy_.port = ntohs(addr.sin_port);
  self->wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (self->wake_fd_ < 0) return unexpected(no_server);

  PageServer* raw = self.get();
  try {
    self->thread_ = std::thread([raw] { raw->read_heads(); });
  } catch (const std::system_error&) {
    return unexpected(base::Error{"Couldn't start the page server's thread."});
  }
  for (int i = 0; i < workers; ++i) {
    try {
      self->workers_.emplace_back([raw] { raw->serve_requests(); });
    } catch (const std::system_error&) {
      break;  // fewer workers
    }
  }
  if (self->workers_.empty()) {
    self->stop();
    return unexpected(base::Error{"Couldn't start the page server's thread."});
  }
  return self;
}

PageServer::~PageServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void PageServer::wake() {
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

void PageServer::stop() {
  std::call_once(stopped_, [this] {
    stopping_ = true;
    events_->close();
    wake();
    queue_changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (auto& w : workers_)
      if (w.joinable()) w.join();
    std::deque<std::shared_ptr<Stream>> streams;
    {
      std::lock_guard lock(streams_mutex_);
      streams.swap(streams_);
    }
    for (auto& s : streams)
      if (s->thread.joinable()) s->thread.join();
    std::lock_guard lock(queue_mutex_);
    for (Accepted& a : queue_) ::close(a.fd);
    queue_.clear();
    for (auto& [fd, rest] : returned_) ::close(fd);
    returned_.clear();
  });
}

void PageServer::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void PageServer::add_operation(std::string name, ShellOperation operation) {
  std::lock_guard lock(mutex_);
  operations_[std::move(name)] = std::move(operation);
}

expected<std::uint64_t, base::Error> PageServer::emit(std::string_view event, std::string_view payload_json) {
  return events_->append(event, payload_json);
}

bool PageServer::send_answer(int fd, const Answer& answer, bool head_only, bool close,
                             Clock::time_point deadline) const {
  const std::string_view body = answer.carried.data() ? answer.carried : std::string_view(answer.body);
  std::string head = fmt::format(
      "HTTP/1.1 {}\r\nContent-Security-Policy: {}\r\nX-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: no-referrer\r\n",
      status_line(answer.status), security_policy_);
  for (const auto& [name, value] : answer.headers) head += fmt::format("{}: {}\r\n", name, value);
  if (!answer.type.empty()) head += fmt::format("Content-Type: {}\r\n", answer.type);
  head += fmt::format("Content-Length: {}\r\n", body.size());
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  if (head_only || body.empty()) return send_all(fd, head, deadline);
  if (body.size() <= (64u << 10)) return send_all(fd, head.append(body), deadline);
  return send_all(fd, head, deadline) && send_all(fd, body, deadline);
}

// The launch rules, checked on the head alone: nothing for a request that
// may go on, else the answer that ends it.
std::optional<PageServer::Answer> PageServer::admit(const HttpRequest& req) const {
  // Which of several Host or Origin headers counts is up to each reader;
  // none is chosen here.
  if (req.header_count("Host") > 1 || req.header_count("Origin") > 1) return Answer::status_only(400, true);
  if (req.header("Host") != policy_.host()) return Answer::status_only(403, true);
  const bool has_origin = req.has_header("Origin");
  if (has_origin && req.header("Origin") != policy_.origin()) return Answer::status_only(403, true);
  const bool reading = req.method == "GET" || req.method == "HEAD";
  if (req.path == "/" && req.has_param("launch")) {
    if (!reading || !policy_.is_token(req.param("launch"))) return Answer::status_only(403, true);
    Answer a = Answer::status_only(303, true);
    a.headers = {{"Location", "/"}, {"Set-Cookie", policy_.launch_cookie()}};
    return a;
  }
  const bool header_token = policy_.is_token(req.header("X-Torvane-Token"));
  if (!reading) {
    // A cookie rides along on any same-site request; a header and the
    // page's own Origin come only from the page's own code.
    if (!header_token || !has_origin) return Answer::status_only(403, true);
  } else if (!header_token) {
    const std::string cookies = req.header("Cookie");
    auto cookie = policy_.token_in_cookie(cookies);
    if (!cookie || !policy_.is_token(*cookie)) return Answer::status_only(403, true);
  }
  if (const int status = body_refusal(req); status != 0) return Answer::status_only(status, true);
  return std::nullopt;
}

void PageServer::give_back(int fd, std::string rest) {
  {
    std::lock_guard lock(queue_mutex_);
    if (!stopping_) {
      returned_.emplace_back(fd, std::move(rest));
      fd = -1;
    }
  }
  if (fd >= 0)
    ::close(fd);
  else
    wake();
}

void PageServer::read_heads() {
  struct Waiting {
    int fd;
    std::string bytes;
    Clock::time_point deadline;
    bool draining = false;  // answered and refused: what still comes is dropped
  };
  std::vector<Waiting> waiting;  // oldest first
  std::vector<pollfd> polled;

  // Answers a refused request and keeps its connection only to drop what the
  // client still sends, so no byte of it is read as another request.
  auto refuse = [&](Waiting& w, const Answer& answer) {
    send_answer(w.fd, answer, false, true, Clock::now() + refusal_write);
    ::shutdown(w.fd, SHUT_WR);
    w.draining = true;
    w.bytes.clear();
    w.deadline = Clock::now() + refusal_drain;
  };
  // Looks at a connection's bytes; false when the connection has left the
  // head reader (handed on).
  auto look = [&](Waiting& w) {
    if (w.draining) {
      w.bytes.clear();
      return true;
    }
    const std::size_t end = w.bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (w.bytes.size() > max_head) refuse(w, Answer::status_only(431, true));
      return true;
    }
    if (end > max_head) return refuse(w, Answer::status_only(431, true)), true;
    auto req = parse_request_head(std::string_view(w.bytes).substr(0, end));
    if (!req) return refuse(w, Answer::status_only(400, true)), true;
    if (auto answer = admit(*req)) return refuse(w, *answer), true;
    Accepted accepted{w.fd, std::move(*req), w.bytes.substr(end + 4)};
    if (accepted.request.method == "GET" && accepted.request.path == "/events") {
      open_stream(std::move(accepted));
    } else {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back(std::move(accepted));
      queue_changed_.notify_one();
    }
    return false;
  };

  while (!stopping_) {
    {
      std::lock_guard lock(queue_mutex_);
      for (auto& [fd, rest] : returned_) waiting.push_back(Waiting{fd, std::move(rest), Clock::now() + head_deadline});
      returned_.clear();
    }
    // A kept-alive connection may already hold its next request.
    for (std::size_t i = 0; i < waiting.size();) {
      if (!waiting[i].bytes.empty() && !waiting[i].draining && !look(waiting[i])) {
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
    }

    auto now = Clock::now();
    auto next = now + 1s;
    polled.assign({pollfd{listen_fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}});
    for (const Waiting& w : waiting) {
      polled.push_back(pollfd{w.fd, POLLIN, 0});
      next = std::min(next, w.deadline);
    }
    const auto wait_ms = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1);
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait_ms));
    if (ready < 0 && errno != EINTR) break;
    if (stopping_) break;
    if (polled[1].revents) {
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }

    now = Clock::now();
    std::vector<Waiting> kept;
    kept.reserve(waiting.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      bool open = true;
      if (polled[i + 2].revents) {
        open = read_available(w.fd, w.bytes, max_head + 1);
        if (open && !look(w)) continue;  // handed on
      }
      if (!open || now >= w.deadline) {
        ::close(w.fd);
        continue;
      }
      kept.push_back(std::move(w));
    }
    waiting.swap(kept);

    if (polled[0].revents) {
      while (true) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
            // Out of descriptors: the connection that has waited longest goes.
            ::close(waiting.front().fd);
            waiting.erase(waiting.begin());
            continue;
          }
          if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(10ms);
          break;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (waiting.size() >= waiting_heads) {
          ::close(waiting.front().fd);
          waiting.erase(waiting.begin());
        }
        waiting.push_back(Waiting{fd, {}, Clock::now() + head_deadline});
      }
    }
  }
  for (const Waiting& w : waiting) ::close(w.fd);
}

void PageServer::serve_requests() {
  while (true) {
    Accepted accepted;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      accepted = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      serve(std::move(accepted));
    } catch (...) {
      // serve closes its connection on every road; a failure here has
      // nothing left to answer.
    }
  }
}

void PageServer::serve(Accepted accepted) {
  const int fd = accepted.fd;
  HttpRequest& req = accepted.request;
  std::string& rest = accepted.rest;
  const auto deadline = Clock::now() + body_deadline;
  const std::size_t length = body_length(req);
  if (rest.size() < length && same_text(req.header("Expect"), "100-continue") &&
      !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n", deadline)) {
    ::close(fd);
    return;
  }
  while (rest.size() < length) {
    const int ready = poll_for(fd, POLLIN, deadline);
    if (ready == -2) continue;
    if (ready <= 0 || !read_available(fd, rest, length + max_head) || stopping_) {
      ::close(fd);
      return;
    }
  }
  req.body = rest.substr(0, length);
  rest.erase(0, length);

  const bool head_only = req.method == "HEAD";
  Answer answer;
  try {
    answer = route(req);
  } catch (...) {
    answer = Answer::status_only(500, true);
  }
  const bool keep = req.keeps_alive() && !answer.close && !stopping_;
  if (!send_answer(fd, answer, head_only, !keep, Clock::now() + body_deadline)) {
    ::close(fd);
    return;
  }
  if (keep)
    give_back(fd, std::move(rest));
  else
    close_gracefully(fd);
}

PageServer::Answer PageServer::route(const HttpRequest& req) {
  Answer res;
  const bool reading = req.method == "GET" || req.method == "HEAD";

  if (req.method == "POST" && req.path.starts_with("/invoke/") && req.path.size() > 8) {
    const std::string name = req.path.substr(8);
    auto answer_call = [&](const CallAnswer& answer) {
      res.status = answer.status;
      res.headers.emplace_back("X-Torvane-Last-Event", std::to_string(answer.last_event));
      const bool plain = answer.status == 500 || answer.status == 404;
      res.set_content(answer.body, plain ? "text/plain; charset=utf-8" : "application/json");
    };
    if (!is_json_object(req.body)) {
      answer_call(CallAnswer{400, json_string("The call's arguments must be a JSON object."), 0});
      return res;
    }
    auto state = std::make_shared<CallState>(events_);
    CommandHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    {
      // The server keeps a responder until the handler has decided, so that
      // a declined call is answered "not found", not "no answer".
      Responder responder(state, name);
      bool taken = false;
      try {
        taken = handler && handler(Call{name, req.body, responder, state});
      } catch (...) {
        state->finish(500, fmt::format("Command {} failed", name));
      }
      // An unknown name is no fault of the server: 404, with the same text.
      if (!taken) state->finish(404, fmt::format("Command {} not found", name));
    }
    std::optional<CallAnswer> answer;
    while (!(answer = state->wait(Clock::now() + wait_slice)) && !stopping_) {
    }
    if (!answer) return Answer::status_only(503, true);
    answer_call(*answer);
    return res;
  }

  if (reading && req.path == "/events") {
    // A HEAD of the stream: its headers, no stream.
    res.headers.emplace_back("Cache-Control", "no-cache");
    res.type = "text/event-stream";
    return res;
  }

  if (reading && req.path == "/storage") {
    res.headers.emplace_back("Cache-Control", "no-store");
    res.set_content(storage_.all_json(), "application/json");
    return res;
  }

  if (req.method == "PUT" && req.path == "/storage") {
    auto applied = storage_.apply(req.body);
    if (!applied) {
      if (applied.error().fault != StorageFault::WriteFailed) {
        res.status = 400;
        res.set_content(json_string(applied.error().message), "application/json");
      } else {
        res.status = 500;
        res.set_content(applied.error().message, "text/plain; charset=utf-8");
      }
      return res;
    }
    res.set_content(storage_.all_json(), "application/json");
    return res;
  }

  if (req.method == "POST" && req.path.starts_with("/shell/") && req.path.size() > 7) {
    const std::string name = req.path.substr(7);
    ShellOperation operation;
    {
      std::lock_guard lock(mutex_);
      auto it = operations_.find(std::string_view(name));
      if (it != operations_.end()) operation = it->second;
    }
    if (!operation) return Answer::status_only(404);
    expected<std::string, std::string> answer = unexpected(std::string());
    try {
      answer = operation(req.body);
    } catch (...) {
      res.status = 500;
      res.set_content(fmt::format("Operation {} failed", name), "text/plain; charset=utf-8");
      return res;
    }
    if (answer) {
      res.set_content(*answer, "application/json");
    } else {
      res.status = 400;
      res.set_content(answer.error(), "application/json");
    }
    return res;
  }

  if (reading) {
    const Asset* asset = find_asset(req.path);
    if (!asset) return Answer::status_only(404);
    res.headers.emplace_back("Cache-Control",
                             is_immutable_asset(asset->path) ? "max-age=31536000, immutable" : "no-cache");
    res.type = std::string(asset->mime);
    res.carried = asset->bytes.empty() ? std::string_view("", 0) : std::string_view(asset->bytes);
    return res;
  }
  return Answer::status_only(404);
}

void PageServer::open_stream(Accepted accepted) {
  std::lock_guard lock(streams_mutex_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
  std::size_t live = 0;
  for (const auto& s : streams_) live += s->end ? 0 : 1;
  for (auto& s : streams_) {
    if (live < static_cast<std::size_t>(streams)) break;
    if (!s->end.exchange(true)) --live;
  }
  auto stream = std::make_shared<Stream>();
  const int fd = accepted.fd;
  try {
    stream->thread = std::thread([this, stream, accepted = std::move(accepted)]() mutable {
      try {
        run_stream(stream, std::move(accepted));
      } catch (...) {
      }
      stream->done = true;
    });
  } catch (const std::system_error&) {
    send_answer(fd, Answer::status_only(503, true), false, true, Clock::now() + refusal_write);
    ::close(fd);
    return;
  }
  streams_.push_back(std::move(stream));
}

void PageServer::run_stream(const std::shared_ptr<Stream>& stream, Accepted accepted) {
  const int fd = accepted.fd;
  const HttpRequest& req = accepted.request;
  ++open_streams_;
  std::uint64_t after = events_->last_id();
  // A page that opens a new stream after losing one names the last event it
  // had in the query (a page cannot set the header on a stream it opens);
  // the browser's own reconnects send the header, which is newer.
  std::optional<std::uint64_t> asked;
  if (req.has_header("Last-Event-ID"))
    asked = parse_id(req.header("Last-Event-ID"));
  else if (req.has_param("last-event-id"))
    asked = parse_id(req.param("last-event-id"));
  if (asked && *asked < after) after = *asked;

  const std::string head = fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Security-Policy: {}\r\nX-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: no-referrer\r\nCache-Control: no-cache\r\nContent-Type: text/event-stream\r\n"
      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
      security_policy_);
  bool open = send_all(fd, head + chunk("retry: 1000\n\n"), Clock::now() + stream_write);
  auto last_write = Clock::now();
  while (open && !stream->end && !stopping_) {
    auto batch = events_->wait_after(after, Clock::now() + stream_look);
    if (events_->closed()) {
      send_all(fd, "0\r\n\r\n", Clock::now() + refusal_write);
      break;
    }
    if (peer_gone(fd)) break;
    std::string text;
    for (const Event& e : batch) text += sse_text(e);
    if (!batch.empty())
      after = batch.back().id;
    else if (Clock::now() - last_write >= keep_alive_every)
      text = ": keep-alive\n\n";
    if (text.empty()) continue;
    open = send_all(fd, chunk(text), Clock::now() + stream_write);
    last_write = Clock::now();
  }
  close_gracefully(fd);
  --open_streams_;
}

}  // namespace torvane::shell
