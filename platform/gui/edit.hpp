// A single-line text field.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "platform/gui/control.hpp"

namespace platform {

// A single-line field. Its text gets the height it needs within the stored
// size, the theme's inner border and frame shrinking where they would cut it.
class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* owner);
  std::string Text() const;
  void SetText(const std::string& text);  // setting the text it holds changes nothing
  bool SetProperty(std::string_view name, const PropertyValue& value) override;

 protected:
  void ApplyFont() override;
  void FitText() override;

 private:
  static void OnStyleSet(GtkWidget* widget, gpointer edit);
  bool fitting_ = false;
};

}  // namespace platform
