/*
 * Gives single widgets their own CSS by adding providers to their style contexts; the widget's
 * object data records which provider each slot holds. Widgets given the same text share one
 * provider, which ProviderFor creates on first use and the map keeps, so a recorded pointer stands
 * for its text.
 */
#include "platform/look/css_gtk3.hpp"

#include <map>

namespace platform {
namespace {

// The providers parsed so far, by their text. Made before main, so it outlives
// the exit handler that closes the window (whose widgets may still be restyled).
std::map<std::string, GtkCssProvider*> providers;

GtkCssProvider* ProviderFor(const std::string& css) {
  auto [place, added] = providers.try_emplace(css, nullptr);
  // A text that fails to parse is reported once; its provider stays in the map, and later calls
  // get it without a new attempt.
  if (added) {
    place->second = gtk_css_provider_new();
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(place->second, css.c_str(), -1, &error)) {
      g_critical("ventrobik: CSS not taken: %s", error->message);
      g_error_free(error);
    }
  }
  return place->second;
}

std::string SlotKey(const char* slot) {
  return std::string("ventrobik-css-") + slot;
}

}  // namespace

void SetWidgetCss(GtkWidget* widget, const char* slot, const std::string& css) {
  const std::string key = SlotKey(slot);
  auto* current = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), key.c_str()));
  GtkCssProvider* wanted = css.empty() ? nullptr : ProviderFor(css);
  if (current == wanted) return;
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  if (current != nullptr) {
    gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(current));
  }
  if (wanted != nullptr) {
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(wanted),
                                   GTK_STYLE_PROVIDER_PRIORITY_USER);
  }
  // No destroy function is set: the map keeps the reference, and other widgets may share the
  // provider. A null `wanted` clears the slot.
  g_object_set_data(G_OBJECT(widget), key.c_str(), wanted);
}

std::string WidgetCss(GtkWidget* widget, const char* slot) {
  auto* current =
      static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), SlotKey(slot).c_str()));
  for (const auto& [css, provider] : providers) {
    if (provider == current) return css;
  }
  return "";
}

}  // namespace platform
