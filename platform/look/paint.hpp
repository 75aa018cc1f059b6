// How a stored colour reaches a widget: every control's colour, and a button's
// fitted padding, go to GTK through PaintStoredColor, whatever the theme; so do
// the stored fonts and the panel's border. GTK 2's rc styles and modifier
// styles (paint_gtk2.cpp) and GTK 3's CSS (paint_gtk3.cpp) do it each its way.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/look/colors.hpp"
#include "platform/look/fit.hpp"

namespace platform {

// What a stored colour paints on a control.
enum class Paint {
  kButtonFace,  // a button's face and caption: FaceColors, in every state
  kBackground,  // a container's background (a panel): FaceColors' backgrounds
  kTextField,   // a text field's base and text (a memo): FaceColors
  kTextOn,      // a label's text, readable on the colour behind it: ReadableOn, DimTextOn
};

// Paints `color` on the widget the way `paint` says; std::nullopt gives the
// theme's colours back. For kButtonFace, `fit` is the padding that fits the
// caption (std::nullopt: the theme's padding); it goes with the colour.
void PaintStoredColor(GtkWidget* widget, Paint paint, std::optional<Rgb> color,
                      std::optional<ButtonPadding> fit = std::nullopt);

// Gives the widget itself (not the widgets inside it) the font.
void PaintFont(GtkWidget* widget, const PangoFontDescription* font);

// Draws a raised border around the edge of `box`, over its background and
// under `inner`, the container that fills it.
void AddRaisedBorder(GtkWidget* box, GtkWidget* inner);

}  // namespace platform
