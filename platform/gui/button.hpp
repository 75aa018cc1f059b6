// Push buttons: TButton and TBitBtn.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/control.hpp"
#include "platform/look/paint.hpp"

namespace platform {

// A push button. A stored colour shows on its face in every theme, in shades
// under the pointer and when pressed; its caption gets the room it needs within
// the stored size, the theme's padding shrinking where it would cut it.
class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner);
  // The caption as stored, with its ampersands; the face shows it as a mnemonic.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool SetProperty(std::string_view name, const PropertyValue& value) override;

 protected:
  void ApplyFont() override;
  void ApplyColor(TColor color) override;
  void FitText() override { Restyle(true); }

 private:
  // Gives the face its colour and the padding fitted last; when `refit`, first
  // fits the padding anew to the caption under the current theme and font.
  void Restyle(bool refit);
  // The theme, the font or the colour changed: a shown button is fitted anew,
  // one not shown yet is restyled only (the form fits it before showing it).
  void LookChanged();
  static void OnStyleSet(GtkWidget*, gpointer button);
  std::string caption_;
  std::optional<Rgb> face_;
  std::optional<ButtonPadding> fit_;
  bool restyling_ = false;
};

// A button that could carry a glyph beside its caption; ours carry none.
class TBitBtn : public TButton {
 public:
  using TButton::TButton;
};

}  // namespace platform
