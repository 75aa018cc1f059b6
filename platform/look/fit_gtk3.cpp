/*
 * Measures the room that CSS borders, padding and least sizes leave in buttons and single-line
 * fields, and reduces them where a caption or text would not fit. ThemeStyle reads the values, and
 * PaddingToFit and FrameToFit do the arithmetic. A button's result goes back to the caller, while
 * a field's is written to its "fit" slot.
 */
#include "platform/look/fit.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/look/css_gtk3.hpp"

namespace platform {
namespace {

// The widget's look as the theme alone gives it (the screen's CSS, without the
// widget's own), at rest: what the fitting measures against, whatever was
// fitted before.
class ThemeStyle {
 public:
  explicit ThemeStyle(GtkWidget* widget) : context_(gtk_style_context_new()) {
    gtk_style_context_set_path(context_, gtk_widget_get_path(widget));
    gtk_style_context_set_screen(context_, gtk_widget_get_screen(widget));
    gtk_style_context_set_state(context_, GTK_STATE_FLAG_NORMAL);
  }
  ~ThemeStyle() { g_object_unref(context_); }
  ThemeStyle(const ThemeStyle&) = delete;
  ThemeStyle& operator=(const ThemeStyle&) = delete;

  GtkBorder Border() const {
    GtkBorder border;
    gtk_style_context_get_border(context_, GTK_STATE_FLAG_NORMAL, &border);
    return border;
  }
  GtkBorder Padding() const {
    GtkBorder padding;
    gtk_style_context_get_padding(context_, GTK_STATE_FLAG_NORMAL, &padding);
    return padding;
  }
  // Only for properties that GTK hands out as an int: gtk_style_context_get writes through the
  // pointer by the property's own type.
  int Int(const char* property) const {
    int value = 0;
    gtk_style_context_get(context_, GTK_STATE_FLAG_NORMAL, property, &value, nullptr);
    return value;
  }

 private:
  GtkStyleContext* context_;
};

}  // namespace

bool EnsureThemeStyle(GtkWidget* widget) {
  // GTK 3 works out a style when it is asked for.
  return gtk_widget_is_toplevel(gtk_widget_get_toplevel(widget));
}

bool PaddingOfIncludesFit() {
  return false;
}

ButtonPadding ButtonPaddingOf(GtkWidget* button) {
  // The focus line lies over the padding (an outline): it takes no room.
  const ThemeStyle theme(button);
  const GtkBorder border = theme.Border(), padding = theme.Padding();
  ButtonPadding result;
  // ChildWidth subtracts the thickness twice, so the wider side counts for both: borders of 1 and
  // 3 pixels take 6, which can understate the room but not overstate it.
  result.xthickness = std::max(border.left, border.right);
  result.ythickness = std::max(border.top, border.bottom);
  SetInnerBorder(result, padding);
  result.min_width = theme.Int("min-width");
  result.min_height = theme.Int("min-height");
  return result;
}

std::optional<ButtonPadding> PaddingForCaption(GtkWidget* button, int width, int height, bool) {
  // The face's CSS gives a coloured button its focus line, whatever the padding.
  GtkRequisition need;
  gtk_widget_get_preferred_size(gtk_bin_get_child(GTK_BIN(button)), nullptr, &need);
  const ButtonPadding padding = ButtonPaddingOf(button);
  const int room_width = ChildWidth(padding, width), room_height = ChildHeight(padding, height);
  // The least size must fit too. At height 25, with borders of 1 and padding of 4, the room is 15:
  // a 15-pixel caption fits, but a min-height of 24 does not, and PaddingToFit lowers it to 15.
  if (room_width >= std::max(need.width, padding.min_width) &&
      room_height >= std::max(need.height, padding.min_height)) {
    return std::nullopt;
  }
  return PaddingToFit(padding, width, height, need.width, need.height);
}

FieldFrame FieldFrameOf(GtkWidget* entry) {
  const ThemeStyle theme(entry);
  const GtkBorder border = theme.Border(), padding = theme.Padding();
  FieldFrame frame;
  frame.ythickness = std::max(border.top, border.bottom);
  SetInnerBorder(frame, padding);
  frame.min_height = theme.Int("min-height");
  return frame;
}

void FitFieldFrame(GtkWidget* entry, int height) {
  PangoRectangle text;
  pango_layout_get_pixel_extents(gtk_entry_get_layout(GTK_ENTRY(entry)), nullptr, &text);
  const FieldFrame theme = FieldFrameOf(entry);
  // For example, a 17-pixel text in a 21-pixel field with borders of 1 and padding of 5 loses the
  // padding above and below but keeps the border, as 19 pixels are then free.
  const FieldFrame fit = FrameToFit(theme, height, text.height);
  std::string css;
  // When the theme's frame fits, `css` stays empty, which takes an earlier fit off the entry.
  if (fit != theme) {
    char rule[256];
    std::snprintf(rule, sizeof rule,
                  "entry { border-top-width: %dpx; border-bottom-width: %dpx; padding-top: %dpx; "
                  "padding-bottom: %dpx; min-height: %dpx; }\n",
                  fit.ythickness, fit.ythickness, fit.inner_top, fit.inner_bottom, fit.min_height);
    css = rule;
  }
  SetWidgetCss(entry, "fit", css);
}

}  // namespace platform
