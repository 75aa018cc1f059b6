#include "platform/look/colors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
// What a disabled face fades towards: a neutral light grey.
constexpr Rgb kDisabledGrey{0xD6, 0xD6, 0xD6};

// The linear light of an sRGB channel value (0 to 255), as the guidelines define it.
double LinearLight(int value) {
  const double c = (value & 0xFF) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Rgb RgbFromBgr(std::uint32_t bgr) {
  return Rgb{static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
             static_cast<int>((bgr >> 16) & 0xFF)};
}

std::string HexColor(Rgb color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red & 0xFF, color.green & 0xFF,
                color.blue & 0xFF);
  return text;
}

double RelativeLuminance(Rgb color) {
  return 0.2126 * LinearLight(color.red) + 0.7152 * LinearLight(color.green) +
         0.0722 * LinearLight(color.blue);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb Mix(Rgb from, Rgb to, double amount) {
  auto channel = [amount](int a, int b) {  // rounded to the nearest; never below 0
    return static_cast<int>(a + (b - a) * amount + 0.5);
  };
  return Rgb{channel(from.red, to.red), channel(from.green, to.green), channel(from.blue, to.blue)};
}

Rgb ReadableOn(Rgb background) {
  return ContrastRatio(background, kBlack) >= ContrastRatio(background, kWhite) ? kBlack : kWhite;
}

Rgb DimTextOn(Rgb background) {
  return Mix(ReadableOn(background), background, 0.55);
}

StateColors FaceColors(Rgb stored) {
  // Under the pointer a lighter shade, pressed (and selected) a darker one;
  // both darker on a nearly white colour, both lighter on a nearly black one.
  const double luminance = RelativeLuminance(stored);
  const Rgb hover = luminance < 0.8 ? Mix(stored, kWhite, 0.3) : Mix(stored, kBlack, 0.08);
  const Rgb pressed = luminance > 0.02 ? Mix(stored, kBlack, 0.2) : Mix(stored, kWhite, 0.15);
  const Rgb disabled = Mix(stored, kDisabledGrey, 0.6);
  StateColors colors{};
  const Rgb backgrounds[kStateCount] = {stored, pressed, hover, pressed, disabled};
  for (int state = 0; state < kStateCount; ++state) {
    colors.background[state] = backgrounds[state];
    colors.text[state] = ReadableOn(backgrounds[state]);
  }
  // Disabled text stays legible but dim, as disabled captions are.
  colors.text[kStateInsensitive] = DimTextOn(disabled);
  return colors;
}

}  // namespace platform
