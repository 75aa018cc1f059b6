#include "platform/look/paint.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/look/css_gtk3.hpp"

namespace platform {
namespace {

// What lets the colour behind a text show through: a theme may give labels a
// background of their own.
constexpr const char* kSeeThrough =
    "background-color: transparent; background-image: none; text-shadow: none; transition: none;";

// The CSS pseudo-classes of the states a face shows, in the order in which
// later rules win: at rest, under the pointer, pressed, disabled.
struct StateSelector {
  State state;
  const char* pseudo;
};
constexpr StateSelector kFaceStates[] = {{kStateNormal, ""},
                                         {kStatePrelight, ":hover"},
                                         {kStateActive, ":active"},
                                         {kStateSelected, ":checked"},
                                         {kStateInsensitive, ":disabled"}};

// The CSS of a face with a stored colour, in every state: the colour itself
// (no image or gradient of the theme's over it), a frame a shade darker,
// readable text, and, with the focus, a line in the text's colour; each at
// once, without the theme's fading from one state to the next.
std::string FaceCss(Rgb stored) {
  const StateColors colors = FaceColors(stored);
  std::string css;
  for (const StateSelector& at : kFaceStates) {
    const Rgb background = colors.background[at.state];
    css += std::string("button") + at.pseudo + " { background-color: " + HexColor(background) +
           "; background-image: none; color: " + HexColor(colors.text[at.state]) +
           "; border-color: " + HexColor(Mix(background, Rgb{0, 0, 0}, 0.35)) +
           "; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; transition: none; }\n";
  }
  css +=
      "button:focus { outline-style: dashed; outline-width: 1px; outline-offset: -3px; "
      "outline-color: " +
      HexColor(colors.text[kStateNormal]) + "; }\n";
  return css;
}

// The CSS of a button's fitted padding: its border, padding and least size.
std::string FitCss(const ButtonPadding& fit) {
  char css[320];
  std::snprintf(css, sizeof css,
                "button { border-width: %dpx %dpx; padding: %dpx %dpx %dpx %dpx; "
                "min-width: %dpx; min-height: %dpx; }\n",
                fit.ythickness, fit.xthickness, fit.inner_top, fit.inner_right, fit.inner_bottom,
                fit.inner_left, fit.min_width, fit.min_height);
  return css;
}

// Draws the raised frame around `data`, the box, over what `inner` drew.
gboolean DrawRaisedBorder(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* frame = static_cast<GtkWidget*>(data);
  GdkRGBA* background = nullptr;
  GtkStyleContext* context = gtk_widget_get_style_context(frame);
  gtk_style_context_get(context, gtk_style_context_get_state(context), "background-color",
                        &background, nullptr);
  const Rgb bg{static_cast<int>(background->red * 255 + 0.5),
               static_cast<int>(background->green * 255 + 0.5),
               static_cast<int>(background->blue * 255 + 0.5)};
  gdk_rgba_free(background);
  const auto shade = [](Rgb color, double factor) {
    const auto channel = [factor](int value) {
      return std::min(255, static_cast<int>(value * factor));
    };
    return Rgb{channel(color.red), channel(color.green), channel(color.blue)};
  };
  const int width = gtk_widget_get_allocated_width(frame);
  const int height = gtk_widget_get_allocated_height(frame);
  const auto line = [cr](Rgb color, double x0, double y0, double x1, double y1) {
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
  };
  cairo_set_line_width(cr, 1);
  const Rgb light = shade(bg, 1.3), dark = shade(bg, 0.7), black{0, 0, 0};
  const int w = width - 1, h = height - 1;
  line(light, 0, 0, w - 1, 0);  // above, outside
  line(light, 0, 0, 0, h - 1);  // left, outside
  line(bg, 1, 1, w - 2, 1);
  line(bg, 1, 1, 1, h - 2);
  line(dark, 1, h - 1, w - 1, h - 1);  // below, inside
  line(dark, w - 1, 1, w - 1, h - 1);  // right, inside
  line(black, 0, h, w, h);
  line(black, w, 0, w, h);
  return FALSE;
}

// GTK 3 draws the focus line only once the window shows the focus (after a
// key press), but does not redraw the focused widget when that happens: a key
// that moves no focus (Shift, say) left the line undrawn until something else
// redrew the face.
void RedrawFace(GObject*, GParamSpec*, gpointer face) {
  gtk_widget_queue_draw(static_cast<GtkWidget*>(face));
}

// Redraws the face whenever the window it lies in starts or stops showing the
// focus; called again as the face moves into a window.
void FollowFocusVisible(GtkWidget* face, GtkWidget*, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(face);
  constexpr const char* kFollowed = "ventrobik-focus-visible-of";
  if (!GTK_IS_WINDOW(window) || g_object_get_data(G_OBJECT(face), kFollowed) == window) return;
  g_object_set_data(G_OBJECT(face), kFollowed, window);
  g_signal_connect_object(window, "notify::focus-visible", G_CALLBACK(RedrawFace), face,
                          static_cast<GConnectFlags>(0));
}

}  // namespace

void PaintStoredColor(GtkWidget* widget, Paint paint, std::optional<Rgb> color,
                      std::optional<ButtonPadding> fit) {
  if (paint == Paint::kButtonFace) {
    SetWidgetCss(widget, "face", color ? FaceCss(*color) : "");
    SetWidgetCss(widget, "fit", fit ? FitCss(*fit) : "");
    if (color && g_object_get_data(G_OBJECT(widget), "ventrobik-follows-focus") == nullptr) {
      g_object_set_data(G_OBJECT(widget), "ventrobik-follows-focus", widget);
      g_signal_connect(widget, "hierarchy-changed", G_CALLBACK(FollowFocusVisible), nullptr);
      FollowFocusVisible(widget, nullptr, nullptr);
    }
    // The caption is a label of its own, whose colour a theme may set: it takes
    // the face's.
    GtkWidget* caption = gtk_bin_get_child(GTK_BIN(widget));
    if (caption != nullptr) {
      SetWidgetCss(caption, "face",
                   color ? std::string("label { color: inherit; ") + kSeeThrough + " }\n" : "");
    }
    return;
  }
  std::string css;
  if (color) {
    const StateColors colors = FaceColors(*color);
    const Rgb at_rest = colors.background[kStateNormal];
    const Rgb disabled = colors.background[kStateInsensitive];
    switch (paint) {
      case Paint::kBackground:
        css = "* { background-color: " + HexColor(at_rest) +
              "; background-image: none; }\n*:disabled { background-color: " + HexColor(disabled) +
              "; }\n";
        break;
      case Paint::kTextField:
        css = "textview, textview text { background-color: " + HexColor(at_rest) +
              "; background-image: none; color: " + HexColor(colors.text[kStateNormal]) +
              "; }\ntextview:disabled, textview text:disabled { background-color: " +
              HexColor(disabled) + "; color: " + HexColor(colors.text[kStateInsensitive]) + "; }\n";
        break;
      default:  // kTextOn
        css = "* { color: " + HexColor(ReadableOn(*color)) + "; " + kSeeThrough +
              " }\n*:disabled { color: " + HexColor(DimTextOn(*color)) + "; }\n";
        break;
    }
  }
  SetWidgetCss(widget, "color", css);
}

void PaintFont(GtkWidget* widget, const PangoFontDescription* font) {
  std::string css = "* {";
  if (const char* family = pango_font_description_get_family(font)) {
    css += std::string(" font-family: \"") + family + "\";";
  }
  if (const int size = pango_font_description_get_size(font); size > 0) {
    const double units = static_cast<double>(size) / PANGO_SCALE;
    char text[64];
    std::snprintf(text, sizeof text, " font-size: %g%s;", units,
                  pango_font_description_get_size_is_absolute(font) ? "px" : "pt");
    css += text;
  }
  SetWidgetCss(widget, "font", css + " }\n");
}

void AddRaisedBorder(GtkWidget* box, GtkWidget* inner) {
  // As GTK 2 draws a raised frame: two lines on each side, light and the
  // background above and on the left, black and dark below and on the right,
  // shades of the box's own background.
  g_signal_connect_after(inner, "draw", G_CALLBACK(DrawRaisedBorder), box);
}

}  // namespace platform
