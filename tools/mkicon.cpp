// mkicon: turns the program's icon, kept as an XPM text pixel map, into a
// Windows icon (ICO, one 32 x 32 image with 16 colours) and a PNG.
//
//   mkicon INPUT.xpm OUTPUT.ico OUTPUT.png
//
// Only the XPM subset the icon uses is read: XPM 3 in C syntax, 32 x 32
// pixels, one character per pixel, at most 16 colours written as #RRGGBB or
// None (transparent). Anything else is rejected with the line it was found on.
// The tool depends on nothing but the standard library.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSize = 32;        // width and height of the icon
constexpr int kMaxColours = 16;  // a 4 bits per pixel palette

// A problem in the pixel map, with the line of the input it was found on.
class InputError : public std::runtime_error {
 public:
  InputError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// One C string literal of the input and the line it starts on.
struct Literal {
  std::string text;
  int line;
};

// The literals of an XPM file, checked to sit in a C array initialiser:
//   /* XPM */
//   static const char* name[] = { "...", "...", ... };
// Comments may appear anywhere between tokens; escapes in strings are not supported.
class XpmLexer {
 public:
  explicit XpmLexer(std::string_view text) : text_(text) {}

  std::vector<Literal> Literals() {
    SkipSpace();
    if (!StartsWith("/*") || Trim(ReadComment()) != "XPM") {
      throw InputError(line_, "not an XPM 3 file: it must start with the comment /* XPM */");
    }
    // The declaration up to the opening brace.
    for (;;) {
      SkipSpaceAndComments();
      if (AtEnd()) throw InputError(line_, "no '{' opening the array of strings");
      const char c = text_[pos_];
      if (c == '{') break;
      if (c == '"') throw InputError(line_, "string before the '{' opening the array");
      Advance();
    }
    Advance();  // '{'

    std::vector<Literal> literals;
    bool want_literal = true;  // after '{' or ',': a string or the closing brace
    for (;;) {
      SkipSpaceAndComments();
      if (AtEnd()) throw InputError(line_, "no '}' closing the array of strings");
      const char c = text_[pos_];
      if (c == '}') {
        closing_line_ = line_;
        Advance();
        break;
      }
      if (want_literal && c == '"') {
        literals.push_back(ReadLiteral());
        want_literal = false;
      } else if (!want_literal && c == ',') {
        Advance();
        want_literal = true;
      } else {
        throw InputError(line_, std::string("unexpected '") + c + "' in the array of strings" +
                                    (want_literal ? "" : " (missing ',' between strings?)"));
      }
    }
    SkipSpaceAndComments();
    if (!AtEnd() && text_[pos_] == ';') Advance();
    SkipSpaceAndComments();
    if (!AtEnd()) throw InputError(line_, "unexpected text after the array of strings");
    return literals;
  }

  // The line of the '}' that closes the array (valid after Literals()).
  int closing_line() const { return closing_line_; }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  bool StartsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  void Advance() {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }

  void SkipSpace() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0) Advance();
  }

  void SkipSpaceAndComments() {
    for (;;) {
      SkipSpace();
      if (!StartsWith("/*")) return;
      ReadComment();
    }
  }

  // Reads a /* ... */ comment at the current position and returns its text.
  std::string ReadComment() {
    const int start_line = line_;
    Advance();
    Advance();
    std::string body;
    while (!StartsWith("*/")) {
      if (AtEnd()) throw InputError(start_line, "unterminated comment");
      body += text_[pos_];
      Advance();
    }
    Advance();
    Advance();
    return body;
  }

  Literal ReadLiteral() {
    Literal literal{{}, line_};
    Advance();  // opening quote
    for (;;) {
      if (AtEnd() || text_[pos_] == '\n') throw InputError(literal.line, "unterminated string");
      const char c = text_[pos_];
      if (c == '"') break;
      if (c == '\\') throw InputError(line_, "escape sequences in strings are not supported");
      literal.text += c;
      Advance();
    }
    Advance();  // closing quote
    return literal;
  }

  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) {
      s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) {
      s.remove_suffix(1);
    }
    return s;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int closing_line_ = 0;
};

struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool transparent = false;
};

// The icon: its palette in the order of the pixel map and one palette index per pixel,
// rows top to bottom.
struct Icon {
  std::vector<Colour> palette;
  std::array<std::uint8_t, kSize * kSize> pixels{};

  const Colour& At(int x, int y) const { return palette[pixels[y * kSize + x]]; }
};

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::optional<int> ToInt(const std::string& word) {
  if (word.empty() || word.size() > 6) return std::nullopt;
  int value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "None" or "#RRGGBB"; anything else is not supported.
std::optional<Colour> ParseColour(const std::string& value) {
  std::string lower;
  for (const char c : value)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "none") return Colour{0, 0, 0, true};
  if (value.size() != 7 || value[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = HexDigit(value[1 + 2 * i]);
    const int lo = HexDigit(value[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Colour{rgb[0], rgb[1], rgb[2], false};
}

Icon ParseXpm(std::string_view text) {
  XpmLexer lexer(text);
  const std::vector<Literal> literals = lexer.Literals();
  if (literals.empty()) {
    throw InputError(lexer.closing_line(), "no values string (\"width height colours 1\")");
  }

  // The values: width height colours chars-per-pixel [hotspot-x hotspot-y].
  const Literal& values = literals[0];
  const std::vector<std::string> words = Words(values.text);
  if (words.size() != 4 && words.size() != 6) {
    throw InputError(values.line,
                     "the values string must be \"width height colours chars-per-pixel\" "
                     "(extensions are not supported): \"" +
                         values.text + "\"");
  }
  std::array<int, 4> v{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::optional<int> n = ToInt(words[i]);
    if (!n) throw InputError(values.line, "not a number in the values string: " + words[i]);
    if (i < v.size()) v[i] = *n;
  }
  const auto [width, height, colours, cpp] = v;
  if (width != kSize || height != kSize) {
    throw InputError(values.line, "the icon must be " + std::to_string(kSize) + " x " +
                                      std::to_string(kSize) + " pixels, not " +
                                      std::to_string(width) + " x " + std::to_string(height));
  }
  if (colours < 1 || colours > kMaxColours) {
    throw InputError(values.line, "the icon may have 1 to " + std::to_string(kMaxColours) +
                                      " colours (None included), not " + std::to_string(colours));
  }
  if (cpp != 1) {
    throw InputError(values.line,
                     "only 1 character per pixel is supported, not " + std::to_string(cpp));
  }
  const std::size_t first_row = 1 + static_cast<std::size_t>(colours);
  if (literals.size() < first_row) {
    throw InputError(lexer.closing_line(), "expected " + std::to_string(colours) +
                                               " colour strings, found " +
                                               std::to_string(literals.size() - 1));
  }

  // The colours: "<char> c <colour>", optionally with other keys (m, s, g, g4) whose values
  // are not used.
  Icon icon;
  std::map<char, std::uint8_t> index_of;
  for (std::size_t i = 1; i < first_row; ++i) {
    const Literal& entry = literals[i];
    const std::string& s = entry.text;
    if (s.size() < 2 || std::isspace(static_cast<unsigned char>(s[1])) == 0) {
      throw InputError(entry.line, "a colour string must be \"<char> c <colour>\": \"" + s + "\"");
    }
    const char key = s[0];
    if (index_of.contains(key)) {
      throw InputError(entry.line, std::string("pixel character '") + key + "' defined twice");
    }
    const std::vector<std::string> parts = Words(s.substr(1));
    if (parts.empty() || parts.size() % 2 != 0) {
      throw InputError(entry.line, "a colour string must be \"<char> c <colour>\": \"" + s + "\"");
    }
    std::optional<Colour> colour;
    for (std::size_t k = 0; k < parts.size(); k += 2) {
      const std::string& kind = parts[k];
      if (kind == "c") {
        if (colour) throw InputError(entry.line, "colour given twice: \"" + s + "\"");
        colour = ParseColour(parts[k + 1]);
        if (!colour) {
          throw InputError(entry.line,
                           "colour '" + parts[k + 1] + "' is not supported: write #RRGGBB or None");
        }
      } else if (kind != "m" && kind != "s" && kind != "g" && kind != "g4") {
        throw InputError(entry.line, "unknown colour key '" + kind + "': \"" + s + "\"");
      }
    }
    if (!colour) throw InputError(entry.line, "no colour (key c) in \"" + s + "\"");
    index_of[key] = static_cast<std::uint8_t>(icon.palette.size());
    icon.palette.push_back(*colour);
  }

  // The pixels: one string per row.
  const std::size_t end_row = first_row + kSize;
  if (literals.size() < end_row) {
    throw InputError(lexer.closing_line(), "expected " + std::to_string(kSize) +
                                               " pixel rows, found " +
                                               std::to_string(literals.size() - first_row));
  }
  for (std::size_t i = first_row; i < end_row; ++i) {
    const Literal& row = literals[i];
    const int y = static_cast<int>(i - first_row);
    if (row.text.size() != kSize) {
      throw InputError(row.line, "pixel row " + std::to_string(y + 1) + " has " +
                                     std::to_string(row.text.size()) + " pixels, expected " +
                                     std::to_string(kSize));
    }
    for (int x = 0; x < kSize; ++x) {
      const char c = row.text[x];
      const auto found = index_of.find(c);
      if (found == index_of.end()) {
        throw InputError(row.line, std::string("pixel character '") + c + "' in row " +
                                       std::to_string(y + 1) + ", column " + std::to_string(x + 1) +
                                       " is not in the colour table");
      }
      icon.pixels[y * kSize + x] = found->second;
    }
  }
  if (literals.size() > end_row) {
    throw InputError(literals[end_row].line,
                     "unexpected string after the pixel rows (extensions are not supported)");
  }
  return icon;
}

// Byte packing with explicit byte order.
class Bytes {
 public:
  void U8(unsigned v) { data_.push_back(static_cast<std::uint8_t>(v & 0xFFu)); }
  void U16Le(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  void U32Le(std::uint32_t v) {
    U16Le(v & 0xFFFFu);
    U16Le(v >> 16);
  }
  void U32Be(std::uint32_t v) {
    U8(v >> 24);
    U8(v >> 16);
    U8(v >> 8);
    U8(v);
  }
  void Append(const std::vector<std::uint8_t>& more) {
    data_.insert(data_.end(), more.begin(), more.end());
  }
  void Append(std::string_view more) {
    for (const char c : more) U8(static_cast<unsigned char>(c));
  }
  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// The ICO: one 32 x 32 image, 4 bits per pixel with a 16 entry palette, and the
// AND mask marking the transparent pixels. When the icon has transparent pixels,
// palette entry 0 stays black for them (so the classic AND/XOR drawing leaves the
// background untouched) and the opaque colours follow it.
std::vector<std::uint8_t> MakeIco(const Icon& icon) {
  bool has_transparent = false;
  for (const Colour& c : icon.palette) has_transparent = has_transparent || c.transparent;
  std::array<std::uint8_t, kMaxColours> ico_index{};  // pixel map palette -> ICO palette
  std::array<Colour, kMaxColours> ico_palette{};
  std::size_t used = has_transparent ? 1 : 0;
  for (std::size_t i = 0; i < icon.palette.size(); ++i) {
    if (icon.palette[i].transparent) {
      ico_index[i] = 0;
    } else {
      if (used >= ico_palette.size()) throw std::runtime_error("too many colours for 4 bits");
      ico_index[i] = static_cast<std::uint8_t>(used);
      ico_palette[used++] = icon.palette[i];
    }
  }

  constexpr std::uint32_t kXorRow = (kSize * 4 + 31) / 32 * 4;  // bytes, padded to 4
  constexpr std::uint32_t kAndRow = (kSize * 1 + 31) / 32 * 4;
  constexpr std::uint32_t kHeaderSize = 40;
  constexpr std::uint32_t kPaletteSize = kMaxColours * 4;
  constexpr std::uint32_t kImageSize = (kXorRow + kAndRow) * kSize;
  constexpr std::uint32_t kDirSize = 6 + 16;

  Bytes out;
  // ICONDIR
  out.U16Le(0);  // reserved
  out.U16Le(1);  // type: icon
  out.U16Le(1);  // count
  // ICONDIRENTRY
  out.U8(kSize);                                       // width
  out.U8(kSize);                                       // height
  out.U8(kMaxColours);                                 // colour count
  out.U8(0);                                           // reserved
  out.U16Le(1);                                        // planes
  out.U16Le(4);                                        // bits per pixel
  out.U32Le(kHeaderSize + kPaletteSize + kImageSize);  // bytes in resource
  out.U32Le(kDirSize);                                 // image offset
  // BITMAPINFOHEADER; the height counts the XOR bitmap and the AND mask.
  out.U32Le(kHeaderSize);
  out.U32Le(kSize);      // width
  out.U32Le(kSize * 2);  // height
  out.U16Le(1);          // planes
  out.U16Le(4);          // bits per pixel
  out.U32Le(0);          // compression: none
  out.U32Le(kImageSize);
  out.U32Le(0);  // x pixels per metre
  out.U32Le(0);  // y pixels per metre
  out.U32Le(kMaxColours);
  out.U32Le(0);  // important colours
  // The palette as blue, green, red, reserved.
  for (const Colour& c : ico_palette) {
    out.U8(c.b);
    out.U8(c.g);
    out.U8(c.r);
    out.U8(0);
  }
  // The XOR bitmap, bottom row first, two pixels per byte (high nibble first).
  for (int y = kSize - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(kXorRow, 0);
    for (int x = 0; x < kSize; ++x) {
      const unsigned index = ico_index[icon.pixels[y * kSize + x]];
      row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
    }
    out.Append(row);
  }
  // The AND mask, bottom row first, most significant bit first; a set bit is transparent.
  for (int y = kSize - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(kAndRow, 0);
    for (int x = 0; x < kSize; ++x) {
      if (icon.At(x, y).transparent) {
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
      }
    }
    out.Append(row);
  }
  if (out.size() != kDirSize + kHeaderSize + kPaletteSize + kImageSize) {
    throw std::runtime_error("internal error: ICO size mismatch");
  }
  return out.data();
}

std::uint32_t Crc32(const std::vector<std::uint8_t>& data, std::size_t from) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < data.size(); ++i)
    crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521u;
    b = (b + a) % 65521u;
  }
  return (b << 16) | a;
}

// A PNG chunk: length, type, data, and the CRC of type and data. PNG numbers are big-endian.
void PngChunk(Bytes& out, std::string_view type, const std::vector<std::uint8_t>& data) {
  out.U32Be(static_cast<std::uint32_t>(data.size()));
  Bytes body;
  body.Append(type);
  body.Append(data);
  out.Append(body.data());
  out.U32Be(Crc32(body.data(), 0));
}

// The PNG: 32 x 32, 8 bits per channel RGBA, not interlaced, every row with filter 0,
// in a zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> MakePng(const Icon& icon) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < kSize; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < kSize; ++x) {
      const Colour& c = icon.At(x, y);
      if (c.transparent) {
        raw.insert(raw.end(), {0, 0, 0, 0});
      } else {
        raw.insert(raw.end(), {c.r, c.g, c.b, 0xFF});
      }
    }
  }

  Bytes zlib;
  zlib.U8(0x78);  // deflate, 32 KiB window
  zlib.U8(0x01);  // no preset dictionary, fastest; (0x78 * 256 + 0x01) % 31 == 0
  constexpr std::size_t kMaxStored = 65535;
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min(kMaxStored, raw.size() - pos);
    const bool last = pos + n == raw.size();
    zlib.U8(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    zlib.U16Le(static_cast<unsigned>(n));
    zlib.U16Le(static_cast<unsigned>(~n & 0xFFFFu));
    zlib.Append(std::vector<std::uint8_t>(raw.begin() + static_cast<std::ptrdiff_t>(pos),
                                          raw.begin() + static_cast<std::ptrdiff_t>(pos + n)));
    pos += n;
  } while (pos < raw.size());
  zlib.U32Be(Adler32(raw));

  Bytes header;
  header.U32Be(kSize);  // width
  header.U32Be(kSize);  // height
  header.U8(8);         // bits per channel
  header.U8(6);         // colour type: RGBA
  header.U8(0);         // compression: deflate
  header.U8(0);         // filter method
  header.U8(0);         // interlace: none

  Bytes out;
  out.Append(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  PngChunk(out, "IHDR", header.data());
  PngChunk(out, "IDAT", zlib.data());
  PngChunk(out, "IEND", {});
  return out.data();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    out.close();
  }
  if (!out) {
    std::remove(path.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: mkicon INPUT.xpm OUTPUT.ico OUTPUT.png\n";
    return 2;
  }
  const std::string input = argv[1];
  try {
    const Icon icon = ParseXpm(ReadFile(input));
    WriteFile(argv[2], MakeIco(icon));
    WriteFile(argv[3], MakePng(icon));
  } catch (const InputError& e) {
    std::cerr << "mkicon: " << input << ":" << e.line() << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "mkicon: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
