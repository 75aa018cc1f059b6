/*
 * Builds a complete GTK 2 window from fixed texts, positions and colours, and replaces a small
 * script file through a temporary neighbour. BuildWindow works from the outside in: window,
 * vertical box, fixed client area, green panel, then the controls that Put places on the panel's
 * inner fixed container. Three passes follow and depend on that order: the font goes onto every
 * widget in the panel, the focus order is set, and FitCaptions measures the texts in their final
 * font. WriteScriptBare shares no state with the window code, and it reports failure only through
 * its result.
 */
#include "bench/baseline_window.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/icon.hpp"
#include "platform/look.hpp"
#include "platform/resources.hpp"

namespace baseline {
namespace {

constexpr platform::Rgb kGreen{0xC0, 0xDC, 0xC0};
constexpr platform::Rgb kCream{0xFF, 0xFB, 0xF0};
constexpr platform::Rgb kSkyBlue{0xA6, 0xCA, 0xF0};

constexpr const char* kInstructions =
    " Das Programm ist eine stark vereinfachte GUI\n"
    " der Befehle zum Aktualisieren der Firmware.\n"
    " Es ist selbsterklärend und intuitiv bedienbar.\n"
    " Der Befehl ist editierbar und damit ist eine individuelle \n"
    " Anpassung der Befehle möglich (auch anderer Befehle). \n"
    " Besondere Vorsicht ist bei der Abarbeitung von Befehlen \n"
    " mit root-Rechten geboten!  Die Abarbeitung ist im \n"
    " Terminal-Fenster sichtbar. Skript wird in /tmp angelegt.\n"
    " Beachte Statuszeile! Beachte längere Laufzeit! \n"
    " Wichtig: .<xterm> und Firefox müssen installiert sein!\n"
    "              . Anwendung nur in debian oder debian-Derivaten! \n"
    " \n"
    " \"Wer seine Firmware pflegt, schläft ruhiger.\"\n"
    "\n"
    " Firmware-Daten: fwupd und LVFS (Vendor Firmware Service).";

// The font on a widget and everything inside it (a button's label too).
void ModifyFontDeep(GtkWidget* widget, PangoFontDescription* font) {
  // A font set on a container does not reach its children, hence the recursion. It covers only
  // widgets already inside, so it has to run after the last one is added.
  gtk_widget_modify_font(widget, font);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          ModifyFontDeep(child, static_cast<PangoFontDescription*>(data));
        },
        font);
  }
}

// Puts a child at its place and size on a fixed container and shows it.
void Put(GtkWidget* fixed, GtkWidget* child, int left, int top, int width, int height) {
  // A negative width leaves the child at its natural size; the "Befehl:" label is placed this way
  // with -1, -1.
  if (width >= 0) gtk_widget_set_size_request(child, width, height);
  gtk_fixed_put(GTK_FIXED(fixed), child, left, top);
  gtk_widget_show(child);
}

// The label is read as mnemonic text, where a single underscore marks the next character as the
// access key. A caption that may hold literal underscores must go through Mnemonic first.
GtkWidget* Button(const char* label, const char* tooltip) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  if (tooltip != nullptr) gtk_widget_set_tooltip_text(button, tooltip);
  return button;
}

// The caption as a mnemonic text: underscores stand for themselves.
std::string Mnemonic(const std::string& caption) {
  std::string text;
  for (const char c : caption) {
    text += c;
    // Doubling makes GTK draw one underscore: "a_b" becomes "a__b" and shows as "a_b".
    if (c == '_') text += '_';
  }
  return text;
}

// The raised border, drawn over the panel's background around its edge.
gboolean DrawPanelBorder(GtkWidget* fixed, GdkEventExpose* event, gpointer) {
  // The fixed container has no window of its own, so the border goes into the window of the event
  // box around it. Coordinates there start at the box's own corner, which is why the shadow begins
  // at 0, 0 and only the allocation's width and height are used.
  GtkWidget* box = gtk_widget_get_parent(fixed);
  GtkAllocation size;
  gtk_widget_get_allocation(box, &size);
  gtk_paint_shadow(gtk_widget_get_style(box), gtk_widget_get_window(box), GTK_STATE_NORMAL,
                   GTK_SHADOW_OUT, &event->area, box, "frame", 0, 0, size.width, size.height);
  return FALSE;
}

// What keeps the window readable and whole under any theme, as the program
// does it: the text that fits its buttons and the field (measured once the
// window is complete; under GTK's own theme nothing needs to change).
void FitCaptions(GtkWidget* fixed, GtkWidget* sky_blue) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
  for (GList* item = children; item != nullptr; item = item->next) {
    auto* widget = static_cast<GtkWidget*>(item->data);
    // The window has not been realized yet, so the style must be attached before thickness,
    // padding or text size can be read from it.
    gtk_widget_ensure_style(widget);
    GtkAllocation size;
    // Reads back the size that Put requested, not an allocation, since nothing has been laid out
    // at this point. The label's -1, -1 does no harm because only buttons and entries are handled
    // below.
    gtk_widget_get_size_request(widget, &size.width, &size.height);
    if (GTK_IS_BUTTON(widget)) {
      GtkRequisition need;
      gtk_widget_size_request(gtk_bin_get_child(GTK_BIN(widget)), &need);
      const platform::ButtonPadding padding = platform::ButtonPaddingOf(widget);
      platform::ButtonPadding wanted = padding;
      const bool coloured = widget == sky_blue;
      if (coloured) wanted.focus_width = std::max(wanted.focus_width, 1);  // a visible focus
      // A button is restyled only if its padding has to change or its caption would not fit in the
      // space the padding leaves. Otherwise the theme's own look stays untouched.
      if (wanted != padding || platform::ChildWidth(wanted, size.width) < need.width ||
          platform::ChildHeight(wanted, size.height) < need.height) {
        platform::StyleButton(
            widget, coloured ? std::optional(kSkyBlue) : std::nullopt,
            platform::PaddingToFit(wanted, size.width, size.height, need.width, need.height));
      }
    } else if (GTK_IS_ENTRY(widget)) {
      PangoRectangle text;
      pango_layout_get_pixel_extents(gtk_entry_get_layout(GTK_ENTRY(widget)), nullptr, &text);
      // The frame takes ythickness at both top and bottom. With a height of 23 and a thickness of
      // 2, 19 pixels remain, so a text 20 pixels high loses the inner border above and below and
      // keeps 2 pixels left and right.
      if (text.height > size.height - 2 * gtk_widget_get_style(widget)->ythickness) {
        const GtkBorder border{2, 2, 0, 0};
        gtk_entry_set_inner_border(GTK_ENTRY(widget), &border);
      }
    }
  }
  // Frees only the list; the widgets still belong to the container.
  g_list_free(children);
}

GtkWidget* StatusBar() {
  // Two status bars share this box: a text panel 800 pixels wide at the start, and a second one
  // that holds the resize grip and takes the remaining width.
  GtkWidget* bar = gtk_hbox_new(FALSE, 0);
  GtkWidget* grip = gtk_statusbar_new();
  gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(grip), TRUE);
  gtk_widget_set_name(grip, "ventrobik-statusbar-grip");
  gtk_box_pack_end(GTK_BOX(bar), grip, TRUE, TRUE, 0);
  gtk_widget_show(grip);
  atk_object_set_role(gtk_widget_get_accessible(bar), ATK_ROLE_STATUSBAR);
  atk_object_set_name(gtk_widget_get_accessible(bar), "Statuszeile");
  // 21 pixels high, or more when the system font needs more.
  g_signal_connect_after(bar, "size-request",
                         G_CALLBACK(+[](GtkWidget*, GtkRequisition* requisition, gpointer) {
                           requisition->height = std::max(requisition->height, 21);
                         }),
                         nullptr);

  GtkWidget* panel = gtk_statusbar_new();
  gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(panel), FALSE);
  gtk_widget_set_size_request(panel, 800, -1);
  gtk_box_pack_start(GTK_BOX(bar), panel, FALSE, FALSE, 0);
  gtk_widget_show(panel);
  // A text longer than the panel is its tooltip.
  g_signal_connect_after(
      GTK_STATUSBAR(panel)->label, "size-allocate",
      G_CALLBACK(+[](GtkWidget* label, GtkAllocation*, gpointer statusbar) {
        const bool cut = pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)));
        // Runs at each allocation of the label, so a null text removes the tooltip again once the
        // message fits.
        gtk_widget_set_tooltip_text(static_cast<GtkWidget*>(statusbar),
                                    cut ? gtk_label_get_text(GTK_LABEL(label)) : nullptr);
      }),
      panel);
  gtk_statusbar_push(GTK_STATUSBAR(panel), 0,
                     "Programm Ventrobik gestartet. Die Voreinstellungen sind optimal!");
  return bar;
}

void SetFocusChain(GtkWidget* container, std::initializer_list<GtkWidget*> widgets) {
  GList* chain = nullptr;
  for (GtkWidget* widget : widgets) chain = g_list_append(chain, widget);
  gtk_container_set_focus_chain(GTK_CONTAINER(container), chain);
  // GTK keeps its own copy of the chain, so the list can go.
  g_list_free(chain);
}

}  // namespace

GtkWidget* BuildWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Ventrobik   (V. 0.2)");
  gtk_window_set_default_size(GTK_WINDOW(window), 891, 356);
  // The window's own icon, as the layout gives the form one (the program's icon
  // again, decoded a second time).
  GdkPixbuf* icon = platform::LoadIcon(platform::FindResource("MAINICON"));
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  // The window holds its own reference to the icon, so the one from loading is dropped here.
  g_object_unref(icon);
  // The window requests no size of its own, as the program's form does.
  gtk_widget_set_size_request(window, 0, 0);

  GtkWidget* vbox = gtk_vbox_new(FALSE, 0);
  GtkWidget* client = gtk_fixed_new();
  // Without this, the client area would request room for its contents, 16 + 864 = 880 pixels wide,
  // and the window could not be made smaller than that.
  gtk_widget_set_size_request(client, 0, 0);
  // Its own window clips the children. Of the 356 pixels of height, a 21 pixel status bar leaves
  // 335, one less than the panel's 336, and the excess must not be painted over the bar. The flag
  // has to be set before the widget is realized.
  gtk_widget_set_has_window(client, TRUE);  // the status bar stays in front
  gtk_box_pack_start(GTK_BOX(vbox), client, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), vbox);
  gtk_widget_show(client);
  gtk_widget_show(vbox);

  // The green panel with its raised border.
  GtkWidget* panel = gtk_event_box_new();
  GtkWidget* inner = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(panel), inner);
  gtk_widget_show(inner);
  g_signal_connect_after(inner, "expose-event", G_CALLBACK(DrawPanelBorder), nullptr);
  // Green at rest and faded when disabled, and no image of the theme's in its place.
  const platform::StateColors green = platform::FaceColors(kGreen);
  // This is the widget's own modifier style, edited in place; the edits take effect through
  // gtk_widget_modify_style below.
  GtkRcStyle* panel_style = gtk_widget_get_modifier_style(panel);
  for (GtkStateType state : {GTK_STATE_NORMAL, GTK_STATE_INSENSITIVE}) {
    panel_style->bg[state] = platform::ToGdkColor(green.background[state]);
    panel_style->color_flags[state] =
        static_cast<GtkRcFlags>(panel_style->color_flags[state] | GTK_RC_BG);
    // The style frees this name with g_free, so it needs an allocated copy rather than the
    // literal.
    panel_style->bg_pixmap_name[state] = g_strdup("<none>");
  }
  gtk_widget_modify_style(panel, panel_style);
  Put(client, panel, 16, 0, 864, 336);

  GtkWidget* start = Button("Start Befehl", nullptr);
  Put(inner, start, 80, 288, 112, 25);
  GtkWidget* label = gtk_label_new_with_mnemonic("Befehl:");
  const GdkColor label_text = platform::ToGdkColor(platform::ReadableOn(kGreen));
  const GdkColor label_dim =
      platform::ToGdkColor(platform::Mix(platform::ReadableOn(kGreen), kGreen, 0.55));
  gtk_widget_modify_fg(label, GTK_STATE_NORMAL, &label_text);
  gtk_widget_modify_fg(label, GTK_STATE_INSENSITIVE, &label_dim);
  Put(inner, label, 24, 248, -1, -1);
  GtkWidget* edit = gtk_entry_new();
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), edit);
  atk_object_set_name(gtk_widget_get_accessible(edit), "Befehl:");
  gtk_widget_set_tooltip_text(edit, "auszuführender Befehl");
  gtk_entry_set_text(GTK_ENTRY(edit), "sudo fwupdmgr refresh");
  Put(inner, edit, 80, 249, 368, 23);
  GtkWidget* stop = Button("Ende / Abbruch", nullptr);
  gtk_widget_set_sensitive(stop, FALSE);
  Put(inner, stop, 336, 288, 112, 25);

  GtkWidget* memo = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(memo), GTK_WRAP_WORD);
  // Tab moves the focus onward instead of being taken by the text view.
  gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(memo), FALSE);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(memo)), kInstructions, -1);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(memo), FALSE);
  const platform::StateColors cream = platform::FaceColors(kCream);
  for (GtkStateType state : {GTK_STATE_NORMAL, GTK_STATE_INSENSITIVE}) {
    const GdkColor base = platform::ToGdkColor(cream.background[state]);
    const GdkColor text = platform::ToGdkColor(cream.text[state]);
    // A text view paints its text area with the base and text colours, not with bg and fg as the
    // panel and label do.
    gtk_widget_modify_base(memo, state, &base);
    gtk_widget_modify_text(memo, state, &text);
  }
  atk_object_set_name(gtk_widget_get_accessible(memo), "Anleitung");
  Put(inner, memo, 464, 25, 376, 247);

  GtkWidget* install =
      Button("sudo apt install fwupdate",
             "Befehl installiert das Paket \"fwupdate\" (evtl. schon vorinstalliert).");
  Put(inner, install, 240, 72, 208, 25);
  GtkWidget* devices = Button("sudo fwupdmgr get-devices",
                              "Befehl zeigt alle erkannten, angeschlossenen Geräte an.");
  Put(inner, devices, 240, 112, 208, 25);
  // The stored caption's "&&" is one literal ampersand on the face.
  GtkWidget* update = Button("sudo fwupdmgr get-updates & sudo fwupdmgr update",
                             "Befehl aktualisiert die erkannte Hardware.");
  Put(inner, update, 80, 192, 368, 25);
  GtkWidget* refresh = Button("sudo fwupdmgr refresh", "Befehl aktualisiert Firmwaredatenbank.");
  Put(inner, refresh, 240, 152, 208, 25);
  const std::string internet_caption = Mnemonic(
      std::string("Vendor Firmware Service - InternetSeite: ") + VENTROBIK_SERVICE_ADDRESS);
  GtkWidget* internet =
      Button(internet_caption.c_str(), "Aufruf Vendor Firmware Service mit Firefox.");
  platform::StyleButton(internet, kSkyBlue, std::nullopt);  // in every theme, with shades
  Put(inner, internet, 24, 25, 424, 25);

  // Arial, 13 pixels, on the panel and everything in it.
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Arial");
  // Pango counts in units of 1/1024, so 13 pixels are passed as 13312.
  pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
  ModifyFontDeep(panel, font);
  pango_font_description_free(font);

  SetFocusChain(client, {panel});
  // Tab follows this order, which differs from the order of creation: the command row comes first
  // and the address button last, although that button sits at the top.
  SetFocusChain(inner, {start, edit, stop, memo, install, devices, update, refresh, internet});

  GtkWidget* status = StatusBar();
  gtk_box_pack_end(GTK_BOX(vbox), status, FALSE, FALSE, 0);
  gtk_widget_show(status);
  // Has to come after the font pass, because it compares text sizes in the final font with the
  // requested sizes.
  FitCaptions(inner, internet);
  return window;
}

bool WriteScriptBare(const std::string& path, std::string_view text, mode_t mode) {
  struct stat old = {};
  // lstat looks at the path itself, so a symbolic link fails the regular-file test below instead
  // of being followed.
  const bool exists = lstat(path.c_str(), &old) == 0;
  if (exists && (!S_ISREG(old.st_mode) || old.st_uid != geteuid() || old.st_nlink != 1)) {
    return false;
  }
  // For "/tmp/Ventrobik.sh" this is 5, which gives the template "/tmp/.Ventrobik.sh.XXXXXX".
  // Without a slash, npos + 1 wraps to 0 and the directory part is empty. Staying in the same
  // directory keeps the rename within one file system.
  const std::size_t slash = path.rfind('/') + 1;  // 0 without a slash
  std::string fresh = path.substr(0, slash) + "." + path.substr(slash) + ".XXXXXX";
  // Replaces the X's in place, so `fresh` then holds the real name that rename needs.
  const int fd = mkostemp(fresh.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // A short write counts as failure. The mask strips the file type: 0100700 becomes 0700, so a
  // script already made executable stays so after rewriting. Unlike a mode given at creation,
  // fchmod is not reduced by the umask.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       fchmod(fd, exists ? old.st_mode & 07777 : mode) == 0;
  // close comes first so that the descriptor is released even after a failed write. The rename
  // runs only if everything before it succeeded; until then the old script stays in place
  // unchanged.
  return close(fd) == 0 && written && rename(fresh.c_str(), path.c_str()) == 0;
}

}  // namespace baseline
