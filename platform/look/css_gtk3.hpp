// GTK 3's way to give one widget a look of its own: CSS in a provider of the
// widget's own, above the theme's (and the user's) CSS.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace platform {

// Gives the widget's own nodes (not the widgets inside it) the CSS text in
// `slot`, one of a few kinds of style ("face", "fit", "font", ...), replacing
// what the slot held; an empty text empties it. Each distinct text is parsed
// once per run.
void SetWidgetCss(GtkWidget* widget, const char* slot, const std::string& css);

// The CSS text that the widget's slot holds ("" for none).
std::string WidgetCss(GtkWidget* widget, const char* slot);

}  // namespace platform
