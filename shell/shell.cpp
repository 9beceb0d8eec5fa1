/*
 * Runs the program from launch to exit: it hands over to a running copy or starts the page server,
 * registers the shell's operations, opens a window unless headless, and stays in the GLib main
 * loop until quit. Window and dialog operations arrive on server threads and are carried to that
 * loop through MainThread, where window_ is used without a lock. mutex_ guards what other threads
 * reach, such as server_, loop_ and main_. Shutdown closes MainThread, then the window, clears the
 * shared pointers, stops the server and last runs the exit callbacks.
 */
#include "shell/shell.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/dialogs.hpp"
#include "shell/folder_listing.hpp"
#include "shell/window.hpp"

namespace torvane::shell {

namespace {

constexpr const char* application_id = "com.marrowfield.torvane";

// GLib calls this from the main loop, not in signal context, so quit may lock a mutex. The source
// is kept because run removes it by its id.
gboolean on_signal(gpointer data) {
  static_cast<Shell*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

// Removing the source also releases the loop reference that quit took for it.
gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Failure values must be JSON themselves, so the text is quoted and escaped as a JSON string.
std::string failure(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// The member `key` of a JSON object body, or a failure value.
expected<nlohmann::json, std::string> member(std::string_view body, const char* key) {
  // A member that is present but null passes, which lets read_theme tell {"theme":null} from a
  // missing theme.
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object() || !value.contains(key))
    return unexpected(failure(fmt::format("The request must be a JSON object with \"{}\".", key)));
  return value[key];
}

expected<std::optional<Theme>, std::string> read_theme(std::string_view body) {
  auto theme = member(body, "theme");
  if (!theme) return unexpected(theme.error());
  // Null succeeds with an empty optional, meaning no theme is chosen; it is not a failure.
  if (theme->is_null()) return std::optional<Theme>();
  if (*theme == "light") return std::optional<Theme>(Theme::light);
  if (*theme == "dark") return std::optional<Theme>(Theme::dark);
  return unexpected(failure("\"theme\" must be \"light\", \"dark\" or null."));
}

expected<std::string, std::string> read_title(std::string_view body) {
  auto title = member(body, "title");
  if (!title) return unexpected(title.error());
  if (!title->is_string()) return unexpected(failure("\"title\" must be a text."));
  return title->get<std::string>();
}

}  // namespace

Shell::Shell() = default;
Shell::~Shell() = default;

// The handler is only stored here. The server gets it once, in run, after options.setup, so setup
// may still set it.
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
  // The server gets copies, because the originals are moved into the list. Before run has
  // published server_, the list alone keeps the operation until run registers it.
  if (server_) server_->add_operation(name, operation);
  operations_.emplace_back(std::move(name), std::move(operation));
}

void Shell::add_headless_operations(PageServer& server) {
  server.add_operation("test/dialog-answers", [this](std::string_view body) -> expected<std::string, std::string> {
    nlohmann::json answers = nlohmann::json::parse(body, nullptr, false);
    if (!answers.is_array()) return unexpected(failure("The dialog answers must be a JSON array."));
    std::lock_guard lock(mutex_);
    // Each element is queued as its own JSON text: [null,{"a":1}] answers the next dialog with
    // null and the one after with {"a":1}.
    for (const auto& a : answers) dialog_answers_.push_back(a.dump());
    return std::string("null");
  });
  // Dialogs answer what a test queued, else the page shows the dialog itself
  // (over the folder listing below) and answers its own call.
  auto queued_or_in_page = [this](auto read) -> ShellOperation {
    return [this, read](std::string_view body) -> expected<std::string, std::string> {
      // The request is read only to check its form, so a malformed one fails without using up a
      // queued answer.
      if (auto request = read(body); !request) return unexpected(request.error());
      return take_dialog_answer().value_or(R"({"page_dialog":true})");
    };
  };
  server.add_operation("dialog/open", queued_or_in_page(read_open_request));
  server.add_operation("dialog/save", queued_or_in_page(read_save_request));
  server.add_operation("dialog/message", queued_or_in_page(read_message_request));
  server.add_operation("dialog/folder", folder_listing_operation);
  // There is no window to change.
  for (const char* name : {"window/title", "window/theme", "window/close"})
    server.add_operation(name, [](std::string_view) -> expected<std::string, std::string> {
      return std::string("null");
    });
  // No window to print from: as with the dialogs, the page does it itself
  // (its own window.print(), in the browser that shows it).
  server.add_operation("window/print", [](std::string_view) -> expected<std::string, std::string> {
    return std::string(R"({"page_print":true})");
  });
}

void Shell::add_window_operations(PageServer& server, const std::shared_ptr<MainThread>& main) {
  // Every task runs on the main loop, where window_ lives.
  server.add_operation("window/title", [this, main](std::string_view body) -> expected<std::string, std::string> {
    auto title = read_title(body);
    if (!title) return unexpected(title.error());
    return main->call([this, title = *title](MainReply reply) {
      // Operations are registered before the window opens, so window_ can still be null; the call
      // then changes nothing and still answers.
      if (window_) window_->set_title(title);
      reply(std::string("null"));
    });
  });
  server.add_operation("window/theme", [this, main](std::string_view body) -> expected<std::string, std::string> {
    auto theme = read_theme(body);
    if (!theme) return unexpected(theme.error());
    return main->call([this, theme = *theme](MainReply reply) {
      if (window_) window_->set_theme(theme);
      reply(std::string("null"));
    });
  });
  server.add_operation("window/close", [this, main](std::string_view) -> expected<std::string, std::string> {
    return main->call([this](MainReply reply) {
      // Answered first: closing ends the loop, and with it the server.
      reply(std::string("null"));
      if (window_) window_->close();
    });
  });
  // The print dialog from the shell's side: the web view holds back a page's
  // window.print() for as long as the page's event stream is open.
  server.add_operation("window/print", [this, main](std::string_view) -> expected<std::string, std::string> {
    return main->call([this](MainReply reply) {
      reply(std::string("null"));  // the end comes as "print-finished"
      if (window_) window_->print();
    });
  });
  // Looked up inside each task on the main loop, not at registration, when no window exists yet.
  auto parent = [this] { return window_ ? window_->gtk_window() : nullptr; };
  server.add_operation("dialog/open", [main, parent](std::string_view body) -> expected<std::string, std::string> {
    auto request = read_open_request(body);
    if (!request) return unexpected(request.error());
    return main->call([parent, request = *request](MainReply reply) {
      // The reply goes into the dialog's callback, so the waiting call is answered with the user's
      // choice, whenever the dialog delivers it.
      show_open_dialog(parent(), request, [reply](std::string answer) { reply(std::move(answer)); });
    });
  });
  server.add_operation("dialog/save", [main, parent](std::string_view body) -> expected<std::string, std::string> {
    auto request = read_save_request(body);
    if (!request) return unexpected(request.error());
    return main->call([parent, request = *request](MainReply reply) {
      show_save_dialog(parent(), request, [reply](std::string answer) { reply(std::move(answer)); });
    });
  });
  server.add_operation("dialog/message",
                       [main, parent](std::string_view body) -> expected<std::string, std::string> {
                         auto request = read_message_request(body);
                         if (!request) return unexpected(request.error());
                         return main->call([parent, request = *request](MainReply reply) {
                           show_message_dialog(parent(), request,
                                               [reply](std::string answer) { reply(std::move(answer)); });
                         });
                       });
}

expected<int, base::Error> Shell::run(const ShellOptions& options) {
  // Headless runs never touch GTK here and so need no display.
  if (!options.headless && !gtk_init_check(nullptr, nullptr))
    return unexpected(base::Error{"Couldn't open the display for the window."});

  std::unique_ptr<InstanceListener> instance;
  if (options.on_second_instance) {
    std::string answer;
    // Claimed before the server starts, so a launch that is handed over leaves without binding a
    // port or running setup. The result is an error, an empty pointer for a handover, or the
    // listener that this copy keeps.
    auto claimed = claim_instance(instance_folder(), InstanceMessage{options.argv, working_folder()},
                                  options.instance_name, &answer);
    if (!claimed) {
      // Without the guard the program still runs, as a separate copy.
      std::fprintf(stderr, "%s\n", claimed.error().message.c_str());
    } else if (!*claimed) {
      // Handed over to the running copy; a headless one said where its page is.
      if (!answer.empty()) {
        std::fprintf(stdout, "%s\n", answer.c_str());
        std::fflush(stdout);
      }
      return 0;
    } else {
      instance = std::move(*claimed);
    }
  }

  auto started = PageServer::start(PageServerOptions{options.data_folder});
  if (!started) return unexpected(started.error());
  std::unique_ptr<PageServer> server = std::move(*started);

  // The server already runs, but server_ is still null, so an emit from within setup fails.
  // Handlers and operations that setup adds are handed over below.
  if (options.setup) {
    auto ready = options.setup();
    if (!ready) {
      server->stop();
      return unexpected(ready.error());
    }
  }

  std::shared_ptr<MainThread> main;
  GtkApplication* app = nullptr;
  if (!options.headless) {
    main = std::make_shared<MainThread>();
    // Non-unique: the shell's own socket keeps one copy per user, and no
    // session bus is needed.
    app = gtk_application_new(application_id, G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
      std::string message = error ? error->message : "unknown failure";
      g_clear_error(&error);
      g_object_unref(app);
      return unexpected(base::Error{fmt::format("Couldn't start the window's application: {}", message)});
    }
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    // One lock spans the copying of operations_ and the publishing of server_. An add_operation
    // from another thread therefore lands either in the list before it is copied or directly in
    // the server, and none is lost.
    std::lock_guard lock(mutex_);
    server->set_command_handler(handler_);
    if (options.headless)
      add_headless_operations(*server);
    else
      add_window_operations(*server, main);
    // Registered after the built-in ones, so an added operation with the same name replaces the
    // built-in.
    for (const auto& [name, op] : operations_) server->add_operation(name, op);
    server_ = server.get();
    loop_ = loop;
    main_ = main;
  }

  if (!options.headless) {
    // A plain pointer is enough for the hooks, since the window is destroyed before the server on
    // the way out.
    PageServer* raw = server.get();
    WindowHooks hooks{
        [raw](std::string_view event, std::string_view payload) { (void)raw->emit(event, payload); },
        [raw] { return raw->open_streams() > 0; },
        [this] { quit(); },
    };
    auto window = Window::open(app, WindowOptions{server->launch_address(), server->policy().origin(),
                                                  options.data_folder, options.icons},
                               std::move(hooks));
    if (!window) {
      {
        std::lock_guard lock(mutex_);
        server_ = nullptr;
        loop_ = nullptr;
        main_.reset();
      }
      main->close();
      server->stop();
      g_main_loop_unref(loop);
      g_object_unref(app);
      return unexpected(window.error());
    }
    window_ = std::move(*window);
  }

  if (instance) {
    // Set before listening starts, so that the first later launch already gets the address to
    // print.
    if (options.headless) instance->set_answer(server->launch_address());
    instance->listen(nullptr, options.on_second_instance);
  }
  guint sigint = g_unix_signal_add(SIGINT, on_signal, this);
  guint sigterm = g_unix_signal_add(SIGTERM, on_signal, this);

  if (options.headless) {
    // Printed once the handler and operations are in place, so whoever reads the address can call
    // at once. The flush matters when stdout is a pipe, which is buffered in blocks.
    std::fprintf(stdout, "%s\n", server->launch_address().c_str());
    std::fflush(stdout);
  }

  bool run_loop;
  {
    std::lock_guard lock(mutex_);
    // Catches a quit that came before loop_ was set, for example during setup: it left only this
    // flag and nothing to end the loop.
    run_loop = !quit_asked_;
  }
  if (run_loop) g_main_loop_run(loop);

  g_source_remove(sigint);
  g_source_remove(sigterm);
  instance.reset();
  // Calls waiting for the main loop fail before the window goes, so that no
  // server thread waits on a loop that no longer runs.
  if (main) main->close();
  window_.reset();
  {
    // Cleared under the lock, but the server is stopped outside it, because headless operations on
    // server threads take mutex_ themselves.
    std::lock_guard lock(mutex_);
    server_ = nullptr;
    loop_ = nullptr;
    main_.reset();
  }
  server->stop();
  g_main_loop_unref(loop);
  if (app) g_object_unref(app);

  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    // Copied so the callbacks run without the lock and may call the shell's methods; an emit from
    // one fails, as server_ is null by now. A handover or a failed start returns earlier and runs
    // none of them.
    callbacks = on_exit_;
  }
  for (auto& cb : callbacks) cb();
  return 0;
}

expected<void, base::Error> Shell::emit(std::string_view event, std::string_view payload_json) {
  // Held through the server's emit, so run cannot clear server_ and destroy the server in the
  // middle of it.
  std::lock_guard lock(mutex_);
  if (!server_) return unexpected(base::Error{"The page is not running."});
  auto id = server_->emit(event, payload_json);
  if (!id) return unexpected(id.error());
  return {};
}

void Shell::focus_main_window() {
  // The shared pointer is copied under the lock and used outside it, which keeps the MainThread
  // object alive even if run drops its own references meanwhile.
  std::shared_ptr<MainThread> main;
  {
    std::lock_guard lock(mutex_);
    main = main_;
  }
  // Headless: there is no window to raise.
  if (!main) return;
  main->post([this] {
    if (window_) window_->present_again();
  });
}

void Shell::quit() {
  std::lock_guard lock(mutex_);
  // Set even when there is no loop yet, since run checks it before it starts the loop.
  quit_asked_ = true;
  if (!loop_) return;
  // Through the loop's own context: a quit that comes just before the loop
  // starts running still ends it.
  g_main_loop_ref(loop_);
  g_idle_add_full(G_PRIORITY_HIGH, quit_loop, loop_, reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

// Takes the oldest queued answer. Nothing queued gives nullopt, which the headless dialogs turn
// into {"page_dialog":true}.
std::optional<std::string> Shell::take_dialog_answer() {
  std::lock_guard lock(mutex_);
  if (dialog_answers_.empty()) return std::nullopt;
  std::string answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

// Empty before run has published the server and again once shutdown has cleared it.
std::string Shell::launch_address() const {
  std::lock_guard lock(mutex_);
  return server_ ? server_->launch_address() : std::string();
}

}  // namespace torvane::shell
