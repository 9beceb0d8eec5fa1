/*
 * Turns a widget's GTK drag signals into page events, and a dropped URI list into local paths.
 * take_file_drops connects the four handlers, which share one DropState owned by the widget.
 * Motion announces the drag and its position; a leave is held back until the main loop is idle, so
 * that a drop right behind it can cancel it. The drop handler asks for the data, which arrives in
 * on_data, and deliver_drop then sends the paths with the position stored at the drop.
 */
#include "shell/drops.hpp"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "base/page_path.hpp"

namespace torvane::shell {

namespace {

constexpr const char* uri_list_target = "text/uri-list";
// GTK hands this number back with the data; on_data leaves it unnamed, as this is the one target
// registered.
constexpr guint uri_list_info = 1;

struct DropState {
  EmitEvent emit;
  bool inside = false;         // between the first motion and the leave or drop
  bool leave_pending = false;  // a leave that a drop right after would take back
  int x = 0;
  int y = 0;
};

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  state->leave_pending = false;
  // GTK's destination signals include no enter, so the first motion while not inside stands for
  // it.
  if (!state->inside) {
    state->inside = true;
    state->emit("drag-enter", "null");
  }
  state->emit("drag-over", nlohmann::json{{"x", x}, {"y", y}}.dump());
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  // GTK sends a leave before every drop too; the page hears of it only when the
  // drag really went away, which the next motion or drop would contradict.
  auto* state = static_cast<DropState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (!state->inside) return;
  state->inside = false;
  state->leave_pending = true;
  // The idle callback holds a reference to the widget, so the widget and the state stored on it
  // outlast the wait. A motion or drop that comes first clears leave_pending, and then nothing is
  // sent.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer view) {
        auto* state = static_cast<DropState*>(g_object_get_data(G_OBJECT(view), "torvane-drops"));
        if (state && state->leave_pending) {
          state->leave_pending = false;
          state->emit("drag-leave", "null");
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  state->leave_pending = false;  // the leave GTK sent just before is not the page's
  state->x = x;
  state->y = y;
  GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  // The drag offers no URI list: it is finished as failed, and the page still gets a drop, with an
  // empty list, to end the drag it was told of.
  if (target == GDK_NONE) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    state->inside = false;
    state->emit("drag-drop", nlohmann::json{{"paths", nlohmann::json::array()}, {"x", x}, {"y", y}}.dump());
    return TRUE;
  }
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::string text;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  gint length = gtk_selection_data_get_length(selection);
  if (bytes && length > 0) text.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  gtk_drag_finish(context, TRUE, FALSE, time);
  state->inside = false;
  deliver_drop(text, state->x, state->y, state->emit);
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    std::size_t end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string uri(line);
    // Only local files: g_filename_from_uri refuses other schemes; a file
    // address naming another host is not a path here.
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    if (path && (!host || g_ascii_strcasecmp(host, "localhost") == 0)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

void deliver_drop(std::string_view uri_list, int x, int y, const EmitEvent& emit) {
  nlohmann::json paths = nlohmann::json::array();
  for (const std::string& path : paths_from_uri_list(uri_list)) paths.push_back(base::page_text_for_path(path));
  nlohmann::json payload{{"paths", std::move(paths)}, {"x", x}, {"y", y}};
  emit("drag-drop", payload.dump());
}

void take_file_drops(GtkWidget* view, EmitEvent emit) {
  auto* state = new DropState{std::move(emit)};
  GtkTargetEntry entry{const_cast<gchar*>(uri_list_target), 0, uri_list_info};
  // Zero defaults mean GTK neither answers motions nor fetches data by itself, so the handlers
  // must call gdk_drag_status, gtk_drag_get_data and gtk_drag_finish.
  gtk_drag_dest_set(view, GtkDestDefaults(0), &entry, 1, GDK_ACTION_COPY);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
  // The widget owns the state from here on and deletes it at its end. Call this once per view:
  // setting the key again deletes the state the first handlers point to.
  g_object_set_data_full(G_OBJECT(view), "torvane-drops", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
}

}  // namespace torvane::shell
