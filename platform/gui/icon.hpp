// The window icon, held as its bare pixels (tools/mkicon writes them at build
// time), which GdkPixbuf takes as they are: no image file is decoded at run time.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gui/resources.hpp"

namespace platform {

// A new pixbuf over the pixels of a square icon, four bytes each (red, green,
// blue, alpha), the top row first; the caller owns the returned reference, the
// pixels stay where they are. Raises ELayoutError when the data is no such square.
GdkPixbuf* LoadIcon(ResourceData rgba);

}  // namespace platform
