#include "tools/icon_writers.hpp"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace icon {
namespace {

struct Pixel {
  std::uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

Pixel PixelAt(const GdkPixbuf* image, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(image);
  const guchar* p =
      gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * channels;
  return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(image) ? p[3] : std::uint8_t{255}};
}

}  // namespace

std::string Rgba(const GdkPixbuf* image) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  if (width != height) {
    throw std::runtime_error("an icon must be square, not " + std::to_string(width) + " x " +
                             std::to_string(height));
  }
  std::string out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Pixel pixel = PixelAt(image, x, y);
      out += {static_cast<char>(pixel.r), static_cast<char>(pixel.g), static_cast<char>(pixel.b),
              static_cast<char>(pixel.a)};
    }
  }
  return out;
}

std::string Svg(const GdkPixbuf* image, std::string_view source_name) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Drawn at build time from the pixel map " +
      std::string(source_name) +
      ", one square per pixel. -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
      "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
      "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < height; ++y) {
    for (int start = 0; start < width;) {
      const Pixel colour = PixelAt(image, start, y);
      int end = start + 1;
      while (end < width && PixelAt(image, end, y) == colour) ++end;
      if (colour.a != 0) {
        char fill[8];
        std::snprintf(fill, sizeof fill, "#%02x%02x%02x", colour.r, colour.g, colour.b);
        out += "  <rect x=\"" + std::to_string(start) + "\" y=\"" + std::to_string(y) +
               "\" width=\"" + std::to_string(end - start) + "\" height=\"1\" fill=\"" + fill +
               "\"/>\n";
      }
      start = end;
    }
  }
  return out + "</svg>\n";
}

}  // namespace icon
