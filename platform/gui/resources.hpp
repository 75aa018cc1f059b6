// Named binary resources compiled into the program (the stored layout, the icon).
#pragma once

#include <span>
#include <string_view>

namespace platform {

using ResourceData = std::span<const unsigned char>;

// Finds a resource by name; raises ELayoutError when the program has none of that name.
// The build generates it with the resources (cmake/embed.cmake).
ResourceData FindResource(std::string_view name);

}  // namespace platform
