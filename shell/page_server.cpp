#include "shell/page_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/assets.hpp"

namespace torvane::shell {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto keep_alive_every = 15s;  // a comment line on an idle stream finds closed pages
constexpr auto wait_slice = 250ms;      // how often a waiting call looks whether the server stops

bool is_json_object(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return false;
  return nlohmann::json::accept(text);
}

std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void refuse(httplib::Response& res) {
  res.status = 403;
  res.body.clear();
}

// A refusal before the body is read: the rest of the request is never
// read, so the connection ends with the answer.
void answer_status(httplib::Response& res, int status) {
  res.status = status;
  res.body.clear();
  res.set_header("Connection", "close");
}

// Why a request's body is not read, as a status, or 0. The library holds
// its limit only for a declared length, and only after skipping the
// declared bytes; a body in chunks it reads whole. The page sends every
// body with its length, so a body in chunks is refused before any of it is
// read (411), as is a declared length over the limit (413) or one that is
// no number (400).
int body_refusal(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return 411;
  if (!req.has_header("Content-Length")) return 0;
  if (req.get_header_value_count("Content-Length") > 1) return 400;
  const std::string text = req.get_header_value("Content-Length");
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec == std::errc::result_out_of_range) return 413;
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 400;
  return length > PageServer::max_body ? 413 : 0;
}

std::optional<std::uint64_t> parse_id(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void answer_call(httplib::Response& res, const CallAnswer& answer) {
  res.status = answer.status;
  res.set_header("X-Torvane-Last-Event", std::to_string(answer.last_event));
  res.set_content(answer.body, answer.status == 500 ? "text/plain; charset=utf-8" : "application/json");
}

}  // namespace

PageServer::PageServer(PageServerOptions options)
    : options_(std::move(options)),
      events_(std::make_shared<EventLog>()),
      storage_(options_.data_folder / "page-storage.json"),
      server_(std::make_unique<httplib::Server>()) {}

expected<std::unique_ptr<PageServer>, base::Error> PageServer::start(PageServerOptions options) {
  auto token = make_launch_token();
  if (!token) return unexpected(token.error());
  std::unique_ptr<PageServer> self(new PageServer(std::move(options)));
  self->policy_.token = std::move(*token);
  httplib::Server& svr = *self->server_;
  svr.new_task_queue = [] { return new httplib::ThreadPool(workers); };
  svr.set_payload_max_length(max_body);
  svr.set_default_headers({
      {"Content-Security-Policy", content_security_policy(self->options_.service_origin)},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  });
  int port = svr.bind_to_any_port("127.0.0.1");
  if (port <= 0) return unexpected(base::Error{"Couldn't open the page server on 127.0.0.1."});
  self->policy_.port = port;
  self->install_routes();
  PageServer* raw = self.get();
  try {
    self->thread_ = std::thread([raw] { raw->server_->listen_after_bind(); });
  } catch (const std::system_error&) {
    return unexpected(base::Error{"Couldn't start the page server's thread."});
  }
  // 0.11.4 has no wait_until_ready: look until it runs.
  auto deadline = Clock::now() + 10s;
  while (!svr.is_running()) {
    if (Clock::now() > deadline) {
      self->stop();
      return unexpected(base::Error{"The page server did not start."});
    }
    std::this_thread::sleep_for(1ms);
  }
  return self;
}

PageServer::~PageServer() { stop(); }

void PageServer::stop() {
  if (stopping_.exchange(true)) {
    if (thread_.joinable()) thread_.join();
    return;
  }
  events_->close();
  server_->stop();
  if (thread_.joinable()) thread_.join();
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

void PageServer::install_routes() {
  httplib::Server& svr = *server_;

  // Checked before routing, so before any body is read.
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    // Which of several Host or Origin headers counts is up to each reader;
    // none is chosen here.
    if (req.get_header_value_count("Host") > 1 || req.get_header_value_count("Origin") > 1)
      return answer_status(res, 400), R::Handled;
    if (req.get_header_value("Host") != policy_.host()) return refuse(res), R::Handled;
    const bool has_origin = req.has_header("Origin");
    if (has_origin && req.get_header_value("Origin") != policy_.origin()) return refuse(res), R::Handled;
    const bool reading = req.method == "GET" || req.method == "HEAD";
    if (req.path == "/" && req.has_param("launch")) {
      if (!reading || !policy_.is_token(req.get_param_value("launch"))) return refuse(res), R::Handled;
      res.status = 303;
      res.set_header("Location", "/");
      res.set_header("Set-Cookie", policy_.launch_cookie());
      return R::Handled;
    }
    const bool header_token = policy_.is_token(req.get_header_value("X-Torvane-Token"));
    if (!reading) {
      // A cookie rides along on any same-site request; a header and the
      // page's own Origin come only from the page's own code.
      if (!header_token || !has_origin) return refuse(res), R::Handled;
    } else if (!header_token) {
      const std::string cookies = req.get_header_value("Cookie");
      auto cookie = policy_.token_in_cookie(cookies);
      if (!cookie || !policy_.is_token(*cookie)) return refuse(res), R::Handled;
    }
    if (const int status = body_refusal(req); status != 0) return answer_status(res, status), R::Handled;
    return R::Unhandled;
  });

  svr.Post(R"(/invoke/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!is_json_object(req.body)) {
      answer_call(res, CallAnswer{400, json_string("The call's arguments must be a JSON object."), 0});
      return;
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
      if (!taken) state->finish(500, fmt::format("Command {} not found", name));
    }
    std::optional<CallAnswer> answer;
    while (!(answer = state->wait(Clock::now() + wait_slice)) && !stopping_) {
    }
    if (!answer) {
      res.status = 503;
      return;
    }
    answer_call(res, *answer);
  });

  svr.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t after = events_->last_id();
    // A page that opens a new stream after losing one names the last event it
    // had in the query (a page cannot set the header on a stream it opens);
    // the browser's own reconnects send the header, which is newer.
    std::optional<std::uint64_t> asked;
    if (req.has_header("Last-Event-ID"))
      asked = parse_id(req.get_header_value("Last-Event-ID"));
    else if (req.has_param("last-event-id"))
      asked = parse_id(req.get_param_value("last-event-id"));
    if (asked && *asked < after) after = *asked;
    res.set_header("Cache-Control", "no-cache");
    auto events = events_;
    res.set_chunked_content_provider(
        "text/event-stream", [events, after, opened = false](std::size_t, httplib::DataSink& sink) mutable {
          if (!opened) {
            opened = true;
            const std::string hello = "retry: 1000\n\n";
            return sink.write(hello.data(), hello.size());
          }
          auto batch = events->wait_after(after, Clock::now() + keep_alive_every);
          if (events->closed()) {
            sink.done();
            return true;
          }
          std::string text;
          for (const Event& e : batch) text += sse_text(e);
          if (batch.empty())
            text = ": keep-alive\n\n";
          else
            after = batch.back().id;
          return sink.write(text.data(), text.size());
        },
        // Released with the answer, however the stream ended.
        [this](bool) { --open_streams_; });
    ++open_streams_;
  });

  svr.Get("/storage", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(storage_.all_json(), "application/json");
  });

  svr.Put("/storage", [this](const httplib::Request& req, httplib::Response& res) {
    auto applied = storage_.apply(req.body);
    if (!applied) {
      if (applied.error().fault == StorageFault::BadForm) {
        res.status = 400;
        res.set_content(json_string(applied.error().message), "application/json");
      } else {
        res.status = 500;
        res.set_content(applied.error().message, "text/plain; charset=utf-8");
      }
      return;
    }
    res.set_content(storage_.all_json(), "application/json");
  });

  svr.Post(R"(/shell/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    ShellOperation operation;
    {
      std::lock_guard lock(mutex_);
      auto it = operations_.find(std::string_view(req.matches[1].str()));
      if (it != operations_.end()) operation = it->second;
    }
    if (!operation) {
      res.status = 404;
      return;
    }
    expected<std::string, std::string> answer = unexpected(std::string());
    try {
      answer = operation(req.body);
    } catch (...) {
      res.status = 500;
      res.set_content(fmt::format("Operation {} failed", req.matches[1].str()), "text/plain; charset=utf-8");
      return;
    }
    if (answer) {
      res.set_content(*answer, "application/json");
    } else {
      res.status = 400;
      res.set_content(answer.error(), "application/json");
    }
  });

  svr.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = find_asset(req.path);
    if (!asset) {
      res.status = 404;
      return;
    }
    res.set_header("Cache-Control", is_immutable_asset(asset->path) ? "max-age=31536000, immutable" : "no-cache");
    // A content provider with a known length is sent as it is: the library
    // compresses only whole bodies and chunked streams, and a loopback page
    // gains nothing from compression.
    if (asset->bytes.empty()) {
      res.set_content(std::string(), std::string(asset->mime));
      return;
    }
    const char* bytes = asset->bytes.data();
    res.set_content_provider(asset->bytes.size(), std::string(asset->mime),
                             [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(bytes + offset, length);
                             });
  });
}

}  // namespace torvane::shell
