// The program's one window, "main": a GtkApplicationWindow holding one web view
// that shows the page from the loopback server and nothing else. It keeps the
// web view's data under <data folder>/webview/, asks the page before closing
// when a page is connected, and hands drops and print ends to the page as events.
// Every call is made on the main loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "shell/drops.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkCssProvider GtkCssProvider;

namespace torvane::shell {

struct WindowOptions {
  std::string launch_address;  // the first page loaded
  std::string origin;          // the only origin the view may show: "http://127.0.0.1:<port>"
  std::filesystem::path data_folder;
  // PNG files of the window's icon in several sizes; none leaves the default.
  std::vector<std::string_view> icons{};
};

struct WindowHooks {
  EmitEvent emit;                       // an event to the page
  std::function<bool()> page_connected;  // whether a page listens for events
  std::function<void()> destroyed;      // the window went away
};

// The window's settings as fixed here.
inline constexpr const char* window_label = "main";
inline constexpr const char* window_title = "Torvane";
// The class part of the window's WM_CLASS, which the desktop entry's
// StartupWMClass names, so that a desktop ties the window to its entry
// however the program was started.
inline constexpr const char* window_class = "Torvane";
// The page storage's key of the appearance the user chose ("light", "dark",
// or "system"), read before the page loads.
inline constexpr const char* appearance_key = "torvane.appearance";
inline constexpr int window_width = 1440;
inline constexpr int window_height = 900;
inline constexpr int window_min_width = 1100;
inline constexpr int window_min_height = 700;

struct WindowSize {
  int width;
  int height;
};

// The size the window opens at: the fixed size, made smaller where the screen's work area (the screen less
// its panels) is smaller, so that a small screen shows the whole window; never below the minimum size. A work
// area of no size (not known) leaves the fixed size.
constexpr WindowSize first_window_size(int work_width, int work_height) {
  auto fit = [](int fixed, int work, int least) {
    if (work <= 0 || work >= fixed) return fixed;
    return work > least ? work : least;
  };
  return {fit(window_width, work_width, window_min_width), fit(window_height, work_height, window_min_height)};
}

// Whether an address is on the page's own origin (exactly, port included).
bool is_page_address(std::string_view uri, std::string_view origin);

// Whether the web view offers the inspector: in debug builds only.
bool developer_tools_allowed();

enum class Theme { light, dark };

// The appearance stored in the page storage of a data folder: light, dark, or
// none (the system's, also for a missing or unreadable store).
std::optional<Theme> stored_theme(const std::filesystem::path& data_folder);

// The page's background (its --bg) in each appearance, as 0xRRGGBB: the
// window and the web view show it until the page paints.
inline constexpr unsigned page_background_light = 0xececee;
inline constexpr unsigned page_background_dark = 0x1c1c1e;

class Window {
 public:
  // Creates, shows and starts loading the window.
  static expected<std::unique_ptr<Window>, base::Error> open(GtkApplication* app, WindowOptions options,
                                                             WindowHooks hooks);
  ~Window();  // destroys the window if it is still there
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Null once the window was destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  void set_title(std::string_view title);
  // Null follows the system's choice.
  void set_theme(std::optional<Theme> theme);
  // Destroys the window; the destroyed hook follows.
  void close();
  // The print dialog over the page, as the page's window.print() asks for it;
  // "print-finished" follows.
  void print();
  // A later start of the program: unminimize, then give it the focus.
  void present_again();

 private:
  friend struct WindowSignals;
  Window(WindowOptions options, WindowHooks hooks);
  void print_finished();
  // The window's and the web view's background for the page's darkness.
  void paint_background(bool dark);

  WindowOptions options_;
  WindowHooks hooks_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_gone_ = false;   // the web process ended: nothing to ask before closing
  bool system_dark_ = false;  // the theme preference before the page chose one
  GtkCssProvider* background_ = nullptr;  // the window's own background, owned
};

}  // namespace torvane::shell
