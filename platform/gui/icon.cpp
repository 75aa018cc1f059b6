#include "platform/gui/icon.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/errors.hpp"

namespace platform {
namespace {

constexpr std::size_t kDirectorySize = 6 + 16;  // ICONDIR and its one ICONDIRENTRY
constexpr std::uint32_t kInfoHeaderSize = 40;   // BITMAPINFOHEADER
constexpr std::int32_t kMaxSide = 256;
constexpr std::uint32_t kMaxColours = 16;

[[noreturn]] void Fail(const std::string& reason) {
  throw ELayoutError("cannot read the icon: " + reason);
}

// Little-endian numbers at offsets of a byte range; reading past its end is an error.
class LittleEndian {
 public:
  explicit LittleEndian(ResourceData bytes) : bytes_(bytes) {}

  unsigned U8(std::size_t at) const {
    if (at >= bytes_.size()) Fail("the data ends early");
    return bytes_[at];
  }
  unsigned U16(std::size_t at) const { return U8(at) | U8(at + 1) << 8; }
  std::uint32_t U32(std::size_t at) const {
    return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }

 private:
  ResourceData bytes_;
};

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};

}  // namespace

GdkPixbuf* LoadIcon(ResourceData data) {
  const LittleEndian file(data);
  if (file.U16(0) != 0 || file.U16(2) != 1) Fail("not an ICO image");
  if (file.U16(4) != 1) Fail("an ICO of one image is expected, not " + std::to_string(file.U16(4)));
  const std::uint32_t size = file.U32(6 + 8);
  const std::uint32_t offset = file.U32(6 + 12);
  if (offset < kDirectorySize || offset > data.size() || size > data.size() - offset) {
    Fail("the image lies outside the file");
  }

  const ResourceData image = data.subspan(offset, size);
  const LittleEndian bitmap(image);
  if (bitmap.U32(0) != kInfoHeaderSize) Fail("the image is not a plain bitmap");
  const std::int32_t width = bitmap.I32(4);
  const std::int32_t both_heights = bitmap.I32(8);  // the colour bitmap and the AND mask
  if (width < 1 || width > kMaxSide || both_heights < 2 || both_heights > 2 * kMaxSide ||
      both_heights % 2 != 0) {
    Fail("unsupported size " + std::to_string(width) + " x " + std::to_string(both_heights));
  }
  const int height = both_heights / 2;
  if (bitmap.U16(12) != 1 || bitmap.U16(14) != 4) {
    Fail("4 bits per pixel in one plane are expected, not " + std::to_string(bitmap.U16(14)) +
         " in " + std::to_string(bitmap.U16(12)));
  }
  if (bitmap.U32(16) != 0) Fail("the image is compressed");
  const std::uint32_t colours = bitmap.U32(32) == 0 ? kMaxColours : bitmap.U32(32);
  if (colours > kMaxColours) Fail(std::to_string(colours) + " colours in a 4-bit palette");

  // Rows run from the bottom up, each padded to a multiple of four bytes: first the
  // colour bitmap, two pixels a byte (the high nibble first), then the AND mask, one bit
  // a pixel (the highest first).
  const std::size_t palette = kInfoHeaderSize;
  const std::size_t colour_rows = palette + 4 * colours;
  const std::size_t colour_row_size = (static_cast<std::size_t>(width) * 4 + 31) / 32 * 4;
  const std::size_t mask_rows = colour_rows + colour_row_size * static_cast<std::size_t>(height);
  const std::size_t mask_row_size = (static_cast<std::size_t>(width) + 31) / 32 * 4;
  if (mask_rows + mask_row_size * static_cast<std::size_t>(height) > image.size()) {
    Fail("the image data ends early");
  }

  std::unique_ptr<GdkPixbuf, PixbufUnref> pixbuf(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
  if (!pixbuf) Fail("no memory for the pixels");
  guchar* const pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(height - 1 - y);
    guchar* out = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
    for (int x = 0; x < width; ++x, out += 4) {
      const unsigned pair = image[colour_rows + row * colour_row_size + x / 2];
      const unsigned index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
      if (index >= colours) Fail("a pixel lies outside the palette");
      const std::size_t entry = palette + 4 * index;  // blue, green, red, reserved
      out[0] = image[entry + 2];
      out[1] = image[entry + 1];
      out[2] = image[entry];
      const unsigned mask = image[mask_rows + row * mask_row_size + x / 8];
      out[3] = (mask & (0x80u >> (x % 8))) != 0 ? 0 : 255;
    }
  }
  return pixbuf.release();
}

}  // namespace platform
