// The window under Xvfb: the page shows at its known size and colours, calls
// and channels work through the real web view, the page decides about closing,
// title and theme follow the page, printing reports its end, the clipboard takes
// the page's text, and the native dialogs answer the page.
#include "shell/window.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// WebKit and GTK keep their caches and data in the test's own folder.
struct QuietHome {
  base::testing::TempFolder folder;
  QuietHome() {
    ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder.path() / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon under Xvfb
  }
};
QuietHome quiet_home;

bool have_display() {
  static const bool ok = gtk_init_check(nullptr, nullptr);
  return ok;
}

// Runs the main loop until `done` holds or the time is up.
// The limits are generous: on a loaded machine a web process takes many
// seconds to start, and a limit only matters when something never happens.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

void settle(std::chrono::milliseconds time) { run_until([] { return false; }, time); }

struct ScriptResult {
  bool done = false;
  std::optional<std::string> value;  // the script's answer as text, or none on failure
  std::string error;
};

// Runs an async function body in the page and answers what it returned.
std::optional<std::string> page_script(WebKitWebView* view, const std::string& body,
                                       std::chrono::milliseconds limit = 30s) {
  auto result = std::make_shared<ScriptResult>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<ScriptResult>> r(static_cast<std::shared_ptr<ScriptResult>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          (*r)->value = text;
          g_free(text);
          g_object_unref(value);
        } else {
          (*r)->error = error ? error->message : "failed";
          g_clear_error(&error);
        }
        (*r)->done = true;
      },
      new std::shared_ptr<ScriptResult>(result));
  if (!run_until([&] { return result->done; }, limit)) return std::nullopt;
  if (!result->value) std::fprintf(stderr, "page script failed: %s\n", result->error.c_str());
  return result->value;
}

bool wait_for_page(WebKitWebView* view) {
  return run_until(
      [&] {
        auto state = page_script(view, "return document.getElementById('root')?.dataset.state ?? '';", 5s);
        return state == "ready";
      },
      60s);
}

// A POST of the page's own code to the shell, answered as {status, body}.
std::string shell_post(std::string_view operation, const json& body) {
  return fmt::format(
      "const r = await fetch('/shell/{}', {{method: 'POST', headers: {{'X-Torvane-Token': torvaneTest.token, "
      "'Content-Type': 'application/json'}}, body: {}}});"
      "return JSON.stringify({{status: r.status, body: await r.text()}});",
      operation, json(body.dump()).dump());
}

std::uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t argb;
  std::memcpy(&argb, row + 4 * x, 4);
  return argb & 0xffffff;  // 0xRRGGBB
}

constexpr std::uint32_t marker = 0xff0080;  // the test page's square at its top left, 40 px wide

GtkWindow* find_toplevel(GType type, const char* title) {
  GtkWindow* found = nullptr;
  if (type == 0) return nullptr;  // not made yet
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type) && gtk_widget_get_visible(GTK_WIDGET(w)) &&
        (!title || g_strcmp0(gtk_window_get_title(w), title) == 0))
      found = w;
  }
  g_list_free(list);
  return found;
}

bool test_commands(Call call) {
  if (call.name != "progress") return false;
  std::thread([call = std::move(call)] {
    auto args = json::parse(call.args_text);
    auto channel = call.channel(args.value("on_progress", std::uint64_t{0}));
    int count = args.value("count", 0);
    for (int i = 1; i <= count; ++i) (void)channel.send(json{{"step", i}}.dump());
    call.responder.resolve(json{{"sent", count}}.dump());
  }).detach();
  return true;
}

// Runs the shell with its window; `scenario` runs on the main loop once the
// window is there and ends by closing it (or the test quits the shell).
struct WindowRun {
  base::testing::TempFolder data;
  Shell shell;
  int exits = 0;

  void run(const std::function<void(Shell&, Window&)>& scenario) {
    shell.set_command_handler(test_commands);
    shell.on_exit([this] { ++exits; });
    struct Start {
      Shell* shell;
      const std::function<void(Shell&, Window&)>* scenario;
    } start{&shell, &scenario};
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Start*>(data);
          Window* window = s->shell->main_window();
          if (window) (*s->scenario)(*s->shell, *window);
          s->shell->quit();
          return G_SOURCE_REMOVE;
        },
        &start);
    auto code = shell.run(ShellOptions{false, data.path(), {}, {"torvane"}});
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
  }
};

#define REQUIRE_DISPLAY() \
  if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run"

TEST(Window, OpensAtItsSizeKeepsItsMinimumAndShowsThePage) {
  REQUIRE_DISPLAY();
  WindowRun run;
  run.run([](Shell&, Window& window) {
    GtkWindow* gtk = window.gtk_window();
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(wait_for_page(view));
    EXPECT_STREQ(gtk_window_get_title(gtk), "Torvane");
    EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(gtk)), "main");
    int w = 0, h = 0;
    gtk_window_get_size(gtk, &w, &h);
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 900);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(gtk)), &x, &y);
    EXPECT_EQ(x, (1920 - 1440) / 2);  // centred on the test screen
    EXPECT_EQ(y, (1200 - 900) / 2);
    EXPECT_TRUE(gtk_window_get_resizable(gtk));
    EXPECT_TRUE(gtk_window_get_decorated(gtk));
    EXPECT_EQ(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)),
              developer_tools_allowed());

    settle(300ms);  // the first frame after the load
    std::filesystem::create_directories(TORVANE_SHELL_ARTIFACTS);
    const std::string snapshot_png = std::string(TORVANE_SHELL_ARTIFACTS) + "/window-snapshot.png";
    const std::string root_png = std::string(TORVANE_SHELL_ARTIFACTS) + "/window-root.png";
    cairo_surface_t* snapshot = nullptr;
    bool taken = false;
    struct Shot {
      cairo_surface_t** surface;
      bool* taken;
    } shot{&snapshot, &taken};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* s = static_cast<Shot*>(data);
          *s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
          *s->taken = true;
        },
        &shot);
    ASSERT_TRUE(run_until([&] { return taken; }));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(cairo_surface_write_to_png(snapshot, snapshot_png.c_str()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(pixel(snapshot, 20, 20), marker);
    EXPECT_NE(pixel(snapshot, 60, 60), marker);
    cairo_surface_destroy(snapshot);

    // An X capture of the whole screen, taken by ImageMagick. The first frames
    // reach the screen a little after the page's own picture (the GL shaders
    // are built at the first draw), so the capture is retried for a while.
    gchar* import = g_find_program_in_path("import");
    if (!import) {
      ADD_FAILURE() << "ImageMagick's import is not installed";
    } else {
      int vx = 0, vy = 0;
      gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &vx, &vy);
      std::uint32_t inside = 0, outside = 0;
      for (int attempt = 0; attempt < 20 && inside != marker; ++attempt) {
        gchar* argv[] = {import, const_cast<gchar*>("-window"), const_cast<gchar*>("root"),
                         const_cast<gchar*>(root_png.c_str()), nullptr};
        gint status = -1;
        bool spawned = false;
        std::atomic<bool> captured{false};
        std::thread capture([&] {
          spawned = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                                 &status, nullptr);
          captured = true;
        });
        // The window keeps drawing while the screen is read.
        run_until([&] { return captured.load(); }, 30s);
        capture.join();
        ASSERT_TRUE(spawned && status == 0) << "import failed";
        cairo_surface_t* root = cairo_image_surface_create_from_png(root_png.c_str());
        ASSERT_EQ(cairo_surface_status(root), CAIRO_STATUS_SUCCESS);
        inside = pixel(root, vx + 20, vy + 20);
        outside = pixel(root, vx + 60, vy + 60);
        cairo_surface_destroy(root);
        if (inside != marker) settle(250ms);
      }
      g_free(import);
      EXPECT_EQ(inside, marker);
      EXPECT_NE(outside, marker);
    }

    // The window can't become smaller than its minimum.
    gtk_window_resize(gtk, 800, 600);
    settle(300ms);
    gtk_window_get_size(gtk, &w, &h);
    EXPECT_GE(w, 1100);
    EXPECT_GE(h, 700);
    GtkAllocation shown;
    gtk_widget_get_allocation(GTK_WIDGET(view), &shown);
    EXPECT_GE(shown.width, 1100);
    EXPECT_GE(shown.height, 700);
  });
  EXPECT_EQ(run.exits, 1);
}

TEST(Window, PageCallsTheNativeSideAndFollowsTheWindow) {
  REQUIRE_DISPLAY();
  WindowRun run;
  run.run([](Shell& shell, Window& window) {
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(wait_for_page(view));

    // A call with a progress channel, through the cookie's token and the page's Origin.
    auto called = page_script(view,
                              "await torvaneTest.opened; const steps = [];"
                              "const ch = torvaneTest.channel((m) => steps.push(m.step));"
                              "const answer = await torvaneTest.invoke('progress', {count: 3, on_progress: ch});"
                              "return JSON.stringify({answer, steps});");
    ASSERT_TRUE(called);
    EXPECT_EQ(json::parse(*called), json::parse(R"({"answer":{"sent":3},"steps":[1,2,3]})"));

    // Title and theme.
    auto titled = page_script(view, shell_post("window/title", {{"title", "• Untitled job - Torvane"}}));
    ASSERT_TRUE(titled);
    EXPECT_EQ(json::parse(*titled)["status"], 200);
    EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "• Untitled job - Torvane");
    auto dark_theme = [] {
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return dark == TRUE;
    };
    const bool system = dark_theme();
    ASSERT_TRUE(page_script(view, shell_post("window/theme", {{"theme", "dark"}})));
    EXPECT_TRUE(dark_theme());
    ASSERT_TRUE(page_script(view, shell_post("window/theme", {{"theme", "light"}})));
    EXPECT_FALSE(dark_theme());
    ASSERT_TRUE(page_script(view, shell_post("window/theme", {{"theme", nullptr}})));
    EXPECT_EQ(dark_theme(), system);
    auto bad = page_script(view, shell_post("window/theme", {{"theme", "blue"}}));
    ASSERT_TRUE(bad);
    EXPECT_EQ(json::parse(*bad)["status"], 400);

    // A later start raises the window again.
    gtk_window_iconify(window.gtk_window());
    settle(100ms);
    shell.focus_main_window();
    settle(200ms);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.gtk_window())));
    const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window.gtk_window())));
    EXPECT_FALSE(state & GDK_WINDOW_STATE_ICONIFIED);

    // Another origin is never shown.
    const std::string page_uri = webkit_web_view_get_uri(view);
    ASSERT_TRUE(page_script(view, "location.href = 'http://127.0.0.2:9/elsewhere'; return 'asked';"));
    settle(500ms);
    EXPECT_EQ(webkit_web_view_get_uri(view), page_uri);

    // The clipboard takes the page's text.
    auto copied = page_script(view, "await navigator.clipboard.writeText('torvane clip'); return 'copied';");
    EXPECT_EQ(copied, "copied");
    std::optional<std::string> clip;
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          *static_cast<std::optional<std::string>*>(data) = text ? text : "";
        },
        &clip);
    ASSERT_TRUE(run_until([&] { return clip.has_value(); }));
    EXPECT_EQ(*clip, "torvane clip");
  });
  EXPECT_EQ(run.exits, 1);
}

// Cancels every print dialog that shows while it lives.
struct PrintCanceller {
  int cancelled = 0;
  guint source = 0;
  PrintCanceller() {
    source = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          if (GtkWindow* dialog = find_toplevel(g_type_from_name("GtkPrintUnixDialog"), nullptr)) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            ++static_cast<PrintCanceller*>(data)->cancelled;
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  ~PrintCanceller() { g_source_remove(source); }
};

constexpr const char* listen_afterprint =
    "window.afterprintFired = false;"
    "addEventListener('afterprint', () => { window.afterprintFired = true; }, {once: true});";

TEST(Window, PrintingReportsItsEndAfterTheDialog) {
  REQUIRE_DISPLAY();
  WindowRun run;
  run.run([](Shell&, Window& window) {
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(wait_for_page(view));
    PrintCanceller canceller;
    // The page's own window.print(): the web view holds it back while the
    // page's event stream is open, so the shell offers its own print.
    ASSERT_TRUE(page_script(view, std::string(listen_afterprint) + "window.print(); return 'asked';"));
    settle(1000ms);
    std::printf("window.print() with the event stream open reached the shell: %s\n",
                canceller.cancelled ? "yes" : "no");
    const int before = canceller.cancelled;
    auto printed = page_script(view,
                               std::string("const es = new EventSource('/events');"
                                           "await new Promise((r) => es.addEventListener('open', r, {once: true}));"
                                           "const finished = new Promise((r) => es.addEventListener('print-finished', r));") +
                                   "const answer = await (async () => {" + shell_post("window/print", json::object()) +
                                   "})(); await finished;"
                                   "await new Promise((r) => setTimeout(r, 300)); es.close();"
                                   "return JSON.stringify({answer: JSON.parse(answer), afterprint: afterprintFired});",
                               20s);
    ASSERT_TRUE(printed);
    EXPECT_EQ(canceller.cancelled, before + 1);
    auto result = json::parse(*printed);
    EXPECT_EQ(result["answer"]["status"], 200);
    std::printf("afterprint fired after the shell's print: %s\n", result["afterprint"] == true ? "yes" : "no");
  });
}

TEST(Window, PagePrintRequestRunsTheDialogAndReportsItsEnd) {
  REQUIRE_DISPLAY();
  base::testing::TempFolder data;
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  std::vector<std::string> events;
  {
    // A page without an event stream: its window.print() reaches the shell.
    auto window = Window::open(app, {"about:blank", "http://127.0.0.1:1", data.path()},
                               {[&](std::string_view e, std::string_view) { events.emplace_back(e); },
                                [] { return false; }, {}});
    ASSERT_TRUE(window);
    settle(500ms);
    PrintCanceller canceller;
    ASSERT_TRUE(page_script((*window)->web_view(),
                            std::string(listen_afterprint) + "setTimeout(() => window.print(), 0); return 'asked';"));
    EXPECT_TRUE(run_until([&] { return !events.empty(); }));
    EXPECT_EQ(canceller.cancelled, 1);
    EXPECT_EQ(events, std::vector<std::string>{"print-finished"});
    settle(300ms);
    auto fired = page_script((*window)->web_view(), "return String(afterprintFired);");
    std::printf("afterprint fired after window.print(): %s\n", fired == "true" ? "yes" : "no");
  }
  g_object_unref(app);
}

TEST(Window, NativeDialogsAnswerThePage) {
  REQUIRE_DISPLAY();
  WindowRun run;
  run.run([&run](Shell&, Window& window) {
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(wait_for_page(view));
    const std::string proposed = (run.data.path() / "part job.torvane").string();

    // Save: the proposed path comes back as it is when the user accepts.
    std::string seen_filter;
    struct Accept {
      std::string* filter;
    } accept{&seen_filter};
    guint acceptor = g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          GtkWindow* dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG, "Save Job");
          if (!dialog) return G_SOURCE_CONTINUE;
          // The chooser takes the proposed folder in the background.
          gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
          if (!chosen) return G_SOURCE_CONTINUE;
          g_free(chosen);
          GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
          *static_cast<Accept*>(data)->filter = filter ? gtk_file_filter_get_name(filter) : "";
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
          return G_SOURCE_REMOVE;
        },
        &accept);
    auto saved = page_script(view, shell_post("dialog/save", {{"title", "Save Job"},
                                                              {"filters", {{{"name", "Torvane Jobs"},
                                                                            {"extensions", {"torvane"}}},
                                                                           {{"name", "Other"},
                                                                            {"extensions", {"txt"}}}}},
                                                              {"default_path", proposed}}));
    ASSERT_TRUE(saved);
    EXPECT_EQ(json::parse(*saved)["body"], json(proposed).dump());
    EXPECT_EQ(seen_filter, "Torvane Jobs");
    (void)acceptor;

    // Open, cancelled: null, or an empty list for several files.
    guint canceller = g_timeout_add(
        100,
        [](gpointer) -> gboolean {
          if (GtkWindow* dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG, "Add Parts"))
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
    auto one = page_script(view, shell_post("dialog/open", {{"title", "Add Parts"}}));
    auto several = page_script(view, shell_post("dialog/open", {{"title", "Add Parts"}, {"multiple", true}}));
    g_source_remove(canceller);
    ASSERT_TRUE(one && several);
    EXPECT_EQ(json::parse(*one)["body"], "null");
    EXPECT_EQ(json::parse(*several)["body"], "[]");

    // Message: the pressed button.
    guint presser = g_timeout_add(
        100,
        [](gpointer) -> gboolean {
          GtkWindow* dialog = find_toplevel(GTK_TYPE_MESSAGE_DIALOG, "Replace?");
          if (!dialog) return G_SOURCE_CONTINUE;
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    auto pressed = page_script(view, shell_post("dialog/message", {{"title", "Replace?"},
                                                                   {"message", "The file exists."},
                                                                   {"kind", "warning"},
                                                                   {"buttons", "yes_no"}}));
    (void)presser;
    ASSERT_TRUE(pressed);
    EXPECT_EQ(json::parse(*pressed)["body"], "\"yes\"");
  });
}

TEST(Window, AConnectedPageDecidesAboutClosing) {
  REQUIRE_DISPLAY();
  WindowRun run;
  run.run([](Shell& shell, Window& window) {
    WebKitWebView* view = window.web_view();
    ASSERT_TRUE(wait_for_page(view));
    ASSERT_TRUE(page_script(view,
                            "await torvaneTest.opened;"
                            "window.closeAsked = new Promise((r) => {"
                            "  const es = new EventSource('/events');"
                            "  es.addEventListener('close-requested', () => r(true), {once: true}); });"
                            "return 'listening';"));
    settle(200ms);
    gtk_window_close(window.gtk_window());
    settle(300ms);
    ASSERT_NE(shell.main_window(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.gtk_window())));
    auto asked = page_script(view, "return String(await window.closeAsked);");
    EXPECT_EQ(asked, "true");

    // The page's answer closes it.
    (void)page_script(view, shell_post("window/close", json::object()), 3s);
    EXPECT_TRUE(run_until([&] { return shell.main_window() == nullptr || !window.gtk_window(); }));
  });
  EXPECT_EQ(run.exits, 1);
}

// The window carries the program's own icon, as the window manager reads it.
TEST(Window, ShowsTheProgramsIcon) {
  REQUIRE_DISPLAY();
  std::vector<std::string> files;
  for (const char* name : {"32x32.png", "128x128.png"}) {
    gchar* bytes = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents((std::string(TORVANE_PROGRAM_ICONS) + "/" + name).c_str(), &bytes, &length, nullptr))
        << name;
    files.emplace_back(bytes, length);
    g_free(bytes);
  }
  base::testing::TempFolder data;
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  {
    auto window = Window::open(app, {"about:blank", "http://127.0.0.1:1", data.path(), {files[0], files[1], "no png"}},
                               {[](std::string_view, std::string_view) {}, [] { return false; }, {}});
    ASSERT_TRUE(window);
    std::vector<int> widths;
    GList* icons = gtk_window_get_icon_list((*window)->gtk_window());
    for (GList* i = icons; i; i = i->next) widths.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(i->data)));
    g_list_free(icons);
    EXPECT_EQ(widths, (std::vector<int>{32, 128}));

    // _NET_WM_ICON on the X window: width and height, then the pixels, per icon
    // (the length asked in bytes, two 32-bit items).
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET((*window)->gtk_window()));
    ASSERT_NE(gdk, nullptr);
    std::vector<long> sizes;
    EXPECT_TRUE(run_until([&] {
      GdkAtom type;
      gint format = 0, length = 0;
      guchar* property = nullptr;
      if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_ICON"), GDK_NONE, 0, 8, FALSE, &type, &format,
                            &length, &property))
        return false;
      const long* values = reinterpret_cast<const long*>(property);
      if (format == 32 && length >= static_cast<gint>(2 * sizeof(long))) sizes = {values[0], values[1]};
      g_free(property);
      return !sizes.empty();
    }, 10s));
    EXPECT_EQ(sizes, (std::vector<long>{32, 32}));
  }
  g_object_unref(app);
}

// One pixel of the screen as X has it, read by ImageMagick's import while
// the window keeps drawing; none when import is missing or fails.
std::optional<std::uint32_t> screen_pixel(int x, int y) {
  gchar* import = g_find_program_in_path("import");
  if (!import) return std::nullopt;
  const std::string png = std::string(TORVANE_SHELL_ARTIFACTS) + "/window-first-frame.png";
  std::filesystem::create_directories(TORVANE_SHELL_ARTIFACTS);
  gchar* argv[] = {import, const_cast<gchar*>("-window"), const_cast<gchar*>("root"), const_cast<gchar*>(png.c_str()),
                   nullptr};
  gint status = -1;
  bool spawned = false;
  std::atomic<bool> captured{false};
  std::thread capture([&] {
    spawned = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    captured = true;
  });
  run_until([&] { return captured.load(); }, 30s);
  capture.join();
  g_free(import);
  if (!spawned || status != 0) return std::nullopt;
  cairo_surface_t* root = cairo_image_surface_create_from_png(png.c_str());
  std::optional<std::uint32_t> value;
  if (cairo_surface_status(root) == CAIRO_STATUS_SUCCESS) value = pixel(root, x, y);
  cairo_surface_destroy(root);
  return value;
}

// The window with a stored appearance shows the page's background of it from
// its first frame, before any page paints (the address given never answers),
// and carries the class its desktop entry names.
TEST(Window, StartsInTheStoredAppearanceAndCarriesTheEntrysClass) {
  REQUIRE_DISPLAY();
  // The desktop entry names the class the window sets.
  gchar* entry = nullptr;
  ASSERT_TRUE(g_file_get_contents(TORVANE_DESKTOP_ENTRY, &entry, nullptr, nullptr));
  const std::string entry_text(entry);
  g_free(entry);
  EXPECT_NE(entry_text.find(fmt::format("\nStartupWMClass={}\n", window_class)), std::string::npos) << entry_text;

  // A port that takes the connection and never answers: the page never loads.
  GSocketListener* silent = g_socket_listener_new();
  const guint16 port = g_socket_listener_add_any_inet_port(silent, nullptr, nullptr);
  ASSERT_NE(port, 0);
  const std::string address = fmt::format("http://127.0.0.1:{}/", port);

  struct Case {
    const char* stored;  // the page storage's appearance, or none
    std::uint32_t background;
  };
  gboolean system_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &system_dark, nullptr);
  // The system's first: a stored appearance changes the GTK setting the system's is read from.
  for (const Case& c : {Case{nullptr, system_dark ? page_background_dark : page_background_light},
                        Case{"dark", page_background_dark}, Case{"light", page_background_light}}) {
    SCOPED_TRACE(c.stored ? c.stored : "none stored");
    base::testing::TempFolder data;
    if (c.stored) {
      ASSERT_TRUE(g_file_set_contents((data.path() / "page-storage.json").c_str(),
                                      json{{appearance_key, c.stored}}.dump().c_str(), -1, nullptr));
    }
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
    {
      auto window = Window::open(app, {address, address.substr(0, address.size() - 1), data.path()},
                                 {[](std::string_view, std::string_view) {}, [] { return false; }, {}});
      ASSERT_TRUE(window);
      GtkWindow* gtk = (*window)->gtk_window();
      WebKitWebView* view = (*window)->web_view();
      GdkRGBA shown{};
      webkit_web_view_get_background_color(view, &shown);
      EXPECT_EQ(static_cast<std::uint32_t>(shown.red * 255 + 0.5) << 16 |
                    static_cast<std::uint32_t>(shown.green * 255 + 0.5) << 8 |
                    static_cast<std::uint32_t>(shown.blue * 255 + 0.5),
                c.background);
      // The window's own first frames, before the web view has drawn anything.
      cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
      cairo_t* cr = cairo_create(drawn);
      GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(gtk));
      gtk_render_background(style, cr, 0, 0, 8, 8);
      cairo_destroy(cr);
      EXPECT_EQ(pixel(drawn, 4, 4), c.background);
      cairo_surface_destroy(drawn);

      // The screen: the view's middle, once the window is mapped and drawn.
      ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)); }));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(view));
      int vx = 0, vy = 0;
      gdk_window_get_origin(gdk, &vx, &vy);
      // The first frames reach the screen a little after the map; waited for.
      std::optional<std::uint32_t> middle;
      const bool seen = run_until([&] {
        middle = screen_pixel(vx + 400, vy + 300);
        return !middle || *middle == c.background;
      });
      ASSERT_TRUE(middle) << "ImageMagick's import is missing or failed";
      EXPECT_TRUE(seen) << fmt::format("the view shows {:06x}", *middle);

      // WM_CLASS: the program's name, then the class the entry names.
      GdkAtom type;
      gint format = 0, length = 0;
      guchar* property = nullptr;
      ASSERT_TRUE(gdk_property_get(gtk_widget_get_window(GTK_WIDGET(gtk)), gdk_atom_intern_static_string("WM_CLASS"),
                                   GDK_NONE, 0, 1024, FALSE, &type, &format, &length, &property));
      const std::string both(reinterpret_cast<const char*>(property), static_cast<std::size_t>(length));
      g_free(property);
      const std::string klass = both.substr(both.find('\0') + 1);
      EXPECT_EQ(klass.c_str(), std::string(window_class)) << both;
    }
    g_object_unref(app);
  }
  g_socket_listener_close(silent);
  g_object_unref(silent);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", system_dark, nullptr);
}

TEST(Window, WithoutAPageTheWindowClosesAtOnce) {
  REQUIRE_DISPLAY();
  base::testing::TempFolder data;
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  int destroyed = 0;
  std::vector<std::string> events;
  {
    auto window = Window::open(app, {"about:blank", "http://127.0.0.1:1", data.path()},
                               {[&](std::string_view e, std::string_view) { events.emplace_back(e); },
                                [] { return false; }, [&] { ++destroyed; }});
    ASSERT_TRUE(window);
    const auto mode = std::filesystem::status(data.path() / "webview").permissions();
    EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    gtk_window_close((*window)->gtk_window());
    EXPECT_TRUE(run_until([&] { return destroyed == 1; }, 10s));
    EXPECT_EQ((*window)->gtk_window(), nullptr);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(events.empty());
  g_object_unref(app);
}

}  // namespace
}  // namespace torvane::shell
