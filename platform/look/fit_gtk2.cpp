#include "platform/look/fit.hpp"

#include <algorithm>

namespace platform {
namespace {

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

bool EnsureThemeStyle(GtkWidget* widget) {
  if (!gtk_widget_is_toplevel(gtk_widget_get_toplevel(widget))) return false;
  gtk_widget_ensure_style(widget);
  return true;
}

bool PaddingOfIncludesFit() {
  return true;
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
  SetInnerBorder(padding, inner);
  return padding;
}

std::optional<ButtonPadding> PaddingForCaption(GtkWidget* button, int width, int height,
                                               bool focus_line) {
  GtkRequisition need;
  gtk_widget_size_request(gtk_bin_get_child(GTK_BIN(button)), &need);
  const ButtonPadding padding = ButtonPaddingOf(button);
  ButtonPadding wanted = padding;
  if (focus_line) wanted.focus_width = std::max(wanted.focus_width, 1);
  if (wanted == padding && ChildWidth(wanted, width) >= need.width &&
      ChildHeight(wanted, height) >= need.height) {
    return std::nullopt;
  }
  return PaddingToFit(wanted, width, height, need.width, need.height);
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
  SetInnerBorder(frame, inner);
  return frame;
}

void FitFieldFrame(GtkWidget* entry_widget, int height) {
  GtkEntry* entry = GTK_ENTRY(entry_widget);
  // Measured against the theme's own frame: what was fitted for an earlier
  // theme or font goes first.
  GtkRcStyle* style = gtk_widget_get_modifier_style(entry_widget);
  if (gtk_entry_get_inner_border(entry) != nullptr) gtk_entry_set_inner_border(entry, nullptr);
  if (style->ythickness >= 0) {
    style->ythickness = -1;  // the theme's
    gtk_widget_modify_style(entry_widget, style);
  }
  PangoRectangle text;
  pango_layout_get_pixel_extents(gtk_entry_get_layout(entry), nullptr, &text);
  const FieldFrame theme = FieldFrameOf(entry_widget);
  const FieldFrame fit = FrameToFit(theme, height, text.height);
  if (fit.inner_top != theme.inner_top || fit.inner_bottom != theme.inner_bottom) {
    GtkBorder border{fit.inner_left, fit.inner_right, fit.inner_top, fit.inner_bottom};
    gtk_entry_set_inner_border(entry, &border);
  }
  if (fit.ythickness != theme.ythickness) {
    style->ythickness = fit.ythickness;
    gtk_widget_modify_style(entry_widget, style);
  }
}

}  // namespace platform
