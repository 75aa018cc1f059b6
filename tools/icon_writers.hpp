// The icon files that no library writes, made from the pixels of an image:
// a Windows icon of 16 colours and an SVG of one square per pixel.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>

namespace icon {

// An ICO with this one image at 4 bits per pixel: a palette of 16 entries and the
// AND mask. Transparent pixels take palette entry 0, which stays black (so the classic
// AND-then-XOR drawing leaves the background as it was); the opaque colours follow in
// the order of their first pixel. Raises std::runtime_error for an image of more colours
// than that, a half-transparent pixel or a side longer than 256 pixels.
std::string Ico(const GdkPixbuf* image);

// An SVG of the image's size in which each run of equal opaque pixels in a row is one
// rectangle, so that it draws exactly the image's pixels at any whole multiple of its size.
std::string Svg(const GdkPixbuf* image, std::string_view source_name);

}  // namespace icon
