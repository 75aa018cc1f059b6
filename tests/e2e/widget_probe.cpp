// A GTK module for the end-to-end tests: loaded into the real program through
// GTK_MODULES, it reads the program's widgets, which the accessibility bridge
// does not show (a button's label, allocations, what a text needs).
//
// On SIGUSR1 it lets GTK finish all pending drawing, then writes a JSON report
// of every widget in the mapped top-level windows to $VENTROBIK_PROBE_REPORT
// (through a temporary file and a rename, so the file appears complete):
//   {"widgets": [{"type", "depth", "x", "y" (on the screen), "w", "h"
//   (allocation), "req_w", "req_h" (requisition), "mapped", "state", "focus",
//   "tooltip", ...}]}
// Windows add "title"; labels add "text", "need_w", "need_h" (what the whole
// text needs, padding included), "ellipsizes" (cuts a long text short with an
// ellipsis) and "ellipsized" (does so now); entries add "area_w", "area_h" (the
// text window) and "need_w", "need_h" (what their text needs); text views add
// "content_h" (the height of all lines) and "visible_h".
//
// Built for the toolkit of the program under test (GTK 2 or GTK 3; GTK 3 loads
// GTK_MODULES too). The fields mean the same under both: "state" is the GTK 2
// state (0 normal, 1 active, 2 prelight, 3 selected, 4 insensitive), "req_w"
// and "req_h" the size that the widget asks for (GTK 3: its minimum).
#include <glib-unix.h>
// The calls that GTK 3 keeps for GTK 2's programs (padding of labels, state
// types, drawing at once) are the ones that both toolkits have.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Field(const char* name, long value) {
  return std::string(",\"") + name + "\":" + std::to_string(value);
}

std::string Field(const char* name, const char* text) {
  return std::string(",\"") + name + "\":" + Quoted(text);
}

// The pixel size of a text laid out with the widget's font.
void TextSize(GtkWidget* widget, const char* text, int* width, int* height) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  *width = logical.width;
  *height = logical.height;
}

std::string LabelFields(GtkLabel* label) {
  const char* text = gtk_label_get_text(label);
  int width = 0, height = 0;
  TextSize(GTK_WIDGET(label), text, &width, &height);
  gint xpad = 0, ypad = 0;
  gtk_misc_get_padding(GTK_MISC(label), &xpad, &ypad);
#if GTK_CHECK_VERSION(3, 0, 0)
  // GTK 3 adds the label's own padding and border from the theme.
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(label));
  const GtkStateFlags flags = gtk_style_context_get_state(style);
  GtkBorder padding, border;
  gtk_style_context_get_padding(style, flags, &padding);
  gtk_style_context_get_border(style, flags, &border);
  width += padding.left + padding.right + border.left + border.right;
  height += padding.top + padding.bottom + border.top + border.bottom;
#endif
  const bool ellipsized = pango_layout_is_ellipsized(gtk_label_get_layout(label));
  const bool ellipsizes = gtk_label_get_ellipsize(label) != PANGO_ELLIPSIZE_NONE;
  return Field("text", text) + Field("need_w", width + 2 * xpad) +
         Field("need_h", height + 2 * ypad) + Field("ellipsizes", ellipsizes ? 1 : 0) +
         Field("ellipsized", ellipsized ? 1 : 0);
}

std::string EntryFields(GtkEntry* entry) {
  const char* text = gtk_entry_get_text(entry);
  int width = 0, height = 0;
  TextSize(GTK_WIDGET(entry), text, &width, &height);
  gint area_w = 0, area_h = 0;
#if GTK_CHECK_VERSION(3, 0, 0)
  GdkRectangle area;
  gtk_entry_get_text_area(entry, &area);
  area_w = area.width;
  area_h = area.height;
#else
  if (entry->text_area != nullptr) gdk_drawable_get_size(entry->text_area, &area_w, &area_h);
#endif
  return Field("need_w", width) + Field("need_h", height) + Field("area_w", area_w) +
         Field("area_h", area_h);
}

std::string TextViewFields(GtkTextView* view) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(view), &end);
  gint y = 0, height = 0;
  gtk_text_view_get_line_yrange(view, &end, &y, &height);
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(view, &visible);
  return Field("content_h", y + height) + Field("visible_h", visible.height);
}

// The text of the tooltip that the widget would show with the pointer resting
// on its middle, asked for as GTK asks for it ("query-tooltip", which widgets
// with a fixed tooltip text answer too); empty for none.
std::string TooltipOf(GtkWidget* widget) {
  if (!gtk_widget_get_has_tooltip(widget)) return "";
  // A tooltip object of our own: its window holds the label that it fills.
  GList* before = gtk_window_list_toplevels();
  GObject* tooltip = G_OBJECT(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
  GList* after = gtk_window_list_toplevels();
  GtkWidget* label = nullptr;
  for (GList* item = after; item != nullptr; item = item->next) {
    if (g_list_find(before, item->data) != nullptr) continue;
    std::function<void(GtkWidget*)> find = [&](GtkWidget* child) {
      if (GTK_IS_LABEL(child) && label == nullptr) label = child;
      if (GTK_IS_CONTAINER(child)) {
        gtk_container_forall(
            GTK_CONTAINER(child),
            [](GtkWidget* grandchild, gpointer walk) {
              (*static_cast<std::function<void(GtkWidget*)>*>(walk))(grandchild);
            },
            &find);
      }
    };
    find(GTK_WIDGET(item->data));
  }
  g_list_free(before);
  g_list_free(after);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  gboolean shown = FALSE;
  g_signal_emit_by_name(widget, "query-tooltip", allocation.width / 2, allocation.height / 2, FALSE,
                        tooltip, &shown);
  std::string text = shown && label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
  g_object_unref(tooltip);
  return text;
}

// GTK 2's state of the widget; under GTK 3 the strongest of its state flags.
int StateOf(GtkWidget* widget) {
#if GTK_CHECK_VERSION(3, 0, 0)
  const GtkStateFlags flags = gtk_widget_get_state_flags(widget);
  if ((flags & GTK_STATE_FLAG_INSENSITIVE) != 0) return GTK_STATE_INSENSITIVE;
  if ((flags & GTK_STATE_FLAG_ACTIVE) != 0) return GTK_STATE_ACTIVE;
  if ((flags & GTK_STATE_FLAG_PRELIGHT) != 0) return GTK_STATE_PRELIGHT;
  if ((flags & GTK_STATE_FLAG_SELECTED) != 0) return GTK_STATE_SELECTED;
  return GTK_STATE_NORMAL;
#else
  return gtk_widget_get_state(widget);
#endif
}

void Describe(GtkWidget* widget, int depth, std::string& out) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  GtkRequisition requisition;
#if GTK_CHECK_VERSION(3, 0, 0)
  gtk_widget_get_preferred_size(widget, &requisition, nullptr);
#else
  gtk_widget_get_child_requisition(widget, &requisition);
#endif
  // The allocation on the screen: the top-level window's origin plus the
  // widget's place in it.
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  gint origin_x = 0, origin_y = 0, x = 0, y = 0;
  if (gtk_widget_get_window(toplevel) != nullptr) {
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  }
  if (widget != toplevel) gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
  const std::string tooltip = TooltipOf(widget);
  out += out.back() == '[' ? "{" : ",{";
  out += std::string("\"type\":") + Quoted(G_OBJECT_TYPE_NAME(widget));
  out += Field("depth", depth);
  out += Field("x", origin_x + x) + Field("y", origin_y + y);
  out += Field("w", allocation.width) + Field("h", allocation.height);
  out += Field("req_w", requisition.width) + Field("req_h", requisition.height);
  out += Field("mapped", gtk_widget_get_mapped(widget) ? 1 : 0);
  out += Field("state", StateOf(widget));
  out += Field("focus", gtk_widget_has_focus(widget) ? 1 : 0);
  out += Field("tooltip", tooltip.c_str());
  if (GTK_IS_WINDOW(widget)) out += Field("title", gtk_window_get_title(GTK_WINDOW(widget)));
  if (GTK_IS_LABEL(widget)) out += LabelFields(GTK_LABEL(widget));
  if (GTK_IS_ENTRY(widget)) out += EntryFields(GTK_ENTRY(widget));
  if (GTK_IS_TEXT_VIEW(widget)) out += TextViewFields(GTK_TEXT_VIEW(widget));
  out += "}";
  if (GTK_IS_CONTAINER(widget)) {
    struct Walk {
      int depth;
      std::string* out;
    } walk{depth + 1, &out};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          auto* w = static_cast<Walk*>(data);
          Describe(child, w->depth, *w->out);
        },
        &walk);
  }
}

gboolean WriteReport(gpointer) {
  const char* path = std::getenv("VENTROBIK_PROBE_REPORT");
  if (path == nullptr) return TRUE;
  // Everything queued is laid out and drawn before the report is written, so
  // that a screenshot taken after it shows the same state.
  gdk_window_process_all_updates();
  gdk_flush();
  std::string out = "{\"widgets\":[";
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = static_cast<GtkWidget*>(item->data);
    if (gtk_widget_get_mapped(window)) Describe(window, 0, out);
  }
  g_list_free(windows);
  out += "]}\n";
  const std::string part = std::string(path) + ".part";
  if (FILE* file = fopen(part.c_str(), "w")) {
    fputs(out.c_str(), file);
    if (fclose(file) == 0) rename(part.c_str(), path);
  }
  return TRUE;  // stays installed for the next request
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_unix_signal_add(SIGUSR1, WriteReport, nullptr);
}
