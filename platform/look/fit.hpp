// Fitting text to the theme: where a theme's padding would leave a control of
// its stored size too little room for its caption or its text, that padding
// shrinks, as little as it takes; sizes and places stay as stored.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace platform {

// Gives a widget in a window its style from the theme now, as GTK would do
// when the window is shown. Returns false, doing nothing, for a widget in no
// window.
bool EnsureThemeStyle(GtkWidget* widget);

// The room that a GtkButton leaves around its child, as the theme sets it: on
// GTK 2 its style's thickness, its inner border and its focus line and padding;
// on GTK 3 its CSS border (thickness), padding (inner border) and the least size
// of its content (min-width, min-height), its focus line taking no room.
struct ButtonPadding {
  int xthickness = 0, ythickness = 0;
  int inner_left = 0, inner_right = 0, inner_top = 0, inner_bottom = 0;
  int focus_width = 0, focus_padding = 0;
  int min_width = 0, min_height = 0;
  friend bool operator==(const ButtonPadding&, const ButtonPadding&) = default;
};

ButtonPadding ButtonPaddingOf(GtkWidget* button);

// Sets the inner border of a ButtonPadding or a FieldFrame to `inner`.
template <class Room>
void SetInnerBorder(Room& room, const GtkBorder& inner) {
  room.inner_left = inner.left;
  room.inner_right = inner.right;
  room.inner_top = inner.top;
  room.inner_bottom = inner.bottom;
}

// The room a button of `width` x `height` leaves its child with this padding.
int ChildWidth(const ButtonPadding& padding, int width);
int ChildHeight(const ButtonPadding& padding, int height);

// The padding closest to `padding` that leaves a child of need_width x
// need_height room in a button of width x height: first the inner border
// shrinks, then the focus padding, then the frame's thickness (the focus line
// stays); a least size of the child larger than the room left shrinks to that
// room. Returns `padding` itself when the child fits already, and the
// smallest padding when even that is too much. The padding of a fit is given
// whole: it replaces the theme's thickness, inner border and focus line and
// padding.
ButtonPadding PaddingToFit(ButtonPadding padding, int width, int height, int need_width,
                           int need_height);

// Whether ButtonPaddingOf reads a padding fitted earlier along with the
// theme's (GTK 2's widget style holds both), so that a fit must be taken off
// before the button is measured anew; GTK 3 measures the theme's CSS alone.
bool PaddingOfIncludesFit();

// The padding that gives the child (the caption) of a button of width x height
// under the theme's own padding the room it needs, with at least a one-pixel
// focus line where `focus_line`; std::nullopt where the theme's padding does.
std::optional<ButtonPadding> PaddingForCaption(GtkWidget* button, int width, int height,
                                               bool focus_line);

// The room that a single-line field (GtkEntry) leaves around its text, as the
// theme sets it (on GTK 3: its CSS border, padding and min-height).
struct FieldFrame {
  int ythickness = 0;     // the frame above and below the text window
  int focus_outside = 0;  // a focus line drawn outside the frame (none with interior focus)
  int inner_left = 0, inner_right = 0, inner_top = 0, inner_bottom = 0;  // inside the window
  int min_height = 0;  // the least height of the text's room (GTK 3)
  friend bool operator==(const FieldFrame&, const FieldFrame&) = default;
};

FieldFrame FieldFrameOf(GtkWidget* entry);

// The frame closest to `frame` that leaves a text of `need_height` room in a
// field `height` pixels high: first the inner border above and below goes, then
// the frame thins until the text fits, centred; a least height larger than the
// room left shrinks to it. Returns `frame` itself when the
// text fits already, and a frame of no thickness when even that is too much.
FieldFrame FrameToFit(FieldFrame frame, int height, int need_height);

// Gives the text of a single-line field `height` pixels high the room it needs
// under the theme's frame: its inner border and the thickness of its frame
// shrink where they would cut it (and on GTK 3 its least height where it
// would make the field higher than stored).
void FitFieldFrame(GtkWidget* entry, int height);

}  // namespace platform
