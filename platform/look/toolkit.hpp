// The few GTK calls that do the same in GTK 2 and GTK 3 under other names or
// in other ways; toolkit_gtk2.cpp and toolkit_gtk3.cpp hold them.
#pragma once

#include <gtk/gtk.h>

namespace platform {

// Before gtk_init: the program draws on an X display (through XWayland under
// a Wayland desktop), where it can centre its window and watch its X errors.
void PrepareToolkit();

// A box that lays its children out one below the other, or side by side.
GtkWidget* NewBox(GtkOrientation orientation);

// The size the widget asks for, with its theme and font.
GtkRequisition PreferredSize(GtkWidget* widget);

// Keyboard focus moves through the container's children in this order.
void SetFocusChain(GtkContainer* container, GList* chain);

// Calls `handler` after the widget's style has changed: its theme, its font or
// its own style.
using StyleChanged = void (*)(GtkWidget* widget, gpointer data);
void ConnectStyleChanged(GtkWidget* widget, StyleChanged handler, gpointer data);

// Shows the icon of the message's type beside the message of a message dialog
// (GTK 3.24's message dialogs show none of their own).
void ShowMessageIcon(GtkWidget* dialog, GtkMessageType type);

// Another X client has destroyed `window`, a toplevel or popup window of the
// program's own that the toolkit still holds for alive; `event` is the
// toolkit's event for that news. Returns whether `event` now is the window's
// destroy event, to be delivered as it is, the window being left for its
// widget's release to destroy; false lets the toolkit handle the news itself.
bool TakeOutsideDestruction(GdkWindow* window, GdkEvent* event);

// A window's client area, which holds controls at fixed places and in which
// the window can be made smaller than its controls (they are then cut off):
// a GtkFixed or a GtkLayout.
GtkWidget* NewClientArea();

}  // namespace platform
