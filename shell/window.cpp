#include "shell/window.hpp"

#include <sys/stat.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/page_storage.hpp"
#include "shell/printing.hpp"

namespace torvane::shell {

bool is_page_address(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  // Anything else right after the port ("@", a digit, ".") makes another address.
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

namespace {

expected<void, base::Error> private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || ::chmod(folder.c_str(), 0700) != 0)
    return unexpected(base::Error{fmt::format("Couldn't make the web view's folder {}.", folder.string())});
  return {};
}

// The PNG files as the window manager's icon list; files that do not decode are left out.
void set_icons(GtkWindow* window, const std::vector<std::string_view>& pngs) {
  GList* list = nullptr;
  for (std::string_view png : pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) list = g_list_append(list, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  if (list) gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

bool prefers_dark(GtkSettings* settings) {
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

void set_prefer_dark(bool dark) {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

GdkRGBA rgba_of(unsigned rgb) {
  return GdkRGBA{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

}  // namespace

std::optional<Theme> stored_theme(const std::filesystem::path& data_folder) {
  const PageStorage storage(data_folder / "page-storage.json");
  const nlohmann::json all = nlohmann::json::parse(storage.all_json(), nullptr, false);
  if (!all.is_object()) return std::nullopt;
  const auto it = all.find(appearance_key);
  if (it == all.end() || !it->is_string()) return std::nullopt;
  if (*it == "dark") return Theme::dark;
  if (*it == "light") return Theme::light;
  return std::nullopt;
}

struct WindowSignals {
  static void destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->hooks_.destroyed) self->hooks_.destroyed();
  }

  static gboolean delete_asked(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    if (self->page_gone_ || !self->hooks_.page_connected || !self->hooks_.page_connected()) return FALSE;
    // The page decides: it closes the window itself once unsaved work is dealt with.
    self->hooks_.emit("close-requested", "null");
    return TRUE;
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* self = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_page_address(uri, self->options_.origin)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Window*>(data)->page_gone_ = true;
  }

  static void page_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->page_gone_ = false;
  }
};

Window::Window(WindowOptions options, WindowHooks hooks) : options_(std::move(options)), hooks_(std::move(hooks)) {}

expected<std::unique_ptr<Window>, base::Error> Window::open(GtkApplication* app, WindowOptions options,
                                                            WindowHooks hooks) {
  const std::filesystem::path webview = options.data_folder / "webview";
  for (const auto& folder : {webview, webview / "data", webview / "cache"})
    if (auto made = private_folder(folder); !made) return unexpected(made.error());

  std::unique_ptr<Window> self(new Window(std::move(options), std::move(hooks)));
  GtkSettings* gtk_settings = gtk_settings_get_default();
  self->system_dark_ = gtk_settings && prefers_dark(gtk_settings);
  // The stored appearance from the first frame: the GTK theme (which the
  // page's prefers-color-scheme follows) and both backgrounds are set before
  // the window shows and the page loads, so no light frame comes first.
  const std::optional<Theme> stored = stored_theme(self->options_.data_folder);
  const bool dark = stored ? *stored == Theme::dark : self->system_dark_;
  if (stored) set_prefer_dark(dark);
  // Whatever the name the program was started under.
  gdk_set_program_class(window_class);

  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (webview / "data").c_str(), "base-cache-directory", (webview / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (webview / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", developer_tools_allowed() ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "zoom-level", 1.0, nullptr));
  g_object_unref(settings);
  g_object_unref(context);

  GtkWidget* window = gtk_application_window_new(app);
  gtk_widget_set_name(window, window_label);
  gtk_window_set_role(GTK_WINDOW(window), window_label);
  gtk_window_set_title(GTK_WINDOW(window), window_title);
  set_icons(GTK_WINDOW(window), self->options_.icons);
  GdkRectangle work{};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &work);
  const WindowSize size = first_window_size(work.width, work.height);
  gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);
  GdkGeometry hints{};
  hints.min_width = window_min_width;
  hints.min_height = window_min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);

  self->window_ = GTK_WINDOW(window);
  self->view_ = WEBKIT_WEB_VIEW(view);
  self->background_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(self->background_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  self->paint_background(dark);
  Window* raw = self.get();
  g_signal_connect(window, "destroy", G_CALLBACK(WindowSignals::destroyed), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(WindowSignals::delete_asked), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(WindowSignals::decide_policy), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(WindowSignals::web_process_gone), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(WindowSignals::page_loaded), raw);
  EmitEvent emit = [raw](std::string_view event, std::string_view payload) {
    if (raw->hooks_.emit) raw->hooks_.emit(event, payload);
  };
  take_file_drops(view, emit);
  take_print_requests(WEBKIT_WEB_VIEW(view), [raw] { raw->print_finished(); });

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), self->options_.launch_address.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return self;
}

Window::~Window() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (background_) g_object_unref(background_);
}

void Window::set_title(std::string_view title) {
  if (window_) gtk_window_set_title(window_, std::string(title).c_str());
}

void Window::set_theme(std::optional<Theme> theme) {
  const bool dark = theme ? *theme == Theme::dark : system_dark_;
  set_prefer_dark(dark);
  paint_background(dark);
}

void Window::paint_background(bool dark) {
  const unsigned rgb = dark ? page_background_dark : page_background_light;
  if (view_) {
    const GdkRGBA color = rgba_of(rgb);
    webkit_web_view_set_background_color(view_, &color);
  }
  if (background_) {
    const std::string css = fmt::format("window {{ background-color: #{:06x}; }}", rgb);
    gtk_css_provider_load_from_data(background_, css.c_str(), -1, nullptr);
  }
}

void Window::close() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void Window::print() {
  if (view_) run_print_dialog(view_, [this] { print_finished(); });
}

void Window::print_finished() {
  if (hooks_.emit) hooks_.emit("print-finished", "null");
}

void Window::present_again() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // X11 window managers refuse focus requests without a real time stamp.
  if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(window_, time);
}

}  // namespace torvane::shell
