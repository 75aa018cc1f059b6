#include "platform/gui/statusbar.hpp"

#include "platform/core/errors.hpp"
#include "platform/gui/guard.hpp"
#include "platform/look/toolkit.hpp"

namespace platform {

TStatusBar::TStatusBar(TComponent* owner) : TControl(owner, NewBar()) {
  atk_object_set_role(gtk_widget_get_accessible(Widget()), ATK_ROLE_STATUSBAR);
  AddGrip();
}

void TStatusBar::AddPanel(int width) {
  GtkWidget* panel = NewPanel(width);
  gtk_box_pack_start(GTK_BOX(Widget()), panel, FALSE, FALSE, 0);
  gtk_widget_show(panel);
  // GtkStatusbar ends a text that is too long with an ellipsis; once laid out,
  // its label tells whether it did.
  g_signal_connect_after(PanelLabel(panel), "size-allocate", G_CALLBACK(OnPanelLabelAllocated),
                         this);
  // The tooltip is asked for when the pointer rests on the panel. A tooltip text
  // set on each change would make GTK look for the window under the pointer at
  // once, which may be another client's window that is just going away.
  gtk_widget_set_has_tooltip(panel, TRUE);
  g_signal_connect(panel, "query-tooltip", G_CALLBACK(OnPanelQueryTooltip), this);
  panels_.push_back(Panel{panel, std::string(), width});
}

void TStatusBar::OnPanelLabelAllocated(GtkWidget* label, GtkAllocation*, gpointer status_bar) {
  Guarded([label, status_bar] {
    auto* self = static_cast<TStatusBar*>(status_bar);
    for (Panel& panel : self->panels_) {
      if (PanelLabel(panel.bar) != label) continue;
      panel.cut = pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)));
    }
  });
}

gboolean TStatusBar::OnPanelQueryTooltip(GtkWidget* bar, gint, gint, gboolean, GtkTooltip* tooltip,
                                         gpointer status_bar) {
  gboolean shown = FALSE;
  Guarded([&] {
    const auto* self = static_cast<const TStatusBar*>(status_bar);
    for (int index = 0; index < self->PanelCount(); ++index) {
      if (self->panels_[static_cast<std::size_t>(index)].bar != bar) continue;
      const std::string hint = self->PanelHint(index);
      if (hint.empty()) return;
      gtk_tooltip_set_text(tooltip, hint.c_str());
      shown = TRUE;
    }
  });
  return shown;
}

bool TStatusBar::PanelTextCut(int index) const {
  return panels_.at(static_cast<std::size_t>(index)).cut;
}

std::string TStatusBar::PanelHint(int index) const {
  const Panel& panel = panels_.at(static_cast<std::size_t>(index));
  return ShowHint() && panel.cut ? panel.text : std::string();
}

std::string TStatusBar::PanelText(int index) const {
  return panels_.at(static_cast<std::size_t>(index)).text;
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
  Panel& panel = panels_.at(static_cast<std::size_t>(index));
  panel.text = text;
  GtkStatusbar* bar = GTK_STATUSBAR(panel.bar);
  gtk_statusbar_pop(bar, 0);
  gtk_statusbar_push(bar, 0, text.c_str());
  // Screen readers that take announcements (ATK's signal for them) say the new text.
  g_signal_emit_by_name(gtk_widget_get_accessible(Widget()), "announcement", text.c_str());
}

int TStatusBar::PanelWidth(int index) const {
  return panels_.at(static_cast<std::size_t>(index)).width;
}

bool TStatusBar::SetProperty(std::string_view name, const PropertyValue& value) {
  if (name == "Panels") {
    for (const CollectionItem& item : value.AsCollection()) {
      int width = 50;
      for (const auto& [item_name, item_value] : item.properties) {
        if (item_name != "Width")
          throw ELayoutError("a status-bar panel has no property " + item_name);
        width = ToInt(item_value);
      }
      AddPanel(width);
    }
  } else if (name == "SimplePanel") {
    if (value.AsBoolean()) throw ELayoutError("a simple status-bar panel is not supported");
  } else if (name == "Left" || name == "Top" || name == "Width") {
    value.AsInteger();  // the status bar follows the bottom edge and the form's width
  } else if (name == "Height") {
    SetMinHeight(ToInt(value));
  } else {
    return TControl::SetProperty(name, value);
  }
  return true;
}

}  // namespace platform
