// torvane-dev batch: runs many subcommand calls in one process, so that a
// check judging hundreds of cases does not pay the program's start-up (its
// size and shared libraries) once per case.
//   batch
// Standard input: one JSON request per line, {"args": [COMMAND, ARGS...],
// "stdin": text (optional, what the call reads as "-"; empty otherwise)}.
// Standard output: one line per request, written as soon as the call ends (a
// check may send the next request after reading the answer), {"code": exit
// code, "stdout": text, "stderr": text}, what the single call would give.
// Exit 0 when every request ran (whatever their codes), 2 for a request that
// can't be read or a call whose output is not UTF-8 text.
#include <stdio_ext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

using nlohmann::json;

bool batch_write(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string batch_read(int fd) {
  std::string out;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

void batch_flush() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// One call with standard input, output and error swapped for in-memory files
// and the streams' formatting put back afterwards, so that no call sees what
// an earlier one left behind.
struct BatchAnswer {
  int code = 0;
  std::string out, err;
};

BatchAnswer batch_run(const Command& command, Args args, const std::string& input) {
  const int in = ::memfd_create("batch-in", 0), out = ::memfd_create("batch-out", 0),
            err = ::memfd_create("batch-err", 0);
  batch_write(in, input);
  ::lseek(in, 0, SEEK_SET);
  batch_flush();
  const int saved_in = ::dup(0), saved_out = ::dup(1), saved_err = ::dup(2);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  __fpurge(stdin);
  std::clearerr(stdin);
  std::cin.clear();
  std::ios cout_format(nullptr), cerr_format(nullptr);
  cout_format.copyfmt(std::cout);
  cerr_format.copyfmt(std::cerr);

  BatchAnswer a;
  a.code = command.run(args);

  batch_flush();
  std::cout.copyfmt(cout_format);
  std::cerr.copyfmt(cerr_format);
  std::cout.clear();
  std::cerr.clear();
  std::cin.clear();
  __fpurge(stdin);
  std::clearerr(stdin);
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  for (int fd : {saved_in, saved_out, saved_err}) ::close(fd);
  a.out = batch_read(out);
  a.err = batch_read(err);
  for (int fd : {in, out, err}) ::close(fd);
  return a;
}

// Request lines read straight from a file descriptor: the calls get their
// own standard input, so the requests can't go through stdin's buffer.
class BatchRequests {
 public:
  explicit BatchRequests(int fd) : fd_(fd) {}
  bool next(std::string& line) {
    for (;;) {
      const std::size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line.assign(buf_, 0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      if (eof_) {
        if (buf_.empty()) return false;
        line = std::move(buf_);
        buf_.clear();
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0)
        eof_ = true;
      else
        buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
  bool eof_ = false;
};

int batch_command(Args args) {
  if (!args.empty()) {
    std::cerr << "usage: torvane-dev batch < REQUESTS\n";
    return 2;
  }
  const int requests_fd = ::dup(0);
  BatchRequests requests(requests_fd);
  std::size_t line_no = 0;
  std::string line;
  int status = 0;
  while (status == 0 && requests.next(line)) {
    ++line_no;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::vector<std::string> call;
    std::string input;
    try {
      const json request = json::parse(line);
      call = request.at("args").get<std::vector<std::string>>();
      if (request.contains("stdin")) input = request.at("stdin").get<std::string>();
    } catch (const json::exception& e) {
      std::cerr << "batch: request " << line_no << ": " << e.what() << "\n";
      status = 2;
      break;
    }
    const Command* command = call.empty() ? nullptr : find_command(call.front());
    if (command == nullptr || call.front() == "batch") {
      std::cerr << "batch: request " << line_no << ": no such command\n";
      status = 2;
      break;
    }
    const BatchAnswer a = batch_run(*command, Args(call).subspan(1), input);
    try {
      const std::string text = json{{"code", a.code}, {"stdout", a.out}, {"stderr", a.err}}.dump() + "\n";
      if (!batch_write(1, text)) status = 2;
    } catch (const json::exception& e) {
      std::cerr << "batch: request " << line_no << ": " << e.what() << "\n";
      status = 2;
    }
  }
  ::close(requests_fd);
  return status;
}

TORVANE_DEV_COMMAND("batch", "batch < REQUESTS (one JSON line per call: {\"args\": [...], \"stdin\": text})",
                    batch_command);

}  // namespace
}  // namespace torvane::dev
