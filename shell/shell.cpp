#include "shell/shell.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace torvane::shell {

namespace {

gboolean on_signal(gpointer data) {
  static_cast<Shell*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

Shell::Shell() = default;
Shell::~Shell() = default;

void Shell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void Shell::on_exit(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  on_exit_.push_back(std::move(callback));
}

void Shell::add_operation(std::string name, ShellOperation operation) {
  std::lock_guard lock(mutex_);
  if (server_) server_->add_operation(name, operation);
  operations_.emplace_back(std::move(name), std::move(operation));
}

expected<int, base::Error> Shell::run(const ShellOptions& options) {
  if (!options.headless)
    return unexpected(base::Error{"This build of the shell has no window yet; start it with --headless."});

  std::unique_ptr<InstanceListener> instance;
  if (options.on_second_instance) {
    auto claimed = claim_instance(instance_folder(), InstanceMessage{options.argv, working_folder()});
    if (!claimed) {
      // Without the guard the program still runs, as a separate copy.
      std::fprintf(stderr, "%s\n", claimed.error().message.c_str());
    } else if (!*claimed) {
      return 0;  // handed over to the running copy
    } else {
      instance = std::move(*claimed);
    }
  }

  auto started = PageServer::start(PageServerOptions{options.data_folder});
  if (!started) return unexpected(started.error());
  std::unique_ptr<PageServer> server = std::move(*started);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard lock(mutex_);
    server->set_command_handler(handler_);
    for (const auto& [name, op] : operations_) server->add_operation(name, op);
    if (options.headless) {
      server->add_operation("test/dialog-answers", [this](std::string_view body) -> expected<std::string, std::string> {
        nlohmann::json answers = nlohmann::json::parse(body, nullptr, false);
        if (!answers.is_array())
          return unexpected(nlohmann::json("The dialog answers must be a JSON array.").dump());
        std::lock_guard lock(mutex_);
        for (const auto& a : answers) dialog_answers_.push_back(a.dump());
        return std::string("null");
      });
    }
    server_ = server.get();
    loop_ = loop;
  }
  if (instance) instance->listen(nullptr, options.on_second_instance);
  guint sigint = g_unix_signal_add(SIGINT, on_signal, this);
  guint sigterm = g_unix_signal_add(SIGTERM, on_signal, this);

  if (options.headless) {
    std::fprintf(stdout, "%s\n", server->launch_address().c_str());
    std::fflush(stdout);
  }

  bool run_loop;
  {
    std::lock_guard lock(mutex_);
    run_loop = !quit_asked_;
  }
  if (run_loop) g_main_loop_run(loop);

  g_source_remove(sigint);
  g_source_remove(sigterm);
  instance.reset();
  {
    std::lock_guard lock(mutex_);
    server_ = nullptr;
    loop_ = nullptr;
  }
  server->stop();
  g_main_loop_unref(loop);

  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    callbacks = on_exit_;
  }
  for (auto& cb : callbacks) cb();
  return 0;
}

expected<void, base::Error> Shell::emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  if (!server_) return unexpected(base::Error{"The page is not running."});
  auto id = server_->emit(event, payload_json);
  if (!id) return unexpected(id.error());
  return {};
}

void Shell::focus_main_window() {
  // Headless: there is no window to raise.
}

void Shell::quit() {
  std::lock_guard lock(mutex_);
  quit_asked_ = true;
  if (!loop_) return;
  // Through the loop's own context: a quit that comes just before the loop
  // starts running still ends it.
  g_main_loop_ref(loop_);
  g_idle_add_full(G_PRIORITY_HIGH, quit_loop, loop_, reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

std::optional<std::string> Shell::take_dialog_answer() {
  std::lock_guard lock(mutex_);
  if (dialog_answers_.empty()) return std::nullopt;
  std::string answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

std::string Shell::launch_address() const {
  std::lock_guard lock(mutex_);
  return server_ ? server_->launch_address() : std::string();
}

}  // namespace torvane::shell
