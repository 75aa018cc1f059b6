#include "platform/gui/icon.hpp"

#include <cmath>
#include <string>

#include "platform/core/errors.hpp"

namespace platform {

GdkPixbuf* LoadIcon(ResourceData rgba) {
  const int side = static_cast<int>(std::sqrt(rgba.size() / 4));
  if (side == 0 || rgba.size() != 4 * static_cast<std::size_t>(side) * side) {
    throw ELayoutError("cannot read the icon: " + std::to_string(rgba.size()) +
                       " bytes are no square of pixels");
  }
  return gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, 4 * side,
                                  nullptr, nullptr);
}

}  // namespace platform
