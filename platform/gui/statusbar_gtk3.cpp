#include "platform/gui/statusbar.hpp"
#include "platform/look/css_gtk3.hpp"

namespace platform {

void TStatusBar::AddGrip() {
  // GTK 3 has no size grip: a window is resized at its edges. The room after
  // the panels stays empty.
}

GtkWidget* TStatusBar::NewPanel(int width) {
  GtkWidget* panel = gtk_statusbar_new();
  gtk_widget_set_size_request(panel, width, -1);
  // The theme's room above and below the text (Adwaita's 6 pixels each) would
  // make the bar higher than stored; the text is centred in the bar instead.
  SetWidgetCss(panel, "fit", "statusbar { padding-top: 0; padding-bottom: 0; min-height: 0; }");
  return panel;
}

GtkWidget* TStatusBar::PanelLabel(GtkWidget* panel) {
  GtkWidget* label = nullptr;
  GList* children = gtk_container_get_children(
      GTK_CONTAINER(gtk_statusbar_get_message_area(GTK_STATUSBAR(panel))));
  for (GList* item = children; item != nullptr && label == nullptr; item = item->next) {
    if (GTK_IS_LABEL(item->data)) label = GTK_WIDGET(item->data);
  }
  g_list_free(children);
  return label;
}

void TStatusBar::SetMinHeight(int height) {
  // GTK 3 takes a size request as the least size: a larger system font makes
  // the bar higher.
  min_height_ = height;
  gtk_widget_set_size_request(Widget(), -1, height);
}

}  // namespace platform
