// The floor for the start-up benchmark: the program's main window made with
// direct GTK 2 calls, centred and shown, then the event loop. It reads no
// layout and connects no handlers; it does the program's own start-up work with
// bare calls: the guards on the display, the script file with its first line
// (checked, written beside it and renamed over it) and chmod started on it, not
// awaited.
#include <gtk/gtk.h>
#include <spawn.h>

extern char** environ;

#include "bench/baseline_window.hpp"
#include "platform/gui/icon.hpp"
#include "platform/gui/resources.hpp"

// Last: Xlib's macros would clash with names above.
#include <gdk/gdkx.h>

namespace {

// The program's guards on the display, as bare pass-throughs: the display lost,
// X errors, and every event seen before the toolkit sees it.
XIOErrorHandler toolkit_display_lost = nullptr;
XErrorHandler toolkit_x_error = nullptr;
int OnDisplayLost(Display* display) {
  return toolkit_display_lost(display);
}
int OnXError(Display* display, XErrorEvent* error) {
  return toolkit_x_error(display, error);
}
GdkFilterReturn SeeEvent(GdkXEvent*, GdkEvent*, gpointer) {
  return GDK_FILTER_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  toolkit_display_lost = XSetIOErrorHandler(OnDisplayLost);
  toolkit_x_error = XSetErrorHandler(OnXError);
  gdk_window_add_filter(nullptr, SeeEvent, nullptr);

  // The program's icon, compiled in and decoded as the program does it, made the
  // default icon of every window.
  GdkPixbuf* icon = platform::LoadIcon(platform::FindResource("MAINICON"));
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);

  GtkWidget* window = baseline::BuildWindow();

  const char* const script = "/tmp/Ventrobik.sh";
  if (!baseline::WriteScriptBare(script, "#!/bin/bash\n", 0644)) return 1;
  char* const chmod_argv[] = {const_cast<char*>("chmod"), const_cast<char*>("700"),
                              const_cast<char*>(script), nullptr};
  pid_t chmod_pid = 0;
  posix_spawnp(&chmod_pid, "chmod", nullptr, nullptr, chmod_argv, environ);

  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     gtk_main_quit();
                     return TRUE;
                   }),
                   nullptr);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_show(window);
  gtk_main();
  return 0;
}
