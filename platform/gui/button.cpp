#include "platform/gui/button.hpp"

#include "platform/gui/guard.hpp"
#include "platform/look/toolkit.hpp"

namespace platform {
namespace {

// Click signals enter our code here, inside the event loop's guard. No
// handler of a window runs while a dialog is open over it.
void OnClicked(GtkButton*, gpointer control) {
  if (DialogOpen()) return;
  Guarded([control] { static_cast<TControl*>(control)->Click(); });
}

}  // namespace

TButton::TButton(TComponent* owner) : TControl(owner, gtk_button_new()) {
  gtk_button_set_use_underline(GTK_BUTTON(Widget()), TRUE);
  g_signal_connect(Widget(), "clicked", G_CALLBACK(OnClicked), static_cast<TControl*>(this));
  // A new theme or font may need other padding.
  ConnectStyleChanged(Widget(), OnStyleSet, this);
}

void TButton::OnStyleSet(GtkWidget*, gpointer button) {
  Guarded([button] { static_cast<TButton*>(button)->LookChanged(); });
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  gtk_button_set_label(GTK_BUTTON(Widget()), MnemonicFromCaption(caption).c_str());
  ConnectStyleChanged(gtk_bin_get_child(GTK_BIN(Widget())), OnStyleSet, this);
  ApplyFont();  // the label inside the button is new
}

void TButton::ApplyFont() {
  TControl::ApplyFont();
  LookChanged();
}

void TButton::ApplyColor(TColor color) {
  face_ = RgbFromBgr(color);
  LookChanged();
}

void TButton::LookChanged() {
  Restyle(gtk_widget_get_realized(Widget()));
}

void TButton::Restyle(bool refit) {
  if (restyling_) return;  // our own change of style comes back here
  restyling_ = true;
  GtkWidget* button = Widget();
  if (refit && gtk_bin_get_child(GTK_BIN(button)) != nullptr && EnsureThemeStyle(button) &&
      Width() > 0 && Height() > 0) {
    // Measured against the theme's own padding: what was fitted for an earlier
    // theme or font goes first, where it would be measured too. (Taking it off
    // where it would not, only to give it back, makes GTK 3 restyle the button
    // in its next frame, and so on for ever.)
    if (fit_ && PaddingOfIncludesFit()) {
      fit_.reset();
      PaintStoredColor(button, Paint::kButtonFace, face_, fit_);
    }
    // GTK's plain drawing of a coloured face shows the focus only with a line.
    fit_ = PaddingForCaption(button, Width(), Height(), face_.has_value());
  }
  PaintStoredColor(button, Paint::kButtonFace, face_, fit_);
  restyling_ = false;
}

bool TButton::SetProperty(std::string_view name, const PropertyValue& value) {
  if (name == "Caption") {
    SetCaption(value.AsString());
    return true;
  }
  return TControl::SetProperty(name, value);
}

}  // namespace platform
