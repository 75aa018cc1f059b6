// The program's modal dialogs: the plain message box and the default error dialog.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace platform {

// The window that dialogs are shown over (none before the main window is shown).
void SetDialogParent(GtkWindow* parent);

// A modal message box with the information icon, the given title and one OK button.
void ShowMessageBox(const std::string& text, const std::string& title);

// The text of the default error dialog for an error message: the message with a
// full stop appended unless it ends with one (an empty message stays empty), a
// blank line, and the lines about OK and Abort.
std::string ErrorDialogText(std::string_view message);

enum class ErrorDialogAnswer { Ok, Abort };

// The default error dialog: error icon, the title, ErrorDialogText(message) shown
// literally, OK (the default) and Abort. Escape or closing the dialog means OK.
ErrorDialogAnswer ShowErrorDialog(const std::string& title, std::string_view message);

}  // namespace platform
