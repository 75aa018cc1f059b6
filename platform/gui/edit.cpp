#include "platform/gui/edit.hpp"

#include "platform/gui/guard.hpp"
#include "platform/look/toolkit.hpp"

namespace platform {

namespace {

#if GTK_MAJOR_VERSION >= 3
gboolean SelectAllWhenIdle(gpointer widget) {
  if (gtk_widget_is_focus(GTK_WIDGET(widget))) {
    gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
  }
  return G_SOURCE_REMOVE;
}

// GTK 3 selects the text of an entry that takes the focus
// (gtk-entry-select-on-focus) at once, and reports the focus to assistive
// technology twice: as the entry takes it, and again when idle, so that the
// selection comes between the two. Orca 43 drops the first report as a
// duplicate of the second, moves its focus to the field on the selection
// without naming the field, and then finds its focus already where the second
// report puts it: the user hears the text but not the field's label. So the
// entry takes the focus without GTK's selection, and selects its text just
// after GTK's idle report of the focus.
void SelectAfterFocusReport(GtkWidget* widget, gpointer /*data*/) {
  if (!gtk_editable_get_editable(GTK_EDITABLE(widget))) return;
  // A click places the cursor where it is; GTK does not select then.
  GdkEvent* event = gtk_get_current_event();
  const bool click =
      event != nullptr && (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS ||
                           event->type == GDK_3BUTTON_PRESS);
  if (event != nullptr) gdk_event_free(event);
  gboolean select_on_focus = FALSE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-entry-select-on-focus", &select_on_focus,
               nullptr);
  if (click || !select_on_focus) return;
  // Instead of the entry's own handler, which selects.
  g_signal_stop_emission_by_name(widget, "grab-focus");
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
  // GTK reports the focus at G_PRIORITY_DEFAULT_IDLE.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE + 1, SelectAllWhenIdle, g_object_ref(widget),
                  g_object_unref);
}
#endif

}  // namespace

TEdit::TEdit(TComponent* owner) : TControl(owner, gtk_entry_new()) {
  ConnectStyleChanged(Widget(), OnStyleSet, this);
#if GTK_MAJOR_VERSION >= 3
  // Before the entry's own handler, which moves the focus and then selects.
  g_signal_connect(Widget(), "grab-focus", G_CALLBACK(SelectAfterFocusReport), nullptr);
#endif
}

void TEdit::OnStyleSet(GtkWidget* widget, gpointer edit) {
  if (!gtk_widget_get_realized(widget)) return;
  Guarded([edit] { static_cast<TEdit*>(edit)->FitText(); });
}

void TEdit::ApplyFont() {
  TControl::ApplyFont();
  if (gtk_widget_get_realized(Widget())) FitText();
}

void TEdit::FitText() {
  GtkWidget* widget = Widget();
  // Our own changes of style are no new theme or font to fit to.
  if (fitting_ || !EnsureThemeStyle(widget) || Height() <= 0) return;
  fitting_ = true;
  FitFieldFrame(widget, Height());
  fitting_ = false;
}

std::string TEdit::Text() const {
  return gtk_entry_get_text(GTK_ENTRY(Widget()));
}

void TEdit::SetText(const std::string& text) {
  if (text == Text()) return;
  gtk_entry_set_text(GTK_ENTRY(Widget()), text.c_str());
}

bool TEdit::SetProperty(std::string_view name, const PropertyValue& value) {
  if (name == "Text") {
    SetText(value.AsString());
    return true;
  }
  return TControl::SetProperty(name, value);
}

}  // namespace platform
