#include "platform/look/paint.hpp"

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

}  // namespace

void PaintStoredColor(GtkWidget* widget, Paint paint, std::optional<Rgb> color,
                      std::optional<ButtonPadding> fit) {
  if (paint == Paint::kButtonFace) {
    SetWidgetCss(widget, "face", color ? FaceCss(*color) : "");
    SetWidgetCss(widget, "fit", fit ? FitCss(*fit) : "");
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

void AddRaisedBorder(GtkWidget* box, GtkWidget*) {
  // A light edge above and on the left, a dark one below and on the right,
  // over whatever background the box has; GtkEventBox draws it around its
  // child without moving the child.
  SetWidgetCss(box, "frame",
               "* { border-style: solid; border-width: 1px; border-color: rgba(255,255,255,0.7) "
               "rgba(0,0,0,0.3) rgba(0,0,0,0.3) rgba(255,255,255,0.7); }\n");
}

}  // namespace platform
