#include "platform/look/toolkit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace platform {

void PrepareToolkit() {
  // Also under a Wayland desktop: there a program cannot place its window, and
  // the program watches its X errors and windows (as the terminal it starts
  // runs on XWayland too).
  gdk_set_allowed_backends("x11");
}

GtkWidget* NewBox(GtkOrientation orientation) {
  return gtk_box_new(orientation, 0);
}

GtkRequisition PreferredSize(GtkWidget* widget) {
  GtkRequisition natural;
  gtk_widget_get_preferred_size(widget, nullptr, &natural);
  return natural;
}

void SetFocusChain(GtkContainer* container, GList* chain) {
  // Deprecated in GTK 3.24 without a replacement short of a focus handler that
  // does the same by hand; GTK 3 keeps it working.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(container, chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void ConnectStyleChanged(GtkWidget* widget, StyleChanged handler, gpointer data) {
  g_signal_connect_after(widget, "style-updated", G_CALLBACK(handler), data);
}

namespace {

// A PNG icon, in the resources or a file, decoded by cairo: without the image
// loaders, which may not run (newer ones run in a sandbox and write to /tmp).
// Scaled to `size` as GTK scales icons; null if it cannot be read.
GdkPixbuf* DecodePngIcon(const char* file, bool resource, int size) {
  cairo_surface_t* surface = nullptr;
  if (resource) {
    GBytes* bytes = g_resources_lookup_data(file, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) return nullptr;
    struct Reader {
      const guint8* data;
      gsize left;
    } reader{static_cast<const guint8*>(g_bytes_get_data(bytes, nullptr)), g_bytes_get_size(bytes)};
    surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
          auto* from = static_cast<Reader*>(closure);
          if (length > from->left) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(out, from->data, length);
          from->data += length;
          from->left -= length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    g_bytes_unref(bytes);
  } else {
    surface = cairo_image_surface_create_from_png(file);
  }
  GdkPixbuf* pixbuf = nullptr;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                         cairo_image_surface_get_height(surface));
  }
  cairo_surface_destroy(surface);
  if (pixbuf != nullptr &&
      (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size)) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    pixbuf = scaled;
  }
  return pixbuf;
}

// Whether the image loaders have the descriptors they need. Those of Debian
// 14's image library run each load in a sandboxed process of their own, and
// end the whole program when they find only a few descriptors free (2 to 8 did
// here; 20 loaded); with none free the load fails at once. Tried by opening
// that many.
bool RoomForImageLoaders() {
  constexpr int kNeeded = 32;
  int opened[kNeeded];
  int count = 0;
  while (count < kNeeded && (opened[count] = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
    ++count;
  }
  for (int i = 0; i < count; ++i) close(opened[i]);
  return count == kNeeded;
}

}  // namespace

void ShowMessageIcon(GtkWidget* dialog, GtkMessageType type) {
  const char* name = type == GTK_MESSAGE_ERROR      ? "dialog-error"
                     : type == GTK_MESSAGE_WARNING  ? "dialog-warning"
                     : type == GTK_MESSAGE_QUESTION ? "dialog-question"
                                                    : "dialog-information";
  // Loaded here, into a ready image: an image given only the icon's name loads
  // it as it is first drawn, and GTK ends the program there when neither the
  // icon nor its stand-in can be loaded (no file descriptor left, or image
  // loaders that cannot run). Then the dialog shows without its icon.
  if (!RoomForImageLoaders()) return;
  gint size = 48;
  gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &size, nullptr);
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), name, size,
                                                 GTK_ICON_LOOKUP_FORCE_SIZE);
  if (info == nullptr) return;
  // Tried first without GTK, which warns on standard error the first time it
  // cannot load an icon: the dialog then goes without it, which needs no word.
  // A PNG icon the image loaders cannot read is decoded by cairo instead.
  const char* file = gtk_icon_info_get_filename(info);
  GdkPixbuf* pixbuf = nullptr;
  if (file == nullptr) {
    pixbuf = gtk_icon_info_load_icon(info, nullptr);  // built in, in memory
  } else {
    const bool resource =
        g_resources_get_info(file, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
    GdkPixbuf* tried = resource ? gdk_pixbuf_new_from_resource(file, nullptr)
                                : gdk_pixbuf_new_from_file(file, nullptr);
    if (tried != nullptr) {
      g_object_unref(tried);
      pixbuf = gtk_icon_info_load_icon(info, nullptr);
    } else if (g_str_has_suffix(file, ".png")) {
      pixbuf = DecodePngIcon(file, resource, size);
    }
  }
  g_object_unref(info);
  if (pixbuf == nullptr) return;
  // Named as GTK names the icon for screen readers ("Error", ...): a named
  // image that is never drawn loads nothing.
  GtkWidget* named =
      GTK_WIDGET(g_object_ref_sink(gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG)));
  const char* named_as = atk_object_get_name(gtk_widget_get_accessible(named));
  const std::string accessible_name = named_as != nullptr ? named_as : "";
  gtk_widget_destroy(named);
  g_object_unref(named);
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  atk_object_set_name(gtk_widget_get_accessible(image), accessible_name.c_str());
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  // The message area's parent is the row that GTK 2 kept the icon in.
  GtkWidget* row =
      gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), image, 0);
  gtk_widget_show(image);
}

bool TakeOutsideDestruction(GdkWindow* window, GdkEvent* event) {
  // GDK 3 would destroy the window before delivering the event, and with it
  // the frame clock that the widgets inside are tied to: hiding or releasing
  // them afterwards lets go of a clock that is no longer there. Left alive,
  // the window keeps its clock until its widget's release destroys both (the
  // X requests on the gone window then fail, which ends nothing). A child
  // window has no clock of its own.
  if (gdk_window_get_window_type(window) == GDK_WINDOW_CHILD) return false;
  event->any.type = GDK_DESTROY;
  if (event->any.window != window) {
    if (event->any.window != nullptr) g_object_unref(event->any.window);
    event->any.window = GDK_WINDOW(g_object_ref(window));
  }
  return true;
}

GtkWidget* NewClientArea() {
  // A GtkLayout: a GtkFixed asks for the room of all its children, which GTK 3
  // takes as the least size of the window; a layout asks for none, and has a
  // window of its own, so that the status bar below it stays in front of
  // controls that reach into its rows.
  return gtk_layout_new(nullptr, nullptr);
}

}  // namespace platform
