// Named binary resources compiled into the program (the stored layout, the icon).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

using ResourceData = std::span<const unsigned char>;

// Finds a resource by name; raises ELayoutError when the program has none of that name.
ResourceData FindResource(std::string_view name);

// A static object of this type registers one resource; the build generates them.
struct ResourceRegistration {
  ResourceRegistration(const char* name, const unsigned char* data, std::size_t size);
};

}  // namespace platform
