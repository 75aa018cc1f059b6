// A bare window of the same toolkit with the same widgets as the program's
// main window, placed the same way and showing the same texts (taken from the
// stored layout when the bare window is built), with GTK's defaults: no stored
// colours, fonts, fitting, icon or accessibility names, no layout reader and
// no process. What the program costs beyond it is the program's own.
//
// With --stored-look it also shows what the stored layout asks of these
// widgets, with plain GTK calls: the panel's font (Arial, 13 px) on the panel
// and everything on it, the panel's, the instructions' and the web-page
// button's colours, the panel's raised border, the window icon, and the
// accessible names (the field named by its label, "Anleitung",
// "Statuszeile"). Still no fitting and no layout reader.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bare_window_texts.h"

namespace {

// The stored hint of a component, or none.
const char* Hint(const char* component) {
  for (const auto& [name, hint] : kHints) {
    if (std::strcmp(name, component) == 0) return hint;
  }
  return nullptr;
}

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

// The program's icon as the build draws it: a square of pixels, four bytes
// each (red, green, blue, alpha), compiled in as the program has it, and its
// size in bytes.
asm(".section .rodata\n"
    ".balign 4\n"
    "bare_window_icon:\n"
    ".incbin \"" BARE_WINDOW_ICON_RGBA
    "\"\n"
    "bare_window_icon_end:\n"
    ".balign 4\n"
    "bare_window_icon_size:\n"
    ".long bare_window_icon_end - bare_window_icon\n"
    ".previous\n");
extern "C" const unsigned char bare_window_icon[];
extern "C" const unsigned int bare_window_icon_size;

// The stored colours: the panel's, the instructions' background, the web-page
// button's face (a lighter shade under the pointer, a darker one pressed, as
// the program shades it), and the text on each, black.
#if GTK_CHECK_VERSION(3, 0, 0)
constexpr const char* kStoredCss =
    "#panel { background-color: #C0DCC0; background-image: none; color: #000000;"
    " font-family: \"Arial\"; font-size: 13px; }\n"
    "#memo, #memo text { background-color: #FFFBF0; background-image: none; color: #000000; }\n"
    "#web { background-color: #A6CAF0; background-image: none; color: #000000; }\n"
    "#web:hover { background-color: #C1DAF5; }\n"
    "#web:active { background-color: #85A2C0; }\n";
#else
GdkColor Color(guint16 red, guint16 green, guint16 blue) {
  return GdkColor{0, static_cast<guint16>(red * 257), static_cast<guint16>(green * 257),
                  static_cast<guint16>(blue * 257)};
}

// GTK 2 gives a font to no widget inside another: the panel, and each widget
// on it down to the buttons' captions, gets it of its own.
void ModifyFontDeep(GtkWidget* widget, gpointer font) {
  gtk_widget_modify_font(widget, static_cast<PangoFontDescription*>(font));
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), ModifyFontDeep, font);
}
#endif

// The panel's raised border, drawn over the panel's content once it is drawn.
#if GTK_CHECK_VERSION(3, 0, 0)
gboolean DrawRaisedBorder(GtkWidget* inner, cairo_t* cr, gpointer) {
  // Shades of the panel's colour: light above and on the left, dark and black
  // below and on the right, two lines on each side.
  const auto line = [cr](double shade, double x0, double y0, double x1, double y1) {
    const auto channel = [shade](int value) { return std::min(255.0, value * shade) / 255.0; };
    cairo_set_source_rgb(cr, channel(0xC0), channel(0xDC), channel(0xC0));
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
  };
  cairo_set_line_width(cr, 1);
  const int w = gtk_widget_get_allocated_width(inner) - 1;
  const int h = gtk_widget_get_allocated_height(inner) - 1;
  line(1.3, 0, 0, w - 1, 0);
  line(1.3, 0, 0, 0, h - 1);
  line(1.0, 1, 1, w - 2, 1);
  line(1.0, 1, 1, 1, h - 2);
  line(0.7, 1, h - 1, w - 1, h - 1);
  line(0.7, w - 1, 1, w - 1, h - 1);
  line(0.0, 0, h, w, h);
  line(0.0, w, 0, w, h);
  return FALSE;
}
#else
gboolean DrawRaisedBorder(GtkWidget* inner, GdkEventExpose* event, gpointer) {
  GtkAllocation size;
  gtk_widget_get_allocation(inner, &size);
  gtk_paint_shadow(gtk_widget_get_style(inner), gtk_widget_get_window(inner), GTK_STATE_NORMAL,
                   GTK_SHADOW_OUT, &event->area, inner, "frame", 0, 0, size.width, size.height);
  return FALSE;
}
#endif

// The name a screen reader gives the widget.
void SetAccessibleName(GtkWidget* widget, const char* name) {
  g_object_set(gtk_widget_get_accessible(widget), "accessible-name", name, nullptr);
}

// What the stored layout asks of the widgets beyond GTK's defaults.
void ApplyStoredLook(GtkWidget* window, GtkWidget* panel, GtkWidget* label, GtkWidget* edit,
                     GtkWidget* memo, GtkWidget* web, GtkWidget* status) {
  int side = 0;
  while (4u * (side + 1) * (side + 1) <= bare_window_icon_size) ++side;
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(bare_window_icon, GDK_COLORSPACE_RGB, TRUE, 8, side,
                                             side, 4 * side, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);

  gtk_label_set_mnemonic_widget(GTK_LABEL(label), edit);
  SetAccessibleName(edit, gtk_label_get_text(GTK_LABEL(label)));
  SetAccessibleName(memo, "Anleitung");
  SetAccessibleName(status, "Statuszeile");

  g_signal_connect_after(gtk_bin_get_child(GTK_BIN(panel)),
                         GTK_CHECK_VERSION(3, 0, 0) ? "draw" : "expose-event",
                         G_CALLBACK(DrawRaisedBorder), nullptr);

#if GTK_CHECK_VERSION(3, 0, 0)
  // One provider for the window; the font and the text colour pass from the
  // panel to what is on it.
  gtk_widget_set_name(panel, "panel");
  gtk_widget_set_name(memo, "memo");
  gtk_widget_set_name(web, "web");
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStoredCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
#else
  PangoFontDescription* font = pango_font_description_from_string("Arial");
  pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
  ModifyFontDeep(panel, font);
  pango_font_description_free(font);
  const GdkColor black = Color(0, 0, 0);
  const GdkColor panel_color = Color(0xC0, 0xDC, 0xC0);
  gtk_widget_modify_bg(panel, GTK_STATE_NORMAL, &panel_color);
  gtk_widget_modify_fg(label, GTK_STATE_NORMAL, &black);
  const GdkColor cream = Color(0xFF, 0xFB, 0xF0);
  gtk_widget_modify_base(memo, GTK_STATE_NORMAL, &cream);
  gtk_widget_modify_text(memo, GTK_STATE_NORMAL, &black);
  const struct {
    GtkStateType state;
    GdkColor face;
  } faces[] = {{GTK_STATE_NORMAL, Color(0xA6, 0xCA, 0xF0)},
               {GTK_STATE_PRELIGHT, Color(0xC1, 0xDA, 0xF5)},
               {GTK_STATE_ACTIVE, Color(0x85, 0xA2, 0xC0)}};
  GtkWidget* caption = gtk_bin_get_child(GTK_BIN(web));
  for (const auto& [state, face] : faces) {
    gtk_widget_modify_bg(web, state, &face);
    gtk_widget_modify_fg(caption, state, &black);
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
#if GTK_CHECK_VERSION(3, 0, 0)
  gdk_set_allowed_backends("x11");
#endif
  gtk_init(&argc, &argv);
  const bool stored_look = argc == 2 && std::strcmp(argv[1], "--stored-look") == 0;
  if (argc > 1 && !stored_look) {
    std::fprintf(stderr, "usage: %s [--stored-look]\n", argv[0]);
    return 2;
  }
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
  GtkWidget* label = Put(fixed, gtk_label_new("Befehl:"), 24, 248, 0, 0);
  GtkWidget* edit = Put(fixed, gtk_entry_new(), 80, 249, 368, 23);
  gtk_entry_set_text(GTK_ENTRY(edit), "sudo fwupdmgr refresh");
  gtk_widget_set_tooltip_text(edit, Hint("EditBefehl"));
  GtkWidget* stop = Put(fixed, Button("Ende / Abbruch", nullptr), 336, 288, 112, 25);
  gtk_widget_set_sensitive(stop, FALSE);
  GtkWidget* memo = Put(fixed, gtk_text_view_new(), 464, 25, 376, 247);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(memo), GTK_WRAP_WORD);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(memo), FALSE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(memo)), kInstructionLines, -1);
  Put(fixed, Button("sudo apt install fwupdate", Hint("ButtonInstall")), 240, 72, 208, 25);
  Put(fixed, Button("sudo fwupdmgr get-devices", Hint("ButtonGeraete")), 240, 112, 208, 25);
  Put(fixed, Button("sudo fwupdmgr get-updates & sudo fwupdmgr update", Hint("ButtonUpdate")), 80,
      192, 368, 25);
  Put(fixed, Button("sudo fwupdmgr refresh", Hint("ButtonRefresh")), 240, 152, 208, 25);
  GtkWidget* web = Put(
      fixed,
      Button("Vendor Firmware Service - InternetSeite: https://fwupd.org/", Hint("ButtonInternet")),
      24, 25, 424, 25);

  GtkWidget* status = gtk_statusbar_new();
  gtk_widget_set_size_request(status, 800, -1);
  gtk_statusbar_push(GTK_STATUSBAR(status), 0,
                     "Programm Ventrobik gestartet. Die Voreinstellungen sind optimal!");
  gtk_box_pack_start(GTK_BOX(bar), status, FALSE, FALSE, 0);
#if !GTK_CHECK_VERSION(3, 0, 0)
  // The size grip at the window's right end, in a status bar of its own that
  // fills the room after the panel.
  gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(status), FALSE);
  GtkWidget* grip = gtk_statusbar_new();
  gtk_box_pack_end(GTK_BOX(bar), grip, TRUE, TRUE, 0);
  // To screen readers no second status bar, only room to drag in.
  if (stored_look) {
    g_object_set(gtk_widget_get_accessible(grip), "accessible-role", ATK_ROLE_FILLER, nullptr);
  }
#endif
  if (stored_look) ApplyStoredLook(window, panel, label, edit, memo, web, status);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
