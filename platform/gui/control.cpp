#include "platform/gui/control.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/core/errors.hpp"
#include "platform/gui/guard.hpp"
#include "platform/look/toolkit.hpp"

namespace platform {
namespace {

// Takes the widget out of the container that holds it, if any.
void Unplace(GtkWidget* widget) {
  GtkWidget* holder = gtk_widget_get_parent(widget);
  if (holder != nullptr) gtk_container_remove(GTK_CONTAINER(holder), widget);
}

void ModifyFontDeep(GtkWidget* widget, const PangoFontDescription* font) {
  PaintFont(widget, font);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          ModifyFontDeep(child, static_cast<const PangoFontDescription*>(data));
        },
        const_cast<PangoFontDescription*>(font));
  }
}

PangoFontDescription* NewFontDescription(const TFont& font) {
  PangoFontDescription* description = pango_font_description_new();
  if (!font.name.empty()) pango_font_description_set_family(description, font.name.c_str());
  // A negative height is the character height in pixels without internal leading,
  // which is what an absolute Pango size measures.
  if (font.height != 0) {
    pango_font_description_set_absolute_size(description,
                                             std::abs(font.height) * PANGO_SCALE * 1.0);
  }
  return description;
}

}  // namespace

int ToInt(const PropertyValue& value) {
  return static_cast<int>(value.AsInteger());
}

TColor ColorFromIdentifier(const std::string& name) {
  static constexpr std::pair<std::string_view, TColor> kColors[] = {
      {"clMoneyGreen", 0xC0DCC0}, {"clCream", 0xF0FBFF}, {"clSkyBlue", 0xF0CAA6}};
  for (const auto& [color_name, color] : kColors) {
    if (color_name == name) return color;
  }
  throw ELayoutError("unknown colour " + name);
}

std::string MnemonicFromCaption(std::string_view caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        text += '&';
        ++i;
      } else if (i + 1 < caption.size()) {
        text += '_';
      }
    } else if (c == '_') {
      text += "__";
    } else {
      text += c;
    }
  }
  return text;
}

TControl::TControl(TComponent* owner, GtkWidget* widget) : TComponent(owner), widget_(widget) {
  g_object_ref_sink(widget_);
}

TControl::~TControl() {
  if (parent_ != nullptr) parent_->RemoveControl(this);
  g_object_unref(widget_);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) parent_->RemoveControl(this);
  parent_ = parent;
  if (parent_ != nullptr) {
    parent_->InsertControl(this);
    ApplyFont();
    ParentColorChanged();
    UpdateHint();
  }
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // Each call queues a new layout in GTK: only what changed is handed on.
  const bool moved = left != left_ || top != top_;
  const bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if ((resized || !size_requested_) && !AutoSize()) {
    gtk_widget_set_size_request(widget_, width_, height_);
    size_requested_ = true;
  }
  if (moved && parent_ != nullptr) parent_->MoveControl(this);
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // First on to the next control, as Tab does: GTK would drop the focus.
  if (!enabled_ && Focused())
    g_signal_emit_by_name(gtk_widget_get_toplevel(widget_), "move-focus", GTK_DIR_TAB_FORWARD);
  gtk_widget_set_sensitive(widget_, enabled_);
}

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  UpdateHint();
}

bool TControl::ShowHint() const {
  if (parent_show_hint_ && parent_ != nullptr) return parent_->ShowHint();
  return show_hint_;
}

void TControl::SetShowHint(bool show_hint) {
  show_hint_ = show_hint;
  parent_show_hint_ = false;
  UpdateHint();
}

void TControl::UpdateHint() {
  const bool show = ShowHint() && !hint_.empty();
  gtk_widget_set_tooltip_text(widget_, show ? hint_.c_str() : nullptr);
}

void TControl::SetTabOrder(int tab_order) {
  tab_order_ = tab_order;
  if (parent_ != nullptr) parent_->UpdateFocusChain();
}

std::optional<TFont> TControl::EffectiveFont() const {
  if (parent_font_ && parent_ != nullptr) return parent_->EffectiveFont();
  return font_;
}

void TControl::ApplyFont() {
  const std::optional<TFont> font = EffectiveFont();
  if (!font) return;
  PangoFontDescription* description = NewFontDescription(*font);
  ModifyFontDeep(widget_, description);
  pango_font_description_free(description);
}

void TControl::SetAccessibleName(const std::string& name) {
  accessible_name_ = name;
  atk_object_set_name(gtk_widget_get_accessible(widget_), name.c_str());
}

void TControl::ApplyColor(TColor color) {
  PaintStoredColor(widget_, Paint::kBackground, RgbFromBgr(color));
}

void TControl::Click() {
  if (on_click_) on_click_(this);
}

bool TControl::SetProperty(std::string_view name, const PropertyValue& value) {
  if (name == "Left") {
    SetBounds(ToInt(value), top_, width_, height_);
  } else if (name == "Top") {
    SetBounds(left_, ToInt(value), width_, height_);
  } else if (name == "Width") {
    SetBounds(left_, top_, ToInt(value), height_);
  } else if (name == "Height") {
    SetBounds(left_, top_, width_, ToInt(value));
  } else if (name == "Enabled") {
    SetEnabled(value.AsBoolean());
  } else if (name == "Hint") {
    SetHint(value.AsString());
  } else if (name == "ShowHint") {
    SetShowHint(value.AsBoolean());
  } else if (name == "TabOrder") {
    SetTabOrder(ToInt(value));
  } else if (name == "Color") {
    color_ = ColorFromIdentifier(value.AsIdentifier());
    ApplyColor(*color_);
  } else if (name == "AccessibleName") {
    SetAccessibleName(value.AsString());
  } else if (name == "ParentColor") {
    value.AsBoolean();  // our controls draw their parent's colour unless they have their own
  } else if (name == "ParentFont") {
    parent_font_ = value.AsBoolean();
    ApplyFont();
  } else if (name == "Font.Name") {
    if (!font_) font_ = TFont{};
    font_->name = value.AsString();
    parent_font_ = false;
    ApplyFont();
  } else if (name == "Font.Height") {
    if (!font_) font_ = TFont{};
    font_->height = ToInt(value);
    parent_font_ = false;
    ApplyFont();
  } else {
    return TComponent::SetProperty(name, value);
  }
  return true;
}

bool TControl::SetEvent(std::string_view name, TNotifyEvent handler) {
  if (name != "OnClick") return TComponent::SetEvent(name, std::move(handler));
  SetOnClick(std::move(handler));
  return true;
}

TWinControl::TWinControl(TComponent* owner, GtkWidget* widget, GtkWidget* container)
    : TControl(owner, widget), container_(container) {
  // The focus chain goes to GTK as the container is realized (see UpdateFocusChain).
  auto* realized = +[](GtkWidget*, gpointer control) {
    Guarded([control] { static_cast<TWinControl*>(control)->UpdateFocusChain(); });
  };
  g_signal_connect(container_, "realize", G_CALLBACK(realized), this);
}

TWinControl::~TWinControl() {
  for (TControl* control : controls_) {
    Unplace(control->Widget());
    control->parent_ = nullptr;
  }
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  PlaceControl(control);
  gtk_widget_show(control->Widget());
  UpdateFocusChain();
}

void TWinControl::RemoveControl(TControl* control) {
  std::erase(controls_, control);
  Unplace(control->Widget());
  UpdateFocusChain();
}

void TWinControl::PlaceControl(TControl* control) {
  if (GTK_IS_LAYOUT(container_)) {
    gtk_layout_put(GTK_LAYOUT(container_), control->Widget(), control->Left(), control->Top());
  } else {
    gtk_fixed_put(GTK_FIXED(container_), control->Widget(), control->Left(), control->Top());
  }
}

void TWinControl::MoveControl(TControl* control) {
  if (GTK_IS_LAYOUT(container_)) {
    gtk_layout_move(GTK_LAYOUT(container_), control->Widget(), control->Left(), control->Top());
  } else {
    gtk_fixed_move(GTK_FIXED(container_), control->Widget(), control->Left(), control->Top());
  }
}

void TWinControl::UpdateFocusChain() {
  // Setting a chain connects to every widget in it, and the layout sets the tab
  // orders one at a time: the chain is given to GTK once the container is
  // realized (before any focus can move in it), and after that as it changes.
  if (!gtk_widget_get_realized(container_)) return;
  std::vector<TControl*> order;
  for (TControl* control : controls_) {
    if (control->TabOrder()) order.push_back(control);
  }
  std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
    return *a->TabOrder() < *b->TabOrder();
  });
  if (focus_chain_set_ && order == focus_order_) return;
  focus_chain_set_ = true;
  focus_order_ = order;
  GList* chain = nullptr;
  for (TControl* control : order) chain = g_list_append(chain, control->Widget());
  SetFocusChain(GTK_CONTAINER(container_), chain);
  g_list_free(chain);
}

void TWinControl::ApplyFont() {
  TControl::ApplyFont();
  for (TControl* control : controls_) control->ApplyFont();
}

void TWinControl::ApplyColor(TColor color) {
  TControl::ApplyColor(color);
  for (TControl* control : controls_) control->ParentColorChanged();
}

void TWinControl::FitText() {
  for (TControl* control : controls_) control->FitText();
}

void TWinControl::UpdateChildHints() {
  for (TControl* control : controls_) {
    control->UpdateHint();
    if (auto* container = dynamic_cast<TWinControl*>(control)) container->UpdateChildHints();
  }
}

}  // namespace platform
