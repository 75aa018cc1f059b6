#include "tools/icon_writers.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace icon {
namespace {

constexpr int kMaxSide = 256;
constexpr std::size_t kPaletteSize = 16;

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba PixelAt(const GdkPixbuf* image, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(image);
  const guchar* p =
      gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * channels;
  return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(image) ? p[3] : std::uint8_t{255}};
}

std::string PixelName(int x, int y) {
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

void U8(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFFu);
}
void U16(std::string& out, unsigned v) {
  U8(out, v);
  U8(out, v >> 8);
}
void U32(std::string& out, std::uint32_t v) {
  U16(out, v & 0xFFFFu);
  U16(out, v >> 16);
}

}  // namespace

std::string Ico(const GdkPixbuf* image) {
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  if (width > kMaxSide || height > kMaxSide) {
    throw std::runtime_error("an icon may be at most 256 x 256 pixels, not " +
                             std::to_string(width) + " x " + std::to_string(height));
  }

  // Palette indices, top row first; transparent pixels first claim entry 0.
  bool has_transparent = false;
  for (int y = 0; y < height && !has_transparent; ++y) {
    for (int x = 0; x < width; ++x)
      has_transparent = has_transparent || PixelAt(image, x, y).a == 0;
  }
  std::vector<Rgba> palette;
  if (has_transparent) palette.push_back({0, 0, 0, 0});
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba pixel = PixelAt(image, x, y);
      if (pixel.a != 0 && pixel.a != 255) {
        throw std::runtime_error(PixelName(x, y) + " is half transparent");
      }
      const Rgba colour = pixel.a == 0 ? Rgba{0, 0, 0, 0} : pixel;
      auto found = std::find(palette.begin(), palette.end(), colour);
      if (found == palette.end()) {
        if (palette.size() == kPaletteSize) {
          throw std::runtime_error(PixelName(x, y) +
                                   " brings a colour too many: 16 fit, transparency included");
        }
        found = palette.insert(palette.end(), colour);
      }
      indices.push_back(static_cast<std::uint8_t>(found - palette.begin()));
    }
  }
  palette.resize(kPaletteSize, Rgba{0, 0, 0, 0});

  const std::uint32_t colour_row = (static_cast<std::uint32_t>(width) * 4 + 31) / 32 * 4;
  const std::uint32_t mask_row = (static_cast<std::uint32_t>(width) + 31) / 32 * 4;
  const std::uint32_t pixel_bytes = (colour_row + mask_row) * static_cast<std::uint32_t>(height);
  const std::uint32_t image_bytes = 40 + kPaletteSize * 4 + pixel_bytes;

  std::string out;
  // ICONDIR: reserved, type icon, one image.
  U16(out, 0);
  U16(out, 1);
  U16(out, 1);
  // ICONDIRENTRY: width and height (0 for 256), colours, reserved, planes, bits per pixel,
  // bytes of the image and where it starts.
  U8(out, width == kMaxSide ? 0 : width);
  U8(out, height == kMaxSide ? 0 : height);
  U8(out, kPaletteSize);
  U8(out, 0);
  U16(out, 1);
  U16(out, 4);
  U32(out, image_bytes);
  U32(out, 6 + 16);
  // BITMAPINFOHEADER; its height counts the colour bitmap and the AND mask.
  U32(out, 40);
  U32(out, static_cast<std::uint32_t>(width));
  U32(out, static_cast<std::uint32_t>(height) * 2);
  U16(out, 1);  // planes
  U16(out, 4);  // bits per pixel
  U32(out, 0);  // no compression
  U32(out, pixel_bytes);
  U32(out, 0);  // pixels per metre, x and y
  U32(out, 0);
  U32(out, kPaletteSize);  // colours used
  U32(out, 0);             // important colours: all
  for (const Rgba& c : palette) {
    U8(out, c.b);
    U8(out, c.g);
    U8(out, c.r);
    U8(out, 0);
  }
  // The colour bitmap, bottom row first, two pixels a byte (high nibble first), then
  // the AND mask, one bit a pixel (highest first), a set bit for a transparent pixel.
  // Each row is padded to four bytes.
  for (int y = height - 1; y >= 0; --y) {
    std::string row(colour_row, '\0');
    for (int x = 0; x < width; ++x) {
      const unsigned index = indices[static_cast<std::size_t>(y * width + x)];
      row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
    }
    out += row;
  }
  for (int y = height - 1; y >= 0; --y) {
    std::string row(mask_row, '\0');
    for (int x = 0; x < width; ++x) {
      if (PixelAt(image, x, y).a == 0) row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> x % 8);
    }
    out += row;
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
      const Rgba colour = PixelAt(image, start, y);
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
