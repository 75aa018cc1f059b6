#include "platform/look/toolkit.hpp"

namespace platform {

void PrepareToolkit() {}  // GTK 2 draws on X displays only

GtkWidget* NewBox(GtkOrientation orientation) {
  return orientation == GTK_ORIENTATION_VERTICAL ? gtk_vbox_new(FALSE, 0) : gtk_hbox_new(FALSE, 0);
}

GtkRequisition PreferredSize(GtkWidget* widget) {
  GtkRequisition requisition;
  gtk_widget_size_request(widget, &requisition);
  return requisition;
}

void SetFocusChain(GtkContainer* container, GList* chain) {
  gtk_container_set_focus_chain(container, chain);
}

namespace {

struct StyleSetCall {
  StyleChanged handler;
  gpointer data;
};

void OnStyleSet(GtkWidget* widget, GtkStyle*, gpointer call) {
  const auto* self = static_cast<const StyleSetCall*>(call);
  self->handler(widget, self->data);
}

}  // namespace

void ConnectStyleChanged(GtkWidget* widget, StyleChanged handler, gpointer data) {
  g_signal_connect_data(
      widget, "style-set", G_CALLBACK(OnStyleSet), new StyleSetCall{handler, data},
      [](gpointer call, GClosure*) { delete static_cast<StyleSetCall*>(call); }, G_CONNECT_AFTER);
}

void ShowMessageIcon(GtkWidget*, GtkMessageType) {}  // GTK 2 shows it itself

// GTK 2 marks the window destroyed and delivers its destroy event; hiding and
// releasing the widget then leave the window alone.
bool TakeOutsideDestruction(GdkWindow*, GdkEvent*) {
  return false;
}

GtkWidget* NewClientArea() {
  // A GtkFixed that requests no size of its own, with a window of its own, so
  // that the status bar below it stays in front of controls that reach into
  // its rows.
  GtkWidget* area = gtk_fixed_new();
  gtk_widget_set_size_request(area, 0, 0);
  gtk_widget_set_has_window(area, TRUE);
  return area;
}

}  // namespace platform
