// A release build's window must not offer the web inspector: opens the window
// with this build's setting and ends 0 when developer extras are off.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>

#include "shell/window.hpp"

// The exit code is the result: 0 with developer extras off, 1 with them on or after a failure, 77
// when there is no display. The cache and data folders are redirected before GTK starts, so that
// WebKit writes into the temporary folder.
int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvane-release-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path temp = pattern;
  ::setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (temp / "share").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::puts("skipped: no display");
    return 77;
  }
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) return 1;
  // Starts as a failure, so a window that does not open can't pass.
  int code = 1;
  {
    // The inner block destroys the window before the application is released and the folder under
    // it is removed.
    auto window = torvane::shell::Window::open(app, {"about:blank", "http://127.0.0.1:1", temp / "data"}, {});
    if (window) {
      WebKitSettings* settings = webkit_web_view_get_settings((*window)->web_view());
      bool extras = webkit_settings_get_enable_developer_extras(settings);
      std::printf("enable-developer-extras: %s\n", extras ? "true" : "false");
      code = extras ? 1 : 0;
    } else {
      std::fprintf(stderr, "%s\n", window.error().message.c_str());
    }
  }
  g_object_unref(app);
  std::error_code ec;
  std::filesystem::remove_all(temp, ec);
  return code;
}
