// The window icon: a 16-colour ICO turned into pixels by our own code, so that no
// image-loader module of GdkPixbuf is loaded at run time.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gui/resources.hpp"

namespace platform {

// Decodes an ICO that holds one image of 4 bits per pixel (a palette of at most 16
// colours and the AND mask, whose set bits make a pixel transparent) into a new RGBA
// pixbuf; the caller owns the returned reference. Raises ELayoutError for anything
// else (other depths, compressed or PNG images, several images, truncated data).
GdkPixbuf* LoadIcon(ResourceData data);

}  // namespace platform
