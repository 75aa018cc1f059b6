#include "platform/gui/panel.hpp"

namespace platform {

TPanel::TPanel(TComponent* owner) : TWinControl(owner, gtk_event_box_new(), gtk_fixed_new()) {
  gtk_container_add(GTK_CONTAINER(Widget()), Container());
  gtk_widget_show(Container());
  AddRaisedBorder(Widget(), Container());
}

}  // namespace platform
