// The look of a control under the user's GTK theme, where the window's stored
// properties must win: a stored colour that shows whatever the theme's engine
// draws, text that reads on it, and a caption that fits the stored size.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A colour as red, green and blue, 0 to 255 each.
struct Rgb {
  int red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A stored colour ($BBGGRR) as red, green and blue.
Rgb RgbFromBgr(std::uint32_t bgr);
// The colour as GTK takes it (16 bits a channel).
GdkColor ToGdkColor(Rgb color);
// "#RRGGBB".
std::string HexColor(Rgb color);

// The relative luminance (0 black to 1 white) and the contrast ratio (1 to 21)
// of the Web Content Accessibility Guidelines.
double RelativeLuminance(Rgb color);
double ContrastRatio(Rgb a, Rgb b);
// `from` moved towards `to` by `amount` (0 stays, 1 arrives).
Rgb Mix(Rgb from, Rgb to, double amount);
// Black or white, whichever contrasts more with the background; that is
// always at least 4.58:1.
Rgb ReadableOn(Rgb background);

// Background and text colours for each GtkStateType (NORMAL, ACTIVE, PRELIGHT,
// SELECTED, INSENSITIVE).
struct StateColors {
  Rgb background[5];
  Rgb text[5];
};

// The colours of a face with a stored colour: the colour at rest, a shade of it
// under the pointer and another when pressed or selected, a faded grey version
// when disabled; readable text on each (the disabled one deliberately dim).
StateColors FaceColors(Rgb stored);

// The room that a GtkButton leaves around its child, as the theme sets it.
struct ButtonPadding {
  int xthickness = 0, ythickness = 0;
  int inner_left = 0, inner_right = 0, inner_top = 0, inner_bottom = 0;
  int focus_width = 0, focus_padding = 0;
  friend bool operator==(const ButtonPadding&, const ButtonPadding&) = default;
};

ButtonPadding ButtonPaddingOf(GtkWidget* button);

// The room a button of `width` x `height` leaves its child with this padding.
int ChildWidth(const ButtonPadding& padding, int width);
int ChildHeight(const ButtonPadding& padding, int height);

// The padding closest to `padding` that leaves a child of need_width x
// need_height room in a button of width x height: first the inner border
// shrinks, then the focus padding, then the frame's thickness (the focus line
// stays). Returns `padding` itself when the child fits already, and the
// smallest padding when even that is too much. The padding of a fit is given
// whole: it replaces the theme's thickness, inner border and focus line and
// padding.
ButtonPadding PaddingToFit(ButtonPadding padding, int width, int height, int need_width,
                           int need_height);

// The room that a single-line field (GtkEntry) leaves around its text, as the
// theme sets it.
struct FieldFrame {
  int ythickness = 0;     // the frame above and below the text window
  int focus_outside = 0;  // a focus line drawn outside the frame (none with interior focus)
  int inner_left = 0, inner_right = 0, inner_top = 0, inner_bottom = 0;  // inside the window
  friend bool operator==(const FieldFrame&, const FieldFrame&) = default;
};

FieldFrame FieldFrameOf(GtkWidget* entry);

// The frame closest to `frame` that leaves a text of `need_height` room in a
// field `height` pixels high: first the inner border above and below goes, then
// the frame thins until the text fits, centred. Returns `frame` itself when the
// text fits already, and a frame of no thickness when even that is too much.
FieldFrame FrameToFit(FieldFrame frame, int height, int need_height);

// Gives a button the look of a stored face colour (std::nullopt: the theme's)
// and the padding `fit` (std::nullopt: the theme's), through a style of its own
// that beats the theme's: the face colours with GTK's plain drawing, which
// every theme engine otherwise may replace by its own images or gradients, on
// the button and its caption alone.
void StyleButton(GtkWidget* button, std::optional<Rgb> face, std::optional<ButtonPadding> fit);

}  // namespace platform
