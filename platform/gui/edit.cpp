#include "platform/gui/edit.hpp"

#include "platform/gui/guard.hpp"
#include "platform/look/toolkit.hpp"

namespace platform {

TEdit::TEdit(TComponent* owner) : TControl(owner, gtk_entry_new()) {
  ConnectStyleChanged(Widget(), OnStyleSet, this);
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
