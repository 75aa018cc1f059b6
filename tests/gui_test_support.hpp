// Helpers for tests that build real windows under a (virtual) X display.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "platform/core/errors.hpp"

namespace gui_test {

// Where GTK has placed the widget, and how large.
inline GtkAllocation AllocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

// The text with the first `from` replaced by `to` (a layout with one change).
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The message of the layout error that `action` raises, or "(no error)".
inline std::string LayoutErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::ELayoutError& error) {
    return error.what();
  }
  return "(no error)";
}

// The frames of a hostile theme (the body of a gtkrc style): thick frames,
// wide inner borders and no focus line, which leave the stored sizes too
// little room for the captions and the field's text.
inline constexpr const char* kCrampedFrames = R"(
  xthickness = 5
  ythickness = 5
  GtkButton::inner-border = {6, 6, 4, 4}
  GtkWidget::focus-padding = 2
  GtkWidget::focus-line-width = 0
  GtkEntry::inner-border = {4, 4, 5, 5}
)";

// Handles pending GTK events.
inline void Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Handles events until `done` holds or the time is up; returns whether it holds.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
    } else {
      g_usleep(1000);
    }
  }
  return true;
}

// The text of the tooltip that GTK shows once the pointer rests on `widget`,
// or "" when none shows within `limit`. Moves the pointer there and away again.
inline std::string TooltipShownOver(
    GtkWidget* widget, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  g_object_set(gtk_widget_get_settings(widget), "gtk-tooltip-timeout", 20, nullptr);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  const GtkAllocation allocation = AllocationOf(widget);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  gdk_display_warp_pointer(display, screen, x + allocation.x + allocation.width / 2,
                           y + allocation.y + allocation.height / 2);
  GtkWidget* shown = nullptr;
  PumpUntil(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          auto* window = static_cast<GtkWidget*>(item->data);
          if (g_strcmp0(gtk_widget_get_name(window), "gtk-tooltip") == 0 &&
              gtk_widget_get_visible(window)) {
            shown = window;
          }
        }
        g_list_free(windows);
        return shown != nullptr;
      },
      limit);
  std::string text;
  std::function<void(GtkWidget*)> find_label = [&](GtkWidget* child) {
    if (GTK_IS_LABEL(child) && text.empty()) text = gtk_label_get_text(GTK_LABEL(child));
    if (GTK_IS_CONTAINER(child)) {
      gtk_container_forall(
          GTK_CONTAINER(child),
          [](GtkWidget* grandchild, gpointer find) {
            (*static_cast<std::function<void(GtkWidget*)>*>(find))(grandchild);
          },
          &find_label);
    }
  };
  if (shown != nullptr) find_label(shown);
  // Away again, so that the next look starts with no tooltip.
  gdk_display_warp_pointer(display, screen, 0, 0);
  PumpUntil([&] { return shown == nullptr || !gtk_widget_get_visible(shown); });
  return text;
}

// What a modal message dialog showed before the test answered it.
struct SeenDialog {
  bool shown = false;
  std::string title;
  std::string text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  std::string buttons;            // the button labels, joined by '|'
  bool text_takes_focus = false;  // a text of the message is a Tab stop of its own
};

// Answers the next modal message dialog with `response` as soon as it shows,
// recording what it showed; runs `while_open` first, if given. Arm it before
// the action that opens the dialog.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(int response, std::function<void()> while_open = nullptr)
      : response_(response), while_open_(std::move(while_open)) {
    source_ = g_timeout_add(10, &DialogAnswerer::Poll, this);
  }
  ~DialogAnswerer() {
    if (source_ != 0) g_source_remove(source_);
  }
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  const SeenDialog& Seen() const { return seen_; }

 private:
  static gboolean Poll(gpointer data) {
    auto* self = static_cast<DialogAnswerer*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
      auto* widget = static_cast<GtkWidget*>(item->data);
      if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_mapped(widget)) dialog = widget;
    }
    g_list_free(windows);
    if (dialog == nullptr) return TRUE;
    SeenDialog& seen = self->seen_;
    seen.shown = true;
    const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
    seen.title = title != nullptr ? title : "";
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, "message-type", &seen.type, nullptr);
    seen.text = text != nullptr ? text : "";
    g_free(text);
    GList* buttons =
        gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
    for (GList* item = buttons; item != nullptr; item = item->next) {
      if (!seen.buttons.empty()) seen.buttons += '|';
      seen.buttons += gtk_button_get_label(GTK_BUTTON(item->data));
    }
    g_list_free(buttons);
    GList* texts = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    for (GList* item = texts; item != nullptr; item = item->next) {
      seen.text_takes_focus |= gtk_widget_get_can_focus(GTK_WIDGET(item->data)) != FALSE;
    }
    g_list_free(texts);
    self->source_ = 0;
    if (self->while_open_) self->while_open_();
    gtk_dialog_response(GTK_DIALOG(dialog), self->response_);
    return FALSE;
  }

  int response_;
  std::function<void()> while_open_;
  guint source_ = 0;
  SeenDialog seen_;
};

}  // namespace gui_test
