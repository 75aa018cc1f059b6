// The icon files that no library writes, made from the pixels of an image: the
// bare pixels that the program holds, and an SVG of one square per pixel.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>

namespace icon {

// The pixels of a square image, four bytes each (red, green, blue, alpha), the top
// row first, without a header. Raises std::runtime_error for an image that is not
// square.
std::string Rgba(const GdkPixbuf* image);

// An SVG of the image's size in which each run of equal opaque pixels in a row is one
// rectangle, so that it draws exactly the image's pixels at any whole multiple of its size.
std::string Svg(const GdkPixbuf* image, std::string_view source_name);

}  // namespace icon
