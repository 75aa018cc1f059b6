#include "platform/gui/statusbar.hpp"

#include <algorithm>

namespace platform {

GtkWidget* TStatusBar::NewBar() {
  return gtk_hbox_new(FALSE, 0);
}

void TStatusBar::AddGrip() {
  // The size grip at the right end, in the space after the panels.
  grip_ = gtk_statusbar_new();
  gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(grip_), TRUE);
  gtk_widget_set_name(grip_, "ventrobik-statusbar-grip");
  gtk_box_pack_end(GTK_BOX(Widget()), grip_, TRUE, TRUE, 0);
  gtk_widget_show(grip_);
  // The grip is no second status bar to screen readers, only room to drag in.
  atk_object_set_role(gtk_widget_get_accessible(grip_), ATK_ROLE_FILLER);
  // The stored height is the least it gets: a larger system font makes it higher.
  g_signal_connect_after(Widget(), "size-request",
                         G_CALLBACK(+[](GtkWidget*, GtkRequisition* requisition, gpointer bar) {
                           requisition->height = std::max(
                               requisition->height, static_cast<TStatusBar*>(bar)->min_height_);
                         }),
                         this);
}

GtkWidget* TStatusBar::NewPanel(int width) {
  GtkWidget* panel = gtk_statusbar_new();
  gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(panel), FALSE);
  gtk_widget_set_size_request(panel, width, -1);
  return panel;
}

GtkWidget* TStatusBar::PanelLabel(GtkWidget* panel) {
  return GTK_STATUSBAR(panel)->label;
}

void TStatusBar::SetMinHeight(int height) {
  min_height_ = height;
  gtk_widget_queue_resize(Widget());
}

}  // namespace platform
