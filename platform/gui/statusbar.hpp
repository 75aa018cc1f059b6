// The status bar along the bottom edge of a form: its panels, the tooltip of a
// panel whose text is cut short, and (on GTK 2) the size grip.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/control.hpp"

namespace platform {

// A status bar aligned to the bottom edge of its form, taking the form's full
// width, with panels of fixed widths; the space after the last panel stays empty.
// It is as high as stored, or higher when the system font needs more. A panel
// whose text is longer than the panel shows the whole text as its tooltip, while
// hints show; screen readers always read the whole text. A new text is
// announced to screen readers.
class TStatusBar : public TControl {
 public:
  explicit TStatusBar(TComponent* owner);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  std::string PanelText(int index) const;
  void SetPanelText(int index, const std::string& text);
  int PanelWidth(int index) const;
  bool SetProperty(std::string_view name, const PropertyValue& value) override;
  // True while panel `index` cuts its text short.
  bool PanelTextCut(int index) const;
  // The tooltip that panel `index` shows when the pointer rests on it: its whole
  // text while it is cut short and hints show, else empty (no tooltip).
  std::string PanelHint(int index) const;

 private:
  struct Panel {
    GtkWidget* bar;  // a GtkStatusbar without a grip, as wide as the panel
    std::string text;
    int width;
    bool cut = false;
  };
  void AddPanel(int width);
  // What differs between the toolkits (statusbar_gtk2.cpp, statusbar_gtk3.cpp):
  // the grip after the panels, a new panel of `width` pixels and its label,
  // and the least height of the bar.
  static GtkWidget* NewBar();  // the box that holds the panels
  void AddGrip();
  static GtkWidget* NewPanel(int width);
  static GtkWidget* PanelLabel(GtkWidget* panel);
  void SetMinHeight(int height);
  static void OnPanelLabelAllocated(GtkWidget* label, GtkAllocation*, gpointer status_bar);
  static gboolean OnPanelQueryTooltip(GtkWidget* bar, gint, gint, gboolean, GtkTooltip* tooltip,
                                      gpointer status_bar);
  GtkWidget* grip_ = nullptr;
  std::vector<Panel> panels_;
  int min_height_ = 0;
};

}  // namespace platform
