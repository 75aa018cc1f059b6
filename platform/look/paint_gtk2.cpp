#include "platform/look/paint.hpp"

#include <cstdio>
#include <set>
#include <string>

namespace platform {
namespace {

// The colour as GTK takes it (16 bits a channel).
GdkColor ToGdkColor(Rgb color) {
  GdkColor gdk{};
  gdk.red = static_cast<guint16>(color.red * 257);
  gdk.green = static_cast<guint16>(color.green * 257);
  gdk.blue = static_cast<guint16>(color.blue * 257);
  return gdk;
}

const char* const kStateNames[kStateCount] = {"NORMAL", "ACTIVE", "PRELIGHT", "SELECTED",
                                              "INSENSITIVE"};

// The rc texts parsed so far. Made before main, so it outlives the exit
// handler that closes the window (whose widgets may still be restyled).
std::set<std::string> parsed_rc;

// Parses an rc text once per run; GTK keeps it, also across theme changes.
void ParseOnce(const std::string& rc) {
  if (parsed_rc.insert(rc).second) gtk_rc_parse_string(rc.c_str());
}

// A style for the faces of one stored colour, bound to every widget whose name
// begins with `name` and to everything inside it (the caption's label).
void DefineFaceStyle(const std::string& name, Rgb stored) {
  const StateColors colors = FaceColors(stored);
  std::string rc = "style \"" + name + "\" {\n  engine \"\" {}\n";
  for (int state = 0; state < kStateCount; ++state) {
    const std::string at = std::string("[") + kStateNames[state] + "] = \"";
    const std::string background = HexColor(colors.background[state]);
    const std::string text = HexColor(colors.text[state]);
    rc += "  bg" + at + background + "\"\n  base" + at + background + "\"\n";
    rc += "  fg" + at + text + "\"\n  text" + at + text + "\"\n";
    rc += "  bg_pixmap" + at + "<none>\"\n";
  }
  rc += "}\nwidget \"*." + name + "*\" style : highest \"" + name + "\"\n";
  ParseOnce(rc);
}

// A style for the padding `fit`, bound to the widgets whose names end in `suffix`.
void DefineFitStyle(const std::string& suffix, const ButtonPadding& fit) {
  const std::string name = "ventrobik" + suffix;
  char body[256];
  std::snprintf(body, sizeof body,
                "  xthickness = %d\n  ythickness = %d\n"
                "  GtkButton::inner-border = {%d, %d, %d, %d}\n"
                "  GtkWidget::focus-line-width = %d\n  GtkWidget::focus-padding = %d\n",
                fit.xthickness, fit.ythickness, fit.inner_left, fit.inner_right, fit.inner_top,
                fit.inner_bottom, fit.focus_width, fit.focus_padding);
  ParseOnce("style \"" + name + "\" {\n" + body + "}\nwidget \"*.ventrobik*" + suffix +
            "\" style : highest \"" + name + "\"\n");
}

// Gives a button the face of a stored colour and the padding `fit` (each
// std::nullopt: the theme's) through rc styles bound to a name of its own.
void StyleButton(GtkWidget* button, std::optional<Rgb> face, std::optional<ButtonPadding> fit) {
  std::string name;
  if (face) {
    name = "ventrobik-face-" + HexColor(*face).substr(1);
    DefineFaceStyle(name, *face);
  }
  if (fit) {
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "-fit-%d-%d-%d-%d-%d-%d-%d-%d", fit->inner_left,
                  fit->inner_right, fit->inner_top, fit->inner_bottom, fit->focus_width,
                  fit->focus_padding, fit->xthickness, fit->ythickness);
    DefineFitStyle(suffix, *fit);
    name = (name.empty() ? "ventrobik" : name) + suffix;
  }
  // Without a name of its own a widget's name is its type's.
  if (name == gtk_widget_get_name(button) ||
      (name.empty() && std::string(G_OBJECT_TYPE_NAME(button)) == gtk_widget_get_name(button))) {
    return;
  }
  // A new name gives a styled button its rc style anew.
  gtk_widget_set_name(button, name.empty() ? nullptr : name.c_str());
  // The caption's label is matched through the button's name too. Resolving
  // the button itself once more, as gtk_widget_reset_rc_styles(button) would,
  // walks every pattern of the theme again only to find the same style.
  gtk_container_forall(
      GTK_CONTAINER(button), [](GtkWidget* child, gpointer) { gtk_widget_reset_rc_styles(child); },
      nullptr);
}

}  // namespace

void PaintStoredColor(GtkWidget* widget, Paint paint, std::optional<Rgb> color,
                      std::optional<ButtonPadding> fit) {
  // Buttons need rc styles: a theme's engine draws a button's face with images
  // or gradients of its own over any background colour, and the caption is a
  // label inside the button, which the button's own style does not reach. Only
  // an rc style can turn the engine off (engine "") and bind the colours to the
  // button and everything in it, by the button's name, above the theme's.
  if (paint == Paint::kButtonFace) {
    StyleButton(widget, color, fit);
    return;
  }
  // The other controls draw with GTK's plain functions in every theme: their
  // own modifier style is enough, in the two states they show (at rest and
  // disabled).
  GtkRcStyle* style = gtk_widget_get_modifier_style(widget);
  const GtkRcFlags flags = paint == Paint::kBackground ? GTK_RC_BG
                           : paint == Paint::kTextField
                               ? static_cast<GtkRcFlags>(GTK_RC_BASE | GTK_RC_TEXT)
                               : GTK_RC_FG;
  const StateColors colors = color ? FaceColors(*color) : StateColors{};
  for (GtkStateType state : {GTK_STATE_NORMAL, GTK_STATE_INSENSITIVE}) {  // numbered as State
    if (paint == Paint::kBackground) {
      // No image of the theme's in place of the colour.
      g_free(style->bg_pixmap_name[state]);
      style->bg_pixmap_name[state] = color ? g_strdup("<none>") : nullptr;
    }
    if (!color) {
      style->color_flags[state] = static_cast<GtkRcFlags>(style->color_flags[state] & ~flags);
      continue;
    }
    switch (paint) {
      case Paint::kBackground:
        style->bg[state] = ToGdkColor(colors.background[state]);
        break;
      case Paint::kTextField:
        style->base[state] = ToGdkColor(colors.background[state]);
        style->text[state] = ToGdkColor(colors.text[state]);
        break;
      default:  // kTextOn
        style->fg[state] =
            ToGdkColor(state == GTK_STATE_NORMAL ? ReadableOn(*color) : DimTextOn(*color));
        break;
    }
    style->color_flags[state] = static_cast<GtkRcFlags>(style->color_flags[state] | flags);
  }
  gtk_widget_modify_style(widget, style);
}

void PaintFont(GtkWidget* widget, const PangoFontDescription* font) {
  gtk_widget_modify_font(widget, const_cast<PangoFontDescription*>(font));
}

void AddRaisedBorder(GtkWidget* box, GtkWidget* inner) {
  g_signal_connect_after(
      inner, "expose-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventExpose* event, gpointer data) -> gboolean {
        auto* frame = static_cast<GtkWidget*>(data);
        GtkAllocation size;
        gtk_widget_get_allocation(frame, &size);
        gtk_paint_shadow(gtk_widget_get_style(frame), gtk_widget_get_window(frame),
                         GTK_STATE_NORMAL, GTK_SHADOW_OUT, &event->area, frame, "frame", 0, 0,
                         size.width, size.height);
        return FALSE;
      }),
      box);
}

}  // namespace platform
