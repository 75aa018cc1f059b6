// The main window made with direct GTK 2 calls: the same widgets, places, sizes,
// texts, colours, font, tooltips and icon as the window the program builds from its
// stored layout, without the layout reader, handlers, script file or processes.
// It is the floor the program's start-up is measured against, with the script
// file written by bare system calls.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace baseline {

// Builds the window, not shown, with everything in it shown. GTK holds the
// toplevel window; the caller ends it with gtk_widget_destroy.
GtkWidget* BuildWindow();

// Writes the script file the safe way with bare calls: refuses anything but a
// plain file of our own with one name, writes the text into a fresh private
// file beside it in one write(), gives that the old file's mode (a new file
// gets `mode`) and renames it over the path. False when anything fails.
bool WriteScriptBare(const std::string& path, std::string_view text, mode_t mode);

}  // namespace baseline
