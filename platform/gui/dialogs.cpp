#include "platform/gui/dialogs.hpp"

#include "platform/gui/guard.hpp"
#include "platform/look/toolkit.hpp"

namespace platform {
namespace {

GtkWindow* dialog_parent = nullptr;

enum Response { kResponseOk = GTK_RESPONSE_OK, kResponseAbort = 1 };

GtkWidget* NewMessageDialog(GtkMessageType type, const std::string& title,
                            const std::string& text) {
  // The text goes in as a "%s" argument, so it is shown literally, never as markup.
  GtkWidget* dialog = gtk_message_dialog_new(dialog_parent, GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  ShowMessageIcon(dialog, type);
  // GTK makes the message selectable, and so a Tab stop of its own. Screen
  // readers then leave it for the user to reach by Tab (Orca 51 does) instead
  // of reading it with the dialog; the message is read as the box opens.
  GList* texts = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* item = texts; item != nullptr; item = item->next) {
    if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), FALSE);
  }
  g_list_free(texts);
  gtk_window_set_position(GTK_WINDOW(dialog), dialog_parent != nullptr
                                                  ? GTK_WIN_POS_CENTER_ON_PARENT
                                                  : GTK_WIN_POS_CENTER);
  return dialog;
}

// Shows the dialog until it is answered, and then destroys it.
int Run(GtkWidget* dialog) {
  DialogOpened();
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  DialogClosed();
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

void SetDialogParent(GtkWindow* parent) {
  dialog_parent = parent;
}

void ShowMessageBox(const std::string& text, const std::string& title) {
  GtkWidget* dialog = NewMessageDialog(GTK_MESSAGE_INFO, title, text);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", kResponseOk);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kResponseOk);
  Run(dialog);
}

std::string ErrorDialogText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && text.back() != '.') text += '.';
  text += "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.";
  return text;
}

ErrorDialogAnswer ShowErrorDialog(const std::string& title, std::string_view message) {
  GtkWidget* dialog = NewMessageDialog(GTK_MESSAGE_ERROR, title, ErrorDialogText(message));
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", kResponseOk);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Abort", kResponseAbort);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kResponseOk);
  return Run(dialog) == kResponseAbort ? ErrorDialogAnswer::Abort : ErrorDialogAnswer::Ok;
}

}  // namespace platform
