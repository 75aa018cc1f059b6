// Helpers for tests that build real windows under a (virtual) X display.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/errors.hpp"
#include "platform/look/colors.hpp"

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

#if GTK_CHECK_VERSION(3, 0, 0)
// The frames of a hostile theme (GTK 3's CSS): thick borders, wide padding and
// tall least sizes, which leave the stored sizes too little room for the
// captions and the field's text.
inline constexpr const char* kCrampedFrames = R"(
button { border: 5px solid #555753; padding: 4px 6px; min-height: 30px; min-width: 40px; }
entry { border: 5px solid #555753; padding: 5px 4px; min-height: 30px; }
)";
#else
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
#endif

// The colour the widget writes its text in, at rest or disabled.
inline platform::Rgb TextColourOf(GtkWidget* widget, bool disabled = false) {
#if GTK_CHECK_VERSION(3, 0, 0)
  GdkRGBA colour;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              disabled ? GTK_STATE_FLAG_INSENSITIVE : GTK_STATE_FLAG_NORMAL,
                              &colour);
  auto channel = [](double value) { return static_cast<int>(value * 255 + 0.5); };
  return {channel(colour.red), channel(colour.green), channel(colour.blue)};
#else
  const GdkColor colour =
      gtk_widget_get_style(widget)->fg[disabled ? GTK_STATE_INSENSITIVE : GTK_STATE_NORMAL];
  return {colour.red >> 8, colour.green >> 8, colour.blue >> 8};
#endif
}

// The height in pixels of the characters of a font that the widget draws with:
// its absolute size, or its size in points at the screen's resolution (GTK 3
// gives CSS pixel sizes in points).
inline double FontPixels(GtkWidget* widget, const PangoFontDescription* font) {
  const double size = static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE;
  if (pango_font_description_get_size_is_absolute(font)) return size;
  double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(widget));
  if (dpi <= 0) dpi = 96;
  return size * dpi / 72;
}

// The colour of the text that a text field (a memo) holds.
inline platform::Rgb FieldTextColourOf(GtkWidget* widget) {
#if GTK_CHECK_VERSION(3, 0, 0)
  return TextColourOf(widget);
#else
  const GdkColor colour = gtk_widget_get_style(widget)->text[GTK_STATE_NORMAL];
  return {colour.red >> 8, colour.green >> 8, colour.blue >> 8};
#endif
}

// Shows the widget in the state, as the pointer or a press would.
inline void ShowState(GtkWidget* widget, platform::State state) {
#if GTK_CHECK_VERSION(3, 0, 0)
  const GtkStateFlags flags = state == platform::kStatePrelight ? GTK_STATE_FLAG_PRELIGHT
                              : state == platform::kStateActive ? GTK_STATE_FLAG_ACTIVE
                                                                : GTK_STATE_FLAG_NORMAL;
  gtk_widget_set_state_flags(widget, flags, TRUE);
#else
  gtk_widget_set_state(widget, static_cast<GtkStateType>(state));
#endif
}

// The font the widget draws its text with; the caller frees it.
inline PangoFontDescription* FontOf(GtkWidget* widget) {
#if GTK_CHECK_VERSION(3, 0, 0)
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, "font", &font,
                        nullptr);
  return font;
#else
  return pango_font_description_copy(gtk_widget_get_style(widget)->font_desc);
#endif
}

// Handles events until the window has laid out, styled and drawn itself anew
// (GTK 3 does that once a frame, not as each change comes).
inline void WaitForFrame(GtkWidget* window) {
#if GTK_CHECK_VERSION(3, 0, 0)
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  bool painted = false;
  const gulong handler = g_signal_connect(
      clock, "after-paint",
      G_CALLBACK(+[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
      &painted);
  gtk_widget_queue_draw(window);
  while (!painted) gtk_main_iteration_do(TRUE);
  g_signal_handler_disconnect(clock, handler);
#else
  gtk_widget_queue_draw(window);
  gdk_window_process_all_updates();
#endif
}

// The colour that most pixels of the widget's allocation show on the screen,
// `inset` pixels in from its edges.
inline platform::Rgb CommonestColour(GtkWidget* widget, int inset) {
  // The allocation is given in the window of the parent.
  GdkWindow* window = gtk_widget_get_has_window(widget) ? gtk_widget_get_parent_window(widget)
                                                        : gtk_widget_get_window(widget);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
#if GTK_CHECK_VERSION(3, 0, 0)
  // Drawn now, into the window's own pixels.
  WaitForFrame(gtk_widget_get_toplevel(widget));
  gdk_display_sync(gtk_widget_get_display(widget));
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, a.x + inset, a.y + inset,
                                                 a.width - 2 * inset, a.height - 2 * inset);
#else
  gdk_window_process_all_updates();
  gdk_flush();
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, a.x + inset, a.y + inset, 0, 0,
                                   a.width - 2 * inset, a.height - 2 * inset);
#endif
  std::map<int, int> counts;
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  for (int y = 0; y < gdk_pixbuf_get_height(pixels); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(pixels); ++x) {
      const guchar* p = data + y * stride + x * channels;
      ++counts[p[0] << 16 | p[1] << 8 | p[2]];
    }
  }
  g_object_unref(pixels);
  const int rgb = std::max_element(counts.begin(), counts.end(), [](auto& x, auto& y) {
                    return x.second < y.second;
                  })->first;
  return platform::Rgb{rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF};
}

// Moves the pointer to (x, y) on the widget's screen.
inline void WarpPointer(GtkWidget* widget, int x, int y) {
#if GTK_CHECK_VERSION(3, 0, 0)
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  gdk_device_warp(gdk_seat_get_pointer(seat), gtk_widget_get_screen(widget), x, y);
#else
  gdk_display_warp_pointer(gtk_widget_get_display(widget), gtk_widget_get_screen(widget), x, y);
#endif
}

// The size the widget asks for.
inline GtkRequisition RequestOf(GtkWidget* widget) {
  GtkRequisition request;
#if GTK_CHECK_VERSION(3, 0, 0)
  gtk_widget_get_preferred_size(widget, nullptr, &request);
#else
  gtk_widget_size_request(widget, &request);
#endif
  return request;
}

// The dialog's buttons, in their order.
inline GList* DialogButtons(GtkDialog* dialog) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GTK 3 has no other way to the action area
      return gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(dialog)));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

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
  const GtkAllocation allocation = AllocationOf(widget);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  WarpPointer(widget, x + allocation.x + allocation.width / 2,
              y + allocation.y + allocation.height / 2);
  GtkWidget* shown = nullptr;
  PumpUntil(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          auto* window = static_cast<GtkWidget*>(item->data);
          // GTK 2 names its tooltip window, GTK 3 gives it a type of its own.
          const bool tooltip = g_strcmp0(gtk_widget_get_name(window), "gtk-tooltip") == 0 ||
                               g_strcmp0(G_OBJECT_TYPE_NAME(window), "GtkTooltipWindow") == 0;
          if (tooltip && gtk_widget_get_visible(window)) {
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
  WarpPointer(widget, 0, 0);
  PumpUntil([&] { return shown == nullptr || !gtk_widget_get_visible(shown); });
  return text;
}

// The icon (GTK 3) or stock image (GTK 2) of the first image shown in the
// widget or inside it, or "".
inline std::string ShownIcon(GtkWidget* widget) {
  if (GTK_IS_IMAGE(widget) && gtk_widget_get_mapped(widget)) {
    const gchar* name = nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GTK 2's message dialogs show stock images
        if (gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_STOCK) {
      gtk_image_get_stock(GTK_IMAGE(widget), const_cast<gchar**>(&name), nullptr);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
      gtk_image_get_icon_name(GTK_IMAGE(widget), &name, nullptr);
    }
    if (name != nullptr) return name;
  }
  std::string found;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr && found.empty(); item = item->next) {
      found = ShownIcon(GTK_WIDGET(item->data));
    }
    g_list_free(children);
  }
  return found;
}

// What a modal message dialog showed before the test answered it.
struct SeenDialog {
  bool shown = false;
  std::string title;
  std::string text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  std::string buttons;            // the button labels left to right, joined by '|'
  bool text_takes_focus = false;  // a text of the message is a Tab stop of its own
  std::string icon;               // the icon or stock name of the image it shows, if any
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
    // Left to right, as they stand on the screen.
    GList* buttons = DialogButtons(GTK_DIALOG(dialog));
    std::vector<std::pair<int, std::string>> placed;
    for (GList* item = buttons; item != nullptr; item = item->next) {
      placed.emplace_back(AllocationOf(GTK_WIDGET(item->data)).x,
                          gtk_button_get_label(GTK_BUTTON(item->data)));
    }
    g_list_free(buttons);
    std::sort(placed.begin(), placed.end());
    for (const auto& [x, label] : placed) {
      if (!seen.buttons.empty()) seen.buttons += '|';
      seen.buttons += label;
    }
    GList* texts = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    for (GList* item = texts; item != nullptr; item = item->next) {
      seen.text_takes_focus |= gtk_widget_get_can_focus(GTK_WIDGET(item->data)) != FALSE;
    }
    g_list_free(texts);
    seen.icon = ShownIcon(dialog);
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
