// The icon built from unit1/ventrobik.xpm by mkicon: the ICO and PNG files are checked
// field by field and decoded with GdkPixbuf, whose own XPM reader gives the expected
// pixels; and the tool must reject pixel maps it does not support.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kSize = 32;

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

unsigned U16Le(const Bytes& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8;
}
std::uint32_t U32Le(const Bytes& b, std::size_t at) {
  return U16Le(b, at) | static_cast<std::uint32_t>(U16Le(b, at + 2)) << 16;
}
std::uint32_t U32Be(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at)) << 24 |
         static_cast<std::uint32_t>(b.at(at + 1)) << 16 |
         static_cast<std::uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}

// CRC-32 as PNG defines it, computed bit by bit (independent of the tool's table).
std::uint32_t Crc32(const Bytes& b, std::size_t from, std::size_t to) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < to; ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

struct Rgba {
  int r, g, b, a;
};

Rgba PixelAt(GdkPixbuf* pixbuf, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* p =
      gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
  return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
}

// Decodes a file with the GdkPixbuf loader of the given type. An empty result with
// *missing set means this GdkPixbuf has no such loader.
Pixbuf Decode(const std::string& path, const char* type, bool* missing, std::string* problem) {
  *missing = false;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (loader == nullptr) {
    *missing = error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
    *problem = error->message;
    g_error_free(error);
    return nullptr;
  }
  const Bytes data = ReadBytes(path);
  Pixbuf result;
  if (data.empty()) {
    *problem = "cannot read " + path;
  } else if (!gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error) ||
             !gdk_pixbuf_loader_close(loader, &error)) {
    *problem = error->message;
    g_error_free(error);
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader); pixbuf != nullptr) {
    result.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  } else {
    *problem = "the loader gave no image";
  }
  if (!result) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return result;
}

// The icon as GdkPixbuf's own XPM reader sees the source pixel map.
class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bool missing = false;
    std::string problem;
    reference_ = Decode(ICON_SOURCE, "xpm", &missing, &problem);
    if (missing) GTEST_SKIP() << "GdkPixbuf has no XPM loader here: " << problem;
    ASSERT_TRUE(reference_) << ICON_SOURCE << ": " << problem;
  }

  // Compares every pixel of a decoded file with the source pixel map: transparent where
  // it is transparent, otherwise opaque with exactly the same colour.
  void ExpectSamePixels(const std::string& path, const char* type) {
    bool missing = false;
    std::string problem;
    const Pixbuf decoded = Decode(path, type, &missing, &problem);
    if (missing) GTEST_SKIP() << "GdkPixbuf has no " << type << " loader here: " << problem;
    ASSERT_TRUE(decoded) << path << ": " << problem;
    ASSERT_EQ(gdk_pixbuf_get_width(decoded.get()), kSize);
    ASSERT_EQ(gdk_pixbuf_get_height(decoded.get()), kSize);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded.get()));
    int wrong = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const Rgba want = PixelAt(reference_.get(), x, y);
        const Rgba got = PixelAt(decoded.get(), x, y);
        const bool same =
            want.a == 0 ? got.a == 0
                        : got.a == 255 && got.r == want.r && got.g == want.g && got.b == want.b;
        if (!same && ++wrong <= 5) {
          ADD_FAILURE() << path << ": pixel (" << x << ", " << y << ") is rgba(" << got.r << ", "
                        << got.g << ", " << got.b << ", " << got.a << "), the pixel map has rgba("
                        << want.r << ", " << want.g << ", " << want.b << ", " << want.a << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels differing in " << path;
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

TEST_F(IconTest, IcoDecodesToThePixelMap) {
  ExpectSamePixels(ICON_ICO, "ico");
}

TEST_F(IconTest, PngDecodesToThePixelMap) {
  ExpectSamePixels(ICON_PNG, "png");
}

// The ICO layout, field by field.
TEST(IcoFile, HeadersDescribeOne32x32ImageWith16Colours) {
  const Bytes ico = ReadBytes(ICON_ICO);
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
  EXPECT_EQ(U32Le(ico, 14) + U32Le(ico, 18), ico.size()) << "image must end the file";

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
  const Bytes ico = ReadBytes(ICON_ICO);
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

// The PNG structure, including what a tolerant decoder might not look at: chunk CRCs,
// the zlib header, stored blocks with their length complements, and the Adler-32.
TEST(PngFile, ChunksAndChecksumsAreValid) {
  const Bytes png = ReadBytes(ICON_PNG);
  const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GE(png.size(), signature.size());
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));

  std::vector<std::string> types;
  Bytes idat;
  std::size_t at = signature.size();
  while (at + 12 <= png.size()) {
    const std::uint32_t length = U32Be(png, at);
    ASSERT_LE(at + 12 + length, png.size()) << "chunk at " << at << " runs past the end";
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    types.push_back(type);
    EXPECT_EQ(U32Be(png, at + 8 + length), Crc32(png, at + 4, at + 8 + length))
        << "CRC of " << type;
    if (type == "IHDR") {
      ASSERT_EQ(length, 13u);
      EXPECT_EQ(U32Be(png, at + 8), 32u) << "width";
      EXPECT_EQ(U32Be(png, at + 12), 32u) << "height";
      EXPECT_EQ(png[at + 16], 8) << "bit depth";
      EXPECT_EQ(png[at + 17], 6) << "colour type RGBA";
      EXPECT_EQ(png[at + 18], 0) << "compression";
      EXPECT_EQ(png[at + 19], 0) << "filter method";
      EXPECT_EQ(png[at + 20], 0) << "interlace";
    } else if (type == "IDAT") {
      idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  // zlib: deflate header, stored blocks, Adler-32 of the filtered rows.
  ASSERT_GE(idat.size(), 6u);
  EXPECT_EQ(idat[0] & 0x0F, 8) << "compression method deflate";
  EXPECT_EQ((idat[0] << 8 | idat[1]) % 31, 0) << "zlib header check bits";
  EXPECT_EQ(idat[1] & 0x20, 0) << "no preset dictionary";
  Bytes raw;
  std::size_t pos = 2;
  bool final = false;
  while (!final) {
    ASSERT_LE(pos + 5, idat.size()) << "truncated deflate stream";
    final = (idat[pos] & 1) != 0;
    ASSERT_EQ(idat[pos] >> 1, 0) << "only stored blocks are expected";
    const unsigned n = U16Le(idat, pos + 1);
    ASSERT_EQ(n ^ U16Le(idat, pos + 3), 0xFFFFu) << "LEN and NLEN of the block at " << pos;
    ASSERT_LE(pos + 5 + n, idat.size());
    raw.insert(raw.end(), idat.begin() + pos + 5, idat.begin() + pos + 5 + n);
    pos += 5 + n;
  }
  ASSERT_EQ(pos + 4, idat.size()) << "the Adler-32 must end the stream";
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(U32Be(idat, pos), b << 16 | a) << "Adler-32";
  ASSERT_EQ(raw.size(), kSize * (1u + kSize * 4));
  for (int y = 0; y < kSize; ++y) EXPECT_EQ(raw[y * (1 + kSize * 4)], 0) << "filter of row " << y;
}

// The tool run on pixel maps written into a temporary directory.
std::string ToolPath() {
#ifdef MKICON
  return MKICON;
#else
  gchar* dir = g_path_get_dirname(ICON_ICO);  // the tool is built next to the icon
  std::string path = std::string(dir) + "/mkicon";
  g_free(dir);
  return path;
#endif
}

// A pixel map as the tool reads it; Text() puts each string on its own line:
// line 1 "/* XPM */", 2 the declaration, 3 the values, then the colours, then the rows.
struct PixelMap {
  std::string values = "32 32 3 1";
  std::vector<std::string> colours{"  c None", ". c #0B2545", "o c #1E88E5"};
  std::vector<std::string> rows = std::vector<std::string>(kSize, std::string(kSize, 'o'));

  PixelMap() {
    rows[0] = std::string(kSize, ' ');
    rows[1] = std::string(kSize / 2, '.') + std::string(kSize / 2, ' ');
  }
  int ColourLine(int i) const { return 4 + i; }
  int RowLine(int y) const { return 4 + static_cast<int>(colours.size()) + y; }
  int ClosingLine() const { return RowLine(static_cast<int>(rows.size())); }

  std::string Text() const {
    std::string text = "/* XPM */\nstatic const char *test_xpm[] = {\n\"" + values + "\",\n";
    for (const std::string& c : colours) text += "\"" + c + "\",\n";
    for (std::size_t y = 0; y < rows.size(); ++y) {
      text += "\"" + rows[y] + "\"" + (y + 1 < rows.size() ? ",\n" : "\n");
    }
    return text + "};\n";
  }
};

struct ToolRun {
  bool ran = false;
  int exit_status = -1;  // -1: did not exit normally
  std::string errors;
};

class MkiconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = ToolPath();
    ASSERT_TRUE(g_file_test(tool_.c_str(), G_FILE_TEST_IS_EXECUTABLE)) << "no tool at " << tool_;
    gchar* dir = g_dir_make_tmp("test_icon_XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
    input_ = dir_ + "/in.xpm";
    ico_ = dir_ + "/out.ico";
    png_ = dir_ + "/out.png";
  }

  void TearDown() override {
    if (dir_.empty()) return;
    for (const std::string& path : {input_, ico_, png_}) g_remove(path.c_str());
    g_rmdir(dir_.c_str());
  }

  ToolRun Run(const PixelMap& map) {
    const std::string text = map.Text();
    EXPECT_TRUE(g_file_set_contents(input_.c_str(), text.c_str(), static_cast<gssize>(text.size()),
                                    nullptr));
    std::array<gchar*, 5> argv{const_cast<gchar*>(tool_.c_str()),
                               const_cast<gchar*>(input_.c_str()), const_cast<gchar*>(ico_.c_str()),
                               const_cast<gchar*>(png_.c_str()), nullptr};
    ToolRun run;
    gchar* errors = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    run.ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                           nullptr, nullptr, &errors, &wait_status, &error);
    if (!run.ran) {
      ADD_FAILURE() << "cannot run " << tool_ << ": " << error->message;
      g_error_free(error);
      return run;
    }
    run.errors = errors;
    g_free(errors);
    if (g_spawn_check_wait_status(wait_status, &error)) {
      run.exit_status = 0;
    } else {
      if (error->domain == G_SPAWN_EXIT_ERROR) run.exit_status = error->code;
      g_error_free(error);
    }
    return run;
  }

  std::string tool_, dir_, input_, ico_, png_;
};

// The base pixel map of the table below is accepted, so each rejection is caused by
// its one change.
TEST_F(MkiconTest, AcceptsAValidPixelMapAndWritesBothFiles) {
  const ToolRun run = Run(PixelMap());
  ASSERT_TRUE(run.ran);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(ReadBytes(ico_).size(), 766u);
  const Bytes png = ReadBytes(png_);
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
}

struct BadInput {
  const char* name;
  void (*change)(PixelMap&);
  int (*line)(const PixelMap&);  // the line the error must name
  const char* message;           // a part of the message
};

const BadInput kBadInputs[] = {
    {"33 columns",
     [](PixelMap& m) {
       m.values = "33 32 3 1";
       for (std::string& row : m.rows) row += 'o';
     },
     [](const PixelMap&) { return 3; }, "32 x 32"},
    {"31 rows",
     [](PixelMap& m) {
       m.values = "32 31 3 1";
       m.rows.pop_back();
     },
     [](const PixelMap&) { return 3; }, "32 x 32"},
    {"row shorter than the width", [](PixelMap& m) { m.rows[7].pop_back(); },
     [](const PixelMap& m) { return m.RowLine(7); }, "31 pixels"},
    {"missing pixel row", [](PixelMap& m) { m.rows.pop_back(); },
     [](const PixelMap& m) { return m.ClosingLine(); }, "pixel rows"},
    {"17 colours",
     [](PixelMap& m) {
       m.values = "32 32 17 1";
       const std::string keys = "abcdefghijklmn";
       for (const char k : keys) m.colours.push_back(std::string(1, k) + " c #102030");
     },
     [](const PixelMap&) { return 3; }, "colours"},
    {"unknown pixel character", [](PixelMap& m) { m.rows[5][9] = 'Z'; },
     [](const PixelMap& m) { return m.RowLine(5); }, "'Z'"},
    {"colour name", [](PixelMap& m) { m.colours[2] = "o c red"; },
     [](const PixelMap& m) { return m.ColourLine(2); }, "red"},
    {"short colour", [](PixelMap& m) { m.colours[1] = ". c #12345"; },
     [](const PixelMap& m) { return m.ColourLine(1); }, "#12345"},
    {"colour with 16 bits a channel", [](PixelMap& m) { m.colours[1] = ". c #0B0B25254545"; },
     [](const PixelMap& m) { return m.ColourLine(1); }, "#0B0B25254545"},
    {"two characters per pixel",
     [](PixelMap& m) {
       m.values = "32 32 3 2";
       m.colours = {"   c None", ".. c #0B2545", "oo c #1E88E5"};
       for (std::string& row : m.rows) row += row;
     },
     [](const PixelMap&) { return 3; }, "1 character per pixel"},
    {"character defined twice", [](PixelMap& m) { m.colours[2] = ". c #1E88E5"; },
     [](const PixelMap& m) { return m.ColourLine(2); }, "twice"},
};

TEST_F(MkiconTest, RejectsUnsupportedPixelMapsNamingTheLine) {
  for (const BadInput& bad : kBadInputs) {
    SCOPED_TRACE(bad.name);
    PixelMap map;
    bad.change(map);
    const ToolRun run = Run(map);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.exit_status, 1) << run.errors;
    const std::string where = input_ + ":" + std::to_string(bad.line(map)) + ":";
    EXPECT_NE(run.errors.find(where), std::string::npos)
        << "expected \"" << where << "\" in: " << run.errors;
    EXPECT_NE(run.errors.find(bad.message), std::string::npos)
        << "expected \"" << bad.message << "\" in: " << run.errors;
    EXPECT_FALSE(FileExists(ico_)) << "no ICO may be written for a rejected pixel map";
    EXPECT_FALSE(FileExists(png_)) << "no PNG may be written for a rejected pixel map";
  }
}

}  // namespace
