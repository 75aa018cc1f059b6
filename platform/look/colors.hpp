// Colours under the user's GTK theme, where the window's stored colours must
// win: a stored colour in shades for each state of a control, and text that
// reads on it. Pure arithmetic; look/paint.hpp hands the results to GTK.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A colour as red, green and blue, 0 to 255 each.
struct Rgb {
  int red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A stored colour ($BBGGRR) as red, green and blue.
Rgb RgbFromBgr(std::uint32_t bgr);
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
// The text of a disabled control on the background: legible but dim.
Rgb DimTextOn(Rgb background);

// The states a control shows, numbered as GTK 2's GtkStateType numbers them:
// at rest, pressed, under the pointer, selected and disabled.
enum State : int { kStateNormal, kStateActive, kStatePrelight, kStateSelected, kStateInsensitive };
inline constexpr int kStateCount = kStateInsensitive + 1;

// Background and text colours for each state.
struct StateColors {
  Rgb background[kStateCount];
  Rgb text[kStateCount];
};

// The colours of a face with a stored colour: the colour at rest, a shade of it
// under the pointer and another when pressed or selected, a faded grey version
// when disabled; readable text on each (the disabled one deliberately dim).
StateColors FaceColors(Rgb stored);

}  // namespace platform
