#include "platform/look/toolkit.hpp"

namespace platform {

void PrepareToolkit() {
  // Also under a Wayland desktop: there a program cannot place its window, and
  // the program watches its X errors and windows (as the terminal it starts
  // runs on XWayland too).
  gdk_set_allowed_backends("x11");
}

GtkWidget* NewBox(GtkOrientation orientation) {
  return gtk_box_new(orientation, 0);
}

GtkRequisition PreferredSize(GtkWidget* widget) {
  GtkRequisition natural;
  gtk_widget_get_preferred_size(widget, nullptr, &natural);
  return natural;
}

void SetFocusChain(GtkContainer* container, GList* chain) {
  // Deprecated in GTK 3.24 without a replacement short of a focus handler that
  // does the same by hand; GTK 3 keeps it working.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(container, chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void ConnectStyleChanged(GtkWidget* widget, StyleChanged handler, gpointer data) {
  g_signal_connect_after(widget, "style-updated", G_CALLBACK(handler), data);
}

void ShowMessageIcon(GtkWidget* dialog, GtkMessageType type) {
  const char* name = type == GTK_MESSAGE_ERROR      ? "dialog-error"
                     : type == GTK_MESSAGE_WARNING  ? "dialog-warning"
                     : type == GTK_MESSAGE_QUESTION ? "dialog-question"
                                                    : "dialog-information";
  GtkWidget* image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  // The message area's parent is the row that GTK 2 kept the icon in.
  GtkWidget* row =
      gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), image, 0);
  gtk_widget_show(image);
}

bool TakeOutsideDestruction(GdkWindow* window, GdkEvent* event) {
  // GDK 3 would destroy the window before delivering the event, and with it
  // the frame clock that the widgets inside are tied to: hiding or releasing
  // them afterwards lets go of a clock that is no longer there. Left alive,
  // the window keeps its clock until its widget's release destroys both (the
  // X requests on the gone window then fail, which ends nothing). A child
  // window has no clock of its own.
  if (gdk_window_get_window_type(window) == GDK_WINDOW_CHILD) return false;
  event->any.type = GDK_DESTROY;
  if (event->any.window != window) {
    if (event->any.window != nullptr) g_object_unref(event->any.window);
    event->any.window = GDK_WINDOW(g_object_ref(window));
  }
  return true;
}

GtkWidget* NewClientArea() {
  // A GtkLayout: a GtkFixed asks for the room of all its children, which GTK 3
  // takes as the least size of the window; a layout asks for none, and has a
  // window of its own, so that the status bar below it stays in front of
  // controls that reach into its rows.
  return gtk_layout_new(nullptr, nullptr);
}

}  // namespace platform
