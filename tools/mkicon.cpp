// mkicon: turns the program's icon, kept as an XPM text pixel map, into the files
// that the build needs: the bare pixels that the program holds, and the PNG and
// SVG icons that are installed beside it.
//
//   mkicon INPUT.xpm OUTPUT.rgba OUTPUT.png OUTPUT.svg
//
// GdkPixbuf reads the pixel map and writes the PNG; the pixels and the SVG are
// written from the same pixels (tools/icon_writers.cpp). Either all three files
// are written or, with a message, none.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "tools/icon_writers.hpp"

namespace {

[[noreturn]] void Throw(GError* error) {
  const std::string message = error->message;
  g_error_free(error);
  throw std::runtime_error(message);
}

std::string Png(GdkPixbuf* image) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", &error, nullptr)) Throw(error);
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

void Write(const char* path, const std::string& bytes) {
  GError* error = nullptr;
  if (!g_file_set_contents(path, bytes.data(), static_cast<gssize>(bytes.size()), &error)) {
    Throw(error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mkicon INPUT.xpm OUTPUT.rgba OUTPUT.png OUTPUT.svg\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(argv[1], &error);
  if (image == nullptr) {
    std::fprintf(stderr, "mkicon: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  int status = 0;
  try {
    gchar* source_name = g_path_get_basename(argv[1]);
    const std::string svg = icon::Svg(image, source_name);
    g_free(source_name);
    const std::string rgba = icon::Rgba(image);
    const std::string png = Png(image);
    Write(argv[2], rgba);
    Write(argv[3], png);
    Write(argv[4], svg);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkicon: %s: %s\n", argv[1], e.what());
    for (int i = 2; i <= 4; ++i) g_remove(argv[i]);
    status = 1;
  }
  g_object_unref(image);
  return status;
}
