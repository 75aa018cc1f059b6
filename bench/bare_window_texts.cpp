// Writes the texts of the stored layout that the bare window shows, as a C++
// header: the instructions' lines joined as the program joins them, and each
// component's hint by its name. Run at build time, so that the bare window
// shows the program's texts without reading a layout when it starts.
//
//   bare_window_texts LAYOUT OUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gui/layout.hpp"

namespace {

// A C++ string literal of the bytes as they are (UTF-8 passes through).
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + '"';
}

void Walk(const platform::LayoutNode& node, std::string& lines, std::string& hints) {
  for (const auto& [name, value] : node.properties) {
    if (name == "Lines.Strings") {
      for (const std::string& line : value.AsStringList()) {
        if (!lines.empty()) lines += '\n';
        lines += line;
      }
    } else if (name == "Hint") {
      hints += "    {" + Literal(node.name) + ", " + Literal(value.AsString()) + "},\n";
    }
  }
  for (const platform::LayoutNode& child : node.children) Walk(child, lines, hints);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LAYOUT OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in.is_open()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string lines;
  std::string hints;
  try {
    Walk(platform::ParseLayout(text.str()), lines, hints);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << "// Made by bare_window_texts from the stored layout.\n"
      << "constexpr const char* kInstructionLines = " << Literal(lines) << ";\n"
      << "constexpr struct {\n  const char* component;\n  const char* hint;\n} kHints[] = {\n"
      << hints << "};\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
