// The icons that mkicon draws from unit1/ventrobik.xpm, the program's copy of the ICO,
// and its own ICO decoder. GdkPixbuf is the reference throughout: its XPM reader gives the pixels
// the icon must have, its ICO, PNG and SVG readers decode what the tool wrote, and its ICO reader
// decodes what LoadIcon decodes without an image-loader module.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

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

#include "platform/core/errors.hpp"
#include "platform/gui/icon.hpp"
#include "platform/gui/resources.hpp"
#include "test_support.hpp"
#include "tools/icon_writers.hpp"

namespace {

constexpr int kSize = 32;

using Bytes = std::string;

using test_support::ReadFile;

unsigned U16Le(const Bytes& b, std::size_t at) {
  return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
std::uint32_t U32Le(const Bytes& b, std::size_t at) {
  return U16Le(b, at) | static_cast<std::uint32_t>(U16Le(b, at + 2)) << 16;
}
void Put16(Bytes& b, std::size_t at, unsigned v) {
  b.at(at) = static_cast<char>(v & 0xFF);
  b.at(at + 1) = static_cast<char>(v >> 8 & 0xFF);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba PixelAt(const GdkPixbuf* pixbuf, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* p =
      gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
  return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
}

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

Pixbuf LoadIconOf(const Bytes& bytes) {
  return Pixbuf(platform::LoadIcon(
      platform::ResourceData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
}

// Expects `got` to show `want` enlarged `scale` times, pixel by pixel. Transparent pixels
// match any transparent pixel unless `exact`, where all four channels must be equal.
void ExpectSamePixels(const GdkPixbuf* want, const GdkPixbuf* got, int scale = 1,
                      bool exact = false) {
  ASSERT_NE(got, nullptr);
  const int width = gdk_pixbuf_get_width(want);
  const int height = gdk_pixbuf_get_height(want);
  ASSERT_EQ(gdk_pixbuf_get_width(got), width * scale);
  ASSERT_EQ(gdk_pixbuf_get_height(got), height * scale);
  int wrong = 0;
  for (int y = 0; y < height * scale; ++y) {
    for (int x = 0; x < width * scale; ++x) {
      const Rgba w = PixelAt(want, x / scale, y / scale);
      const Rgba g = PixelAt(got, x, y);
      const bool same = exact || w.a != 0 ? g == w : g.a == 0;
      if (!same && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is rgba(" << g.r << ", " << g.g << ", "
                      << g.b << ", " << g.a << "), expected rgba(" << w.r << ", " << w.g << ", "
                      << w.b << ", " << w.a << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels differing";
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
// comparisons below test transparency as well as colours), and few enough colours.
TEST_F(IconTest, PixelMapIs32x32WithTransparencyAndAtMost15Colours) {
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
  EXPECT_LE(colours.size(), 15u);
}

// Every built file, decoded, shows the pixel map: the ICO by GdkPixbuf and by the
// program's decoder, the PNG, and the SVG at its own size and eight times enlarged.
TEST_F(IconTest, BuiltFilesShowThePixelMap) {
  struct Case {
    const char* name;
    std::function<Pixbuf()> decode;
    int scale;
  };
  const Case cases[] = {
      {"ICO, GdkPixbuf", [] { return Decode(ReadFile(ICON_ICO), "ico"); }, 1},
      {"ICO, LoadIcon", [] { return LoadIconOf(ReadFile(ICON_ICO)); }, 1},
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

// The ICO layout, field by field.
TEST(IcoFile, HeadersDescribeOne32x32ImageWith16Colours) {
  const Bytes ico = ReadFile(ICON_ICO);
  constexpr std::uint32_t kXor = kSize * 16;  // 32 pixels of 4 bits: 16 bytes a row
  constexpr std::uint32_t kAnd = kSize * 4;   // 32 bits padded to 4 bytes a row
  constexpr std::uint32_t kImage = 40 + 16 * 4 + kXor + kAnd;
  ASSERT_EQ(ico.size(), 22 + kImage);

  // ICONDIR
  EXPECT_EQ(U16Le(ico, 0), 0u) << "reserved";
  EXPECT_EQ(U16Le(ico, 2), 1u) << "type: icon";
  EXPECT_EQ(U16Le(ico, 4), 1u) << "number of images";
  // ICONDIRENTRY
  EXPECT_EQ(ico[6], 32) << "width";
  EXPECT_EQ(ico[7], 32) << "height";
  EXPECT_EQ(ico[8], 16) << "colour count";
  EXPECT_EQ(ico[9], 0) << "reserved";
  EXPECT_EQ(U16Le(ico, 10), 1u) << "planes";
  EXPECT_EQ(U16Le(ico, 12), 4u) << "bits per pixel";
  EXPECT_EQ(U32Le(ico, 14), kImage) << "bytes in resource";
  EXPECT_EQ(U32Le(ico, 18), 22u) << "image offset";

  // BITMAPINFOHEADER
  constexpr std::size_t kBih = 22;
  EXPECT_EQ(U32Le(ico, kBih + 0), 40u) << "header size";
  EXPECT_EQ(U32Le(ico, kBih + 4), 32u) << "width";
  EXPECT_EQ(U32Le(ico, kBih + 8), 64u) << "height of the XOR bitmap and the AND mask";
  EXPECT_EQ(U16Le(ico, kBih + 12), 1u) << "planes";
  EXPECT_EQ(U16Le(ico, kBih + 14), 4u) << "bits per pixel";
  EXPECT_EQ(U32Le(ico, kBih + 16), 0u) << "compression";
  EXPECT_EQ(U32Le(ico, kBih + 20), kXor + kAnd) << "image size";
  EXPECT_EQ(U32Le(ico, kBih + 24), 0u) << "x pixels per metre";
  EXPECT_EQ(U32Le(ico, kBih + 28), 0u) << "y pixels per metre";
  const std::uint32_t used = U32Le(ico, kBih + 32);
  EXPECT_TRUE(used == 16 || used == 0) << "colours used: " << used;
  EXPECT_EQ(U32Le(ico, kBih + 36), 0u) << "important colours";
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(ico[kBih + 40 + i * 4 + 3], 0) << "reserved byte of palette entry " << i;
  }
}

// A pixel whose AND bit is set must have palette index 0, and that entry must be black:
// the classic AND-then-XOR drawing then leaves the background as it was.
TEST(IcoFile, TransparentPixelsUseBlackIndexZero) {
  const Bytes ico = ReadFile(ICON_ICO);
  ASSERT_EQ(ico.size(), 766u);
  constexpr std::size_t kPalette = 22 + 40;
  constexpr std::size_t kXor = kPalette + 16 * 4;
  constexpr std::size_t kAnd = kXor + kSize * 16;
  EXPECT_EQ(U32Le(ico, kPalette), 0u) << "palette entry 0 must be black";
  int transparent = 0;
  for (int row = 0; row < kSize; ++row) {
    for (int x = 0; x < kSize; ++x) {
      const bool masked = (ico[kAnd + row * 4 + x / 8] & (0x80 >> (x % 8))) != 0;
      const int index = (ico[kXor + row * 16 + x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
      if (masked) {
        ++transparent;
        EXPECT_EQ(index, 0) << "transparent pixel (" << x << ", " << kSize - 1 - row << ")";
      }
    }
  }
  EXPECT_GT(transparent, 0);
}

// The program holds the built ICO as its resource MAINICON, byte for byte; a name that it
// does not hold is an error.
TEST(Resources, MainIconIsTheBuiltIcoAndOtherNamesAreErrors) {
  const platform::ResourceData icon = platform::FindResource("MAINICON");
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(icon.data()), icon.size()), ReadFile(ICON_ICO));
  EXPECT_THROW(platform::FindResource("MAINICO"), platform::ELayoutError);
}

// ------------------------------------------------------------ writers and decoder

// Sizes whose rows need padding (odd widths, widths not a multiple of 8 or 32), a full
// palette without transparency, and the largest side an ICO entry can name.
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

TEST(IconWriters, FilesOfOtherSizesDecodeToTheirPixels) {
  for (const Image& image : kImages) {
    SCOPED_TRACE(image.name);
    const Pixbuf pixels =
        MakeImage(image.width, image.height, image.colours, image.transparent_every);
    {
      SCOPED_TRACE("ICO");
      ExpectSamePixels(pixels.get(), Decode(icon::Ico(pixels.get()), "ico").get());
    }
    {
      SCOPED_TRACE("SVG x3");
      ExpectSamePixels(
          pixels.get(),
          Decode(icon::Svg(pixels.get(), "test"), "svg", 3 * image.width, 3 * image.height).get(),
          3);
    }
  }
}

TEST(IconWriters, RefuseWhatA16ColourIcoCannotHold) {
  struct Case {
    const char* name;
    Pixbuf image;
    const char* message;
  };
  Case cases[] = {
      {"17 colours", MakeImage(17, 1, 17), "pixel (16, 0) brings a colour too many"},
      {"16 colours and transparency", MakeImage(17, 1, 16, 17), "pixel (16, 0)"},
      {"half transparent", MakeImage(4, 4, 3), "pixel (2, 1) is half transparent"},
      {"257 pixels wide", MakeImage(257, 1, 2), "at most 256 x 256"},
  };
  SetPixel(cases[2].image.get(), 2, 1, {1, 2, 3, 128});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      icon::Ico(c.image.get());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// The program's decoder gives exactly what GdkPixbuf's ICO loader gives, every channel
// of every pixel (transparent pixels keep their palette colour in both).
TEST(LoadIcon, DecodesEveryPixelAsGdkPixbufsIcoLoaderDoes) {
  std::vector<std::pair<std::string, Bytes>> icos = {{"the built icon", ReadFile(ICON_ICO)}};
  for (const Image& image : kImages) {
    icos.emplace_back(
        image.name,
        icon::Ico(
            MakeImage(image.width, image.height, image.colours, image.transparent_every).get()));
  }
  for (const auto& [name, ico] : icos) {
    SCOPED_TRACE(name);
    const Pixbuf reference = Decode(ico, "ico");
    ASSERT_TRUE(reference);
    const Pixbuf ours = LoadIconOf(ico);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(ours.get()));
    ExpectSamePixels(reference.get(), ours.get(), 1, true);
  }
}

// Offsets in the built icon: the directory entry at 6, the bitmap header at 22.
TEST(LoadIcon, RefusesMalformedIcons) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "ends early"},
      {"directory cut short", [](Bytes& b) { b.resize(10); }, "ends early"},
      {"reserved word set", [](Bytes& b) { Put16(b, 0, 1); }, "not an ICO"},
      {"a cursor", [](Bytes& b) { Put16(b, 2, 2); }, "not an ICO"},
      {"no image", [](Bytes& b) { Put16(b, 4, 0); }, "one image is expected, not 0"},
      {"two images", [](Bytes& b) { Put16(b, 4, 2); }, "one image is expected, not 2"},
      {"image starts past the end", [](Bytes& b) { Put32(b, 18, 767); }, "outside the file"},
      {"image starts in the directory", [](Bytes& b) { Put32(b, 18, 4); }, "outside the file"},
      {"image ends past the end", [](Bytes& b) { Put32(b, 14, 745); }, "outside the file"},
      {"a PNG image", [](Bytes& b) { b.replace(22, 8, "\x89PNG\r\n\x1A\n"); },
       "not a plain bitmap"},
      {"a version 5 bitmap header", [](Bytes& b) { Put32(b, 22, 124); }, "not a plain bitmap"},
      {"width 0", [](Bytes& b) { Put32(b, 26, 0); }, "unsupported size 0 x 64"},
      {"width 257", [](Bytes& b) { Put32(b, 26, 257); }, "unsupported size 257 x 64"},
      {"odd height", [](Bytes& b) { Put32(b, 30, 63); }, "unsupported size 32 x 63"},
      {"rows top-down", [](Bytes& b) { Put32(b, 30, 0xFFFFFFC0u); }, "unsupported size 32 x -64"},
      {"two planes", [](Bytes& b) { Put16(b, 34, 2); }, "not 4 in 2"},
      {"8 bits per pixel", [](Bytes& b) { Put16(b, 36, 8); }, "not 8 in 1"},
      {"run-length compressed", [](Bytes& b) { Put32(b, 38, 2); }, "compressed"},
      {"17 colours", [](Bytes& b) { Put32(b, 54, 17); }, "17 colours"},
      {"twice as wide as its data", [](Bytes& b) { Put32(b, 26, 64); }, "data ends early"},
      {"pixel data cut short",
       [](Bytes& b) {
         b.pop_back();
         Put32(b, 14, static_cast<std::uint32_t>(b.size() - 22));
       },
       "data ends early"},
      {"a pixel outside the palette", [](Bytes& b) { Put32(b, 54, 2); }, "outside the palette"},
  };
  const Bytes good = ReadFile(ICON_ICO);
  ASSERT_EQ(good.size(), 766u);
  ASSERT_TRUE(LoadIconOf(good));  // so that each case fails by its one change
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.change(bad);
    try {
      LoadIconOf(bad);
      ADD_FAILURE() << "no error";
    } catch (const platform::ELayoutError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("cannot read the icon: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

// ------------------------------------------------------------ the tool

// A pixel map one pixel high with one pixel of each of `colours` colours.
std::string PixelMapText(int colours) {
  std::string text = "/* XPM */\nstatic const char *test_xpm[] = {\n\"" + std::to_string(colours) +
                     " 1 " + std::to_string(colours) + " 1\",\n";
  std::string row;
  for (int i = 0; i < colours; ++i) {
    const char key = static_cast<char>('a' + i);
    char colour[16];
    std::snprintf(colour, sizeof colour, "#10%02X30", i * 15);
    text += std::string("\"") + key + " c " + colour + "\",\n";
    row += key;
  }
  return text + "\"" + row + "\"};\n";
}

// Either all three files or, with a message naming the pixel map, none.
TEST(Mkicon, WritesAllThreeFilesOrNone) {
  struct Case {
    const char* name;
    std::string text;
    bool written;
  };
  const Case cases[] = {
      {"16 colours", PixelMapText(16), true},
      {"17 colours", PixelMapText(17), false},
      {"not a pixel map", "/* XPM */\nnothing here\n", false},
  };
  const test_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string input = dir / "in.xpm";
  const std::array<std::string, 3> outputs = {dir / "out.ico", dir / "out.png", dir / "out.svg"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(g_file_set_contents(input.c_str(), c.text.c_str(), -1, nullptr));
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
