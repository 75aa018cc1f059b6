// The icons that mkicon draws from unit1/ventrobik.xpm: the bare pixels that the program
// holds and makes its icon of, and the PNG and SVG installed beside it. GdkPixbuf is the
// reference throughout: its XPM reader gives the pixels the icon must have, its PNG and SVG
// readers decode what the tool wrote.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "pixel_support.hpp"
#include "platform/core/errors.hpp"
#include "platform/gui/icon.hpp"
#include "platform/gui/resources.hpp"
#include "test_support.hpp"
#include "tools/icon_writers.hpp"

namespace {

constexpr int kSize = 32;

using Bytes = std::string;

using pixel_support::ExpectSamePixels;
using pixel_support::Pixbuf;
using pixel_support::PixelAt;
using pixel_support::Rgba;
using test_support::ReadFile;

void SetPixel(GdkPixbuf* pixbuf, int x, int y, Rgba c) {
  guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * 4;
  p[0] = static_cast<guchar>(c.r);
  p[1] = static_cast<guchar>(c.g);
  p[2] = static_cast<guchar>(c.b);
  p[3] = static_cast<guchar>(c.a);
}

// Decodes bytes with GdkPixbuf's loader of the given type, at the given size when it is
// not 0 (for the SVG); fails the test and returns nothing when the loader cannot.
Pixbuf Decode(const Bytes& bytes, const char* type, int width = 0, int height = 0) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (loader == nullptr) {
    ADD_FAILURE() << "GdkPixbuf has no " << type << " loader: " << error->message;
    g_error_free(error);
    return nullptr;
  }
  if (width != 0) gdk_pixbuf_loader_set_size(loader, width, height);
  Pixbuf result;
  const auto* data = reinterpret_cast<const guchar*>(bytes.data());
  if (!gdk_pixbuf_loader_write(loader, data, bytes.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    ADD_FAILURE() << "the " << type << " loader fails: " << error->message;
    g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader); pixbuf != nullptr) {
    result.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  } else {
    ADD_FAILURE() << "the " << type << " loader gives no image";
  }
  g_object_unref(loader);
  return result;
}

// The icon that LoadIcon makes of the bytes; it shows them where they lie, so a copy
// is returned, which outlives them.
Pixbuf LoadIconOf(const Bytes& bytes) {
  const Pixbuf icon(platform::LoadIcon(
      platform::ResourceData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
  return Pixbuf(gdk_pixbuf_copy(icon.get()));
}

// An image of `colours` opaque colours, each used at least once when there are enough
// pixels; every `transparent_every`-th pixel (counted from the first) is transparent.
Pixbuf MakeImage(int width, int height, int colours, int transparent_every = 0) {
  Pixbuf image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
  int opaque = 0;
  for (int i = 0; i < width * height; ++i) {
    const int c = opaque % colours;
    const bool transparent = transparent_every > 0 && i % transparent_every == 0;
    if (!transparent) ++opaque;
    SetPixel(image.get(), i % width, i / width,
             transparent ? Rgba{0, 0, 0, 0} : Rgba{16 * c + 5, 255 - 13 * c, (c * 37) & 0xFF, 255});
  }
  return image;
}

// ------------------------------------------------------------ the built icon files

// The icon as GdkPixbuf's own XPM reader sees the source pixel map.
class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GError* error = nullptr;
    reference_.reset(gdk_pixbuf_new_from_file(ICON_SOURCE, &error));
    ASSERT_TRUE(reference_) << ICON_SOURCE << ": " << error->message;
  }

  Pixbuf reference_;
};

// The drawing itself: the right size, both transparent and opaque pixels (so the
// comparisons below test transparency as well as colours), several colours, and no
// half-transparent pixel (the SVG draws every pixel it draws opaque).
TEST_F(IconTest, PixelMapIs32x32WithOpaqueAndTransparentPixels) {
  ASSERT_EQ(gdk_pixbuf_get_width(reference_.get()), kSize);
  ASSERT_EQ(gdk_pixbuf_get_height(reference_.get()), kSize);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(reference_.get()));
  int transparent = 0;
  std::set<std::tuple<int, int, int>> colours;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const Rgba p = PixelAt(reference_.get(), x, y);
      if (p.a == 0) {
        ++transparent;
      } else {
        EXPECT_EQ(p.a, 255) << "pixel (" << x << ", " << y << ") is half transparent";
        colours.emplace(p.r, p.g, p.b);
      }
    }
  }
  EXPECT_GT(transparent, 0);
  EXPECT_LT(transparent, kSize * kSize);
  EXPECT_GE(colours.size(), 2u);
}

// Every built file shows the pixel map: the pixels as the program makes its icon of
// them, the PNG, and the SVG at its own size and eight times enlarged.
TEST_F(IconTest, BuiltFilesShowThePixelMap) {
  struct Case {
    const char* name;
    std::function<Pixbuf()> decode;
    int scale;
  };
  const Case cases[] = {
      {"pixels, LoadIcon", [] { return LoadIconOf(ReadFile(ICON_RGBA)); }, 1},
      {"PNG", [] { return Decode(ReadFile(ICON_PNG), "png"); }, 1},
      {"SVG", [] { return Decode(ReadFile(ICON_SVG), "svg"); }, 1},
      {"SVG x8", [] { return Decode(ReadFile(ICON_SVG), "svg", 8 * kSize, 8 * kSize); }, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pixbuf decoded = c.decode();
    ExpectSamePixels(reference_.get(), decoded.get(), c.scale);
  }
}

// The program holds the built pixels as its resource MAINICON, byte for byte; a name that
// it does not hold is an error.
TEST(Resources, MainIconIsTheBuiltPixelsAndOtherNamesAreErrors) {
  const platform::ResourceData icon = platform::FindResource("MAINICON");
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(icon.data()), icon.size()), ReadFile(ICON_RGBA));
  EXPECT_THROW(platform::FindResource("MAINICO"), platform::ELayoutError);
}

// ------------------------------------------------------------ the writers and LoadIcon

// The bare pixels are bytes in one order on every machine, little- or big-endian (mkicon
// may run elsewhere than the program): red, green, blue, alpha, the top row first. An
// image without alpha, whose rows GdkPixbuf pads, gives every pixel an alpha of 255.
TEST(IconWriters, RgbaIsRedGreenBlueAlphaTopRowFirst) {
  struct Case {
    const char* name;
    bool alpha;
    Bytes want;
  };
  const Case cases[] = {
      {"with alpha", true,
       Bytes("\x01\x02\x03\x04"
             "\x11\x12\x13\x14"
             "\x21\x22\x23\x24"
             "\x31\x32\x33\x34",
             16)},
      {"without alpha", false,
       Bytes("\x01\x02\x03\xFF"
             "\x11\x12\x13\xFF"
             "\x21\x22\x23\xFF"
             "\x31\x32\x33\xFF",
             16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pixbuf image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, 2, 2));
    guchar* pixels = gdk_pixbuf_get_pixels(image.get());
    const int stride = gdk_pixbuf_get_rowstride(image.get());
    const int channels = gdk_pixbuf_get_n_channels(image.get());
    // The padding at the ends of the rows is no pixel.
    std::fill_n(pixels, gdk_pixbuf_get_byte_length(image.get()), 0xEE);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        for (int k = 0; k < channels; ++k) {
          pixels[y * stride + x * channels + k] = static_cast<guchar>(0x20 * y + 0x10 * x + k + 1);
        }
      }
    }
    EXPECT_EQ(icon::Rgba(image.get()), c.want);
  }
}

// Odd sizes, many colours with and without transparency, and a long row.
struct Image {
  const char* name;
  int width, height, colours, transparent_every;
};
const Image kImages[] = {
    {"1 x 1", 1, 1, 1, 0},
    {"5 x 3, 15 colours and transparency", 5, 3, 15, 4},
    {"9 x 2, 16 colours", 9, 2, 16, 0},
    {"33 x 5", 33, 5, 15, 3},
    {"256 x 2", 256, 2, 6, 7},
};

TEST(IconWriters, SvgOfOtherSizesDecodesToItsPixels) {
  for (const Image& image : kImages) {
    SCOPED_TRACE(image.name);
    const Pixbuf pixels =
        MakeImage(image.width, image.height, image.colours, image.transparent_every);
    ExpectSamePixels(
        pixels.get(),
        Decode(icon::Svg(pixels.get(), "test"), "svg", 3 * image.width, 3 * image.height).get(), 3);
  }
}

// The pixels of square images of other sizes, as the tool writes them and the program
// takes them; data that makes no square is an error that says so.
TEST(LoadIcon, TakesTheSquareThatMkiconWrites) {
  for (const int side : {1, 5, 256}) {
    SCOPED_TRACE(side);
    const Pixbuf pixels = MakeImage(side, side, 6, 3);
    const Pixbuf icon = LoadIconOf(icon::Rgba(pixels.get()));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon.get()));
    ExpectSamePixels(pixels.get(), icon.get(), 1, true);
  }
  EXPECT_THROW(icon::Rgba(MakeImage(3, 2, 2).get()), std::runtime_error);
  for (const std::size_t size : {0, 3, 8, 4 * 32 * 32 - 4, 4 * 32 * 32 + 1}) {
    SCOPED_TRACE(size);
    try {
      LoadIconOf(Bytes(size, '\x7F'));
      ADD_FAILURE() << "no error";
    } catch (const platform::ELayoutError& error) {
      EXPECT_EQ(std::string(error.what()),
                "cannot read the icon: " + std::to_string(size) + " bytes are no square of pixels");
    }
  }
}

// ------------------------------------------------------------ the tool

// A pixel map of width x height pixels in two colours, or `text` where given.
std::string PixelMapText(int width, int height) {
  std::string text = "/* XPM */\nstatic const char *test_xpm[] = {\n\"" + std::to_string(width) +
                     " " + std::to_string(height) + " 2 1\",\n\"a c #102030\",\n\"b c None\",\n";
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += (x + y) % 2 == 0 ? 'a' : 'b';
    text += "\"" + row + (y + 1 < height ? "\",\n" : "\"};\n");
  }
  return text;
}

// Either all three files or, with a message naming the pixel map, none: also when
// the last one cannot be written.
TEST(Mkicon, WritesAllThreeFilesOrNone) {
  struct Case {
    const char* name;
    std::string text;
    const char* svg;
    bool written;
  };
  const Case cases[] = {
      {"a square pixel map", PixelMapText(3, 3), "out.svg", true},
      {"not square", PixelMapText(3, 2), "out.svg", false},
      {"not a pixel map", "/* XPM */\nnothing here\n", "out.svg", false},
      {"no folder for the SVG", PixelMapText(3, 3), "missing/out.svg", false},
  };
  const test_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string input = dir / "in.xpm";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(g_file_set_contents(input.c_str(), c.text.c_str(), -1, nullptr));
    const std::array<std::string, 3> outputs = {dir / "out.rgba", dir / "out.png", dir / c.svg};
    std::array<const gchar*, 6> argv{
        MKICON, input.c_str(), outputs[0].c_str(), outputs[1].c_str(), outputs[2].c_str(), nullptr};
    gchar* errors = nullptr;
    gint wait_status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                             G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &errors,
                             &wait_status, nullptr));
    const std::string messages = errors;
    g_free(errors);
    EXPECT_EQ(g_spawn_check_wait_status(wait_status, nullptr), c.written) << messages;
    if (!c.written) {
      EXPECT_NE(messages.find(input), std::string::npos) << messages;
    }
    for (const std::string& output : outputs) {
      EXPECT_EQ(g_file_test(output.c_str(), G_FILE_TEST_EXISTS), c.written) << output;
      g_remove(output.c_str());
    }
  }
}

}  // namespace
