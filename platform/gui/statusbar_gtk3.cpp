#include "platform/gui/statusbar.hpp"
#include "platform/look/css_gtk3.hpp"

namespace platform {
namespace {

// The width that a box asks for, as GtkBox works it out.
void (*box_preferred_width)(GtkWidget*, gint*, gint*) = nullptr;

// A box of panels that asks for no width of its own: GTK 3 keeps a window at
// least as wide as what its children ask for, and the window can be made
// narrower than the panels, which are then cut off at the right.
GType StatusBoxType() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_BOX, "VentrobikStatusBox", sizeof(GtkBoxClass),
      [](gpointer box_class, gpointer) {
        GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(box_class);
        box_preferred_width = widget_class->get_preferred_width;
        widget_class->get_preferred_width = [](GtkWidget* box, gint* minimum, gint* natural) {
          box_preferred_width(box, minimum, natural);
          *minimum = 0;
        };
      },
      sizeof(GtkBox), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

GtkWidget* TStatusBar::NewBar() {
  return GTK_WIDGET(
      g_object_new(StatusBoxType(), "orientation", GTK_ORIENTATION_HORIZONTAL, nullptr));
}

void TStatusBar::AddGrip() {
  // GTK 3 has no size grip: a window is resized at its edges. The room after
  // the panels stays empty.
}

GtkWidget* TStatusBar::NewPanel(int width) {
  GtkWidget* panel = gtk_statusbar_new();
  gtk_widget_set_size_request(panel, width, -1);
  // The room around the panel (Adwaita's 6 pixels above and below, 10 at the
  // sides) would make the bar higher than stored and the panel wider: the
  // panel fills its width, and its text is centred in the bar's height, the
  // message area keeping its room at the sides only.
  SetWidgetCss(panel, "fit", "statusbar { margin: 0; padding: 0; min-height: 0; }");
  gtk_widget_set_margin_top(panel, 0);
  gtk_widget_set_margin_bottom(panel, 0);
  gtk_widget_set_margin_start(panel, 0);
  gtk_widget_set_margin_end(panel, 0);
  GtkWidget* area = gtk_statusbar_get_message_area(GTK_STATUSBAR(panel));
  gtk_widget_set_margin_top(area, 0);
  gtk_widget_set_margin_bottom(area, 0);
  // GTK 3 takes the size request as the least width and gives a panel the width
  // of its text when that is wider: the label, which cuts its text short, asks
  // for the room of one character, so that the panel keeps its width, and
  // fills the panel.
  GtkWidget* label = PanelLabel(panel);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_widget_set_halign(label, GTK_ALIGN_FILL);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_set_child_packing(GTK_BOX(area), label, TRUE, TRUE, 0, GTK_PACK_START);
  // GTK 3 shows screen readers a panel only as an object named by its text,
  // without its label. As a second status bar inside the bar, some screen
  // readers (Orca 43) pass over it when they read the status line: it is a
  // plain part of the bar to them, which they read by its name.
  atk_object_set_role(gtk_widget_get_accessible(panel), ATK_ROLE_FILLER);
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
