#include "platform/resources.hpp"

#include <string>
#include <utility>
#include <vector>

#include "platform/errors.hpp"

namespace platform {
namespace {

std::vector<std::pair<std::string_view, ResourceData>>& Table() {
  static std::vector<std::pair<std::string_view, ResourceData>> table;
  return table;
}

}  // namespace

ResourceRegistration::ResourceRegistration(const char* name, const unsigned char* data,
                                           std::size_t size) {
  Table().emplace_back(name, ResourceData(data, size));
}

ResourceData FindResource(std::string_view name) {
  for (const auto& [entry_name, data] : Table()) {
    if (entry_name == name) return data;
  }
  throw ELayoutError("resource not found: " + std::string(name));
}

}  // namespace platform
