#include "platform/look/look.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace platform {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
// What a disabled face fades towards: a neutral light grey.
constexpr Rgb kDisabledGrey{0xD6, 0xD6, 0xD6};

const char* const kStateNames[5] = {"NORMAL", "ACTIVE", "PRELIGHT", "SELECTED", "INSENSITIVE"};

// The linear light of an sRGB channel value (0 to 255), as the guidelines define it.
double LinearLight(int value) {
  const double c = (value & 0xFF) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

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
  for (int state = 0; state < 5; ++state) {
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

// The inner border that the theme gives a button or a field, or the widget's own
// of `own` pixels on every side where the theme gives none.
GtkBorder InnerBorderOf(GtkWidget* widget, int own) {
  GtkBorder* set = nullptr;
  gtk_widget_style_get(widget, "inner-border", &set, nullptr);
  if (set == nullptr) return GtkBorder{own, own, own, own};
  const GtkBorder inner = *set;
  gtk_border_free(set);
  return inner;
}

}  // namespace

Rgb RgbFromBgr(std::uint32_t bgr) {
  return Rgb{static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
             static_cast<int>((bgr >> 16) & 0xFF)};
}

GdkColor ToGdkColor(Rgb color) {
  GdkColor gdk{};
  gdk.red = static_cast<guint16>(color.red * 257);
  gdk.green = static_cast<guint16>(color.green * 257);
  gdk.blue = static_cast<guint16>(color.blue * 257);
  return gdk;
}

std::string HexColor(Rgb color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red & 0xFF, color.green & 0xFF,
                color.blue & 0xFF);
  return text;
}

double RelativeLuminance(Rgb color) {
  return 0.2126 * LinearLight(color.red) + 0.7152 * LinearLight(color.green) +
         0.0722 * LinearLight(color.blue);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb Mix(Rgb from, Rgb to, double amount) {
  auto channel = [amount](int a, int b) {  // rounded to the nearest; never below 0
    return static_cast<int>(a + (b - a) * amount + 0.5);
  };
  return Rgb{channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue)};
}

Rgb ReadableOn(Rgb background) {
  return ContrastRatio(background, kBlack) >= ContrastRatio(background, kWhite) ? kBlack : kWhite;
}

StateColors FaceColors(Rgb stored) {
  // Under the pointer a lighter shade, pressed (and selected) a darker one;
  // both darker on a nearly white colour, both lighter on a nearly black one.
  const double luminance = RelativeLuminance(stored);
  const Rgb hover = luminance < 0.8 ? Mix(stored, kWhite, 0.3) : Mix(stored, kBlack, 0.08);
  const Rgb pressed = luminance > 0.02 ? Mix(stored, kBlack, 0.2) : Mix(stored, kWhite, 0.15);
  const Rgb disabled = Mix(stored, kDisabledGrey, 0.6);
  StateColors colors{};
  const Rgb backgrounds[5] = {stored, pressed, hover, pressed, disabled};
  for (int state = 0; state < 5; ++state) {
    colors.background[state] = backgrounds[state];
    colors.text[state] = ReadableOn(backgrounds[state]);
  }
  // Disabled text stays legible but dim, as disabled captions are.
  colors.text[GTK_STATE_INSENSITIVE] = Mix(colors.text[GTK_STATE_INSENSITIVE], disabled, 0.55);
  return colors;
}

ButtonPadding ButtonPaddingOf(GtkWidget* button) {
  ButtonPadding padding;
  GtkStyle* style = gtk_widget_get_style(button);
  padding.xthickness = style->xthickness;
  padding.ythickness = style->ythickness;
  gtk_widget_style_get(button, "focus-line-width", &padding.focus_width, "focus-padding",
                       &padding.focus_padding, nullptr);
  // GtkButton's own inner border is one pixel on every side.
  const GtkBorder inner = InnerBorderOf(button, 1);
  padding.inner_left = inner.left;
  padding.inner_right = inner.right;
  padding.inner_top = inner.top;
  padding.inner_bottom = inner.bottom;
  return padding;
}

int ChildWidth(const ButtonPadding& p, int width) {
  return width - 2 * p.xthickness - p.inner_left - p.inner_right -
         2 * (p.focus_width + p.focus_padding);
}

int ChildHeight(const ButtonPadding& p, int height) {
  return height - 2 * p.ythickness - p.inner_top - p.inner_bottom -
         2 * (p.focus_width + p.focus_padding);
}

ButtonPadding PaddingToFit(ButtonPadding p, int width, int height, int need_width,
                           int need_height) {
  // One pixel at a time, the larger side of a pair first, so that the child
  // stays as near the middle as the theme had it.
  auto shrink_pair = [](int& a, int& b) {
    int& larger = a >= b ? a : b;
    if (larger == 0) return false;
    --larger;
    return true;
  };
  while (ChildHeight(p, height) < need_height && shrink_pair(p.inner_top, p.inner_bottom)) {
  }
  while (ChildWidth(p, width) < need_width && shrink_pair(p.inner_left, p.inner_right)) {
  }
  while ((ChildHeight(p, height) < need_height || ChildWidth(p, width) < need_width) &&
         p.focus_padding > 0) {
    --p.focus_padding;
  }
  while (ChildHeight(p, height) < need_height && p.ythickness > 0) --p.ythickness;
  while (ChildWidth(p, width) < need_width && p.xthickness > 0) --p.xthickness;
  return p;
}

FieldFrame FieldFrameOf(GtkWidget* entry) {
  FieldFrame frame;
  frame.ythickness = gtk_widget_get_style(entry)->ythickness;
  gboolean interior_focus = TRUE;
  gint focus_width = 0;
  gtk_widget_style_get(entry, "interior-focus", &interior_focus, "focus-line-width", &focus_width,
                       nullptr);
  frame.focus_outside = interior_focus ? 0 : focus_width;
  // GtkEntry's own inner border is two pixels on every side.
  const GtkBorder inner = InnerBorderOf(entry, 2);
  frame.inner_left = inner.left;
  frame.inner_right = inner.right;
  frame.inner_top = inner.top;
  frame.inner_bottom = inner.bottom;
  return frame;
}

FieldFrame FrameToFit(FieldFrame frame, int height, int need_height) {
  // The text window is the field less its frame; the text is centred in it
  // less the inner border.
  const int window = height - 2 * (frame.ythickness + frame.focus_outside);
  if (need_height > window - frame.inner_top - frame.inner_bottom &&
      frame.inner_top + frame.inner_bottom > 0) {
    frame.inner_top = frame.inner_bottom = 0;
  }
  if (need_height > window && frame.ythickness > 0) {
    frame.ythickness = std::max(0, (height - need_height) / 2 - frame.focus_outside);
  }
  return frame;
}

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
  gtk_widget_set_name(button, name.empty() ? nullptr : name.c_str());
  // The caption's label is matched through the button's name too.
  gtk_widget_reset_rc_styles(button);
}

}  // namespace platform
