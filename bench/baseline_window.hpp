// The main window made with direct GTK 2 calls: the same widgets, places, sizes,
// texts, colours, font and tooltips as the window the program builds from its
// stored layout, without the layout reader, handlers, script file or processes.
// It is the floor the program's start-up is measured against.
#pragma once

#include <gtk/gtk.h>

namespace baseline {

// Builds the window, not shown, with everything in it shown. GTK holds the
// toplevel window; the caller ends it with gtk_widget_destroy.
GtkWidget* BuildWindow();

}  // namespace baseline
