// The base of the window's controls over GTK: a control with its place, size,
// font, colour, hint and tab order (TControl), and one that holds other controls
// at fixed places (TWinControl).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.hpp"
#include "platform/look/paint.hpp"

namespace platform {

// A colour as stored: $BBGGRR, or a named colour such as clMoneyGreen.
using TColor = std::uint32_t;
TColor ColorFromIdentifier(const std::string& name);  // raises ELayoutError when unknown

// A caption with access-key ampersands ("&&" a literal ampersand, "&x" marks x)
// as GTK's mnemonic text, where underscores mark the key ("_" doubles).
std::string MnemonicFromCaption(std::string_view caption);

struct TFont {
  std::string name;  // empty: the system font's family
  int height = 0;    // negative: character height in pixels; 0: the system size
};

class TWinControl;

class TControl : public TComponent {
 public:
  TControl(TComponent* owner, GtkWidget* widget);
  ~TControl() override;

  GtkWidget* Widget() const { return widget_; }
  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);

  bool Enabled() const { return enabled_; }
  // A control disabled while it has the focus hands the focus on to the next
  // control in Tab order (GTK would leave the window without a focus).
  void SetEnabled(bool enabled);
  // Whether the control is its window's focus, and giving it the focus.
  bool Focused() const { return gtk_widget_is_focus(widget_); }
  void SetFocus() { gtk_widget_grab_focus(widget_); }
  // The stored colour (Color), if the control has one of its own.
  std::optional<TColor> Color() const { return color_; }
  // The name that assistive technology reads for the control.
  const std::string& AccessibleName() const { return accessible_name_; }
  void SetAccessibleName(const std::string& name);
  void SetHint(const std::string& hint);
  bool ShowHint() const;
  void SetShowHint(bool show_hint);
  std::optional<int> TabOrder() const { return tab_order_; }
  void SetTabOrder(int tab_order);
  // The font the control draws with: its own, or its parent's while ParentFont holds.
  std::optional<TFont> EffectiveFont() const;

  // Raises the control's OnClick event, as a click by mouse or keyboard does.
  void Click();
  void SetOnClick(TNotifyEvent handler) { on_click_ = std::move(handler); }

  bool SetProperty(std::string_view name, const PropertyValue& value) override;
  bool SetEvent(std::string_view name, TNotifyEvent handler) override;

 protected:
  // Called when something that shapes the control's look may have changed.
  virtual void ApplyFont();
  // Paints the stored colour: every control's goes through PaintStoredColor
  // (look/paint.hpp), which says what each kind of control paints with it.
  virtual void ApplyColor(TColor color);
  // The colour behind a control that draws no background of its own changed.
  virtual void ParentColorChanged() {}
  // Gives the control's text the room it needs within the stored size where
  // the theme's padding would cut it. The form calls it before it is first
  // shown; after that a control calls it itself when its theme or font
  // changes. (Measuring earlier would lay out text in fonts not yet final.)
  virtual void FitText() {}
  void UpdateHint();
  // True for controls that size themselves to their content.
  virtual bool AutoSize() const { return false; }

 private:
  friend class TWinControl;
  GtkWidget* widget_;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool size_requested_ = false;  // a size request (even 0 x 0) was handed to GTK
  bool enabled_ = true;
  std::optional<TColor> color_;
  std::string accessible_name_;
  std::string hint_;
  bool parent_show_hint_ = true;
  bool show_hint_ = false;
  bool parent_font_ = true;
  std::optional<TFont> font_;
  std::optional<int> tab_order_;
  TNotifyEvent on_click_;
};

// A control that holds other controls at fixed places, visited by Tab in TabOrder.
class TWinControl : public TControl {
 public:
  TWinControl(TComponent* owner, GtkWidget* widget, GtkWidget* container);
  // Controls still placed on it are taken off and keep no parent, since their
  // owner, not their parent, destroys them.
  ~TWinControl() override;
  const std::vector<TControl*>& Controls() const { return controls_; }

 protected:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Puts a newly inserted control's widget into place, and moves it there.
  virtual void PlaceControl(TControl* control);
  virtual void MoveControl(TControl* control);
  void UpdateFocusChain();
  void ApplyFont() override;
  void ApplyColor(TColor color) override;
  void FitText() override;
  void UpdateChildHints();
  GtkWidget* Container() const { return container_; }

 private:
  GtkWidget* container_;  // a GtkFixed or GtkLayout
  std::vector<TControl*> controls_;
  std::vector<TControl*> focus_order_;  // the chain last given to GTK
  bool focus_chain_set_ = false;
};

// A stored integer property as an int.
int ToInt(const PropertyValue& value);

}  // namespace platform
