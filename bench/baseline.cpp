// The floor for the start-up benchmark: the program's main window made with
// direct GTK 2 calls, centred and shown, then the event loop. It reads no
// layout, connects no handlers, writes no script file and starts no process.
#include <gtk/gtk.h>

#include "bench/baseline_window.hpp"
#include "platform/icon.hpp"
#include "platform/resources.hpp"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  // The program's icon, compiled in and decoded as the program does it, made the
  // default icon of every window.
  GdkPixbuf* icon = platform::LoadIcon(platform::FindResource("MAINICON"));
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);

  GtkWidget* window = baseline::BuildWindow();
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
