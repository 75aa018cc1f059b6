// A bare window of the same toolkit with the same widgets as the program's
// main window, placed the same way, with GTK's defaults: no stored colours,
// fonts, fitting, icon or accessibility names, no layout reader and no
// process. What the program costs beyond it is the program's own.
#include <gtk/gtk.h>

#include <string>

namespace {

GtkWidget* Put(GtkWidget* fixed, GtkWidget* widget, int left, int top, int width, int height) {
  if (width > 0) gtk_widget_set_size_request(widget, width, height);
  gtk_fixed_put(GTK_FIXED(fixed), widget, left, top);
  return widget;
}

GtkWidget* Button(const char* caption, const char* hint) {
  GtkWidget* button = gtk_button_new_with_mnemonic(caption);
  if (hint != nullptr) gtk_widget_set_tooltip_text(button, hint);
  return button;
}

}  // namespace

int main(int argc, char** argv) {
#if GTK_CHECK_VERSION(3, 0, 0)
  gdk_set_allowed_backends("x11");
#endif
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Ventrobik   (V. 0.2)");
  gtk_window_set_default_size(GTK_WINDOW(window), 891, 356);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);
#if GTK_CHECK_VERSION(3, 0, 0)
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* client = gtk_layout_new(nullptr, nullptr);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
#else
  GtkWidget* column = gtk_vbox_new(FALSE, 0);
  GtkWidget* client = gtk_fixed_new();
  GtkWidget* bar = gtk_hbox_new(FALSE, 0);
#endif
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_box_pack_start(GTK_BOX(column), client, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(column), bar, FALSE, FALSE, 0);

  GtkWidget* panel = gtk_event_box_new();
  gtk_widget_set_size_request(panel, 864, 336);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(panel), fixed);
#if GTK_CHECK_VERSION(3, 0, 0)
  gtk_layout_put(GTK_LAYOUT(client), panel, 16, 0);
#else
  gtk_fixed_put(GTK_FIXED(client), panel, 16, 0);
#endif
  Put(fixed, Button("Start Befehl", nullptr), 80, 288, 112, 25);
  Put(fixed, gtk_label_new("Befehl:"), 24, 248, 0, 0);
  GtkWidget* edit = Put(fixed, gtk_entry_new(), 80, 249, 368, 23);
  gtk_entry_set_text(GTK_ENTRY(edit), "sudo fwupdmgr refresh");
  gtk_widget_set_tooltip_text(edit, "auszuführender Befehl");
  GtkWidget* stop = Put(fixed, Button("Ende / Abbruch", nullptr), 336, 288, 112, 25);
  gtk_widget_set_sensitive(stop, FALSE);
  GtkWidget* memo = Put(fixed, gtk_text_view_new(), 464, 25, 376, 247);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(memo), GTK_WRAP_WORD);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(memo), FALSE);
  std::string lines;
  for (int line = 1; line <= 15; ++line) {
    lines += " Zeile " + std::to_string(line) + " der Anleitung, etwa so lang wie die echte.\n";
  }
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(memo)), lines.c_str(), -1);
  Put(fixed, Button("sudo apt install fwupdate", "Befehl installiert das Paket."), 240, 72, 208,
      25);
  Put(fixed, Button("sudo fwupdmgr get-devices", "Befehl zeigt alle Geräte an."), 240, 112, 208,
      25);
  Put(fixed,
      Button("sudo fwupdmgr get-updates & sudo fwupdmgr update", "Befehl aktualisiert alles."), 80,
      192, 368, 25);
  Put(fixed, Button("sudo fwupdmgr refresh", "Befehl aktualisiert die Datenbank."), 240, 152, 208,
      25);
  Put(fixed,
      Button("Vendor Firmware Service - InternetSeite: https://fwupd.org/", "Aufruf mit Firefox."),
      24, 25, 424, 25);

  GtkWidget* status = gtk_statusbar_new();
  gtk_widget_set_size_request(status, 800, -1);
  gtk_statusbar_push(GTK_STATUSBAR(status), 0,
                     "Programm Ventrobik gestartet. Die Voreinstellungen sind optimal!");
  gtk_box_pack_start(GTK_BOX(bar), status, FALSE, FALSE, 0);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
