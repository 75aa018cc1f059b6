// One stored property value of a layout, as the layout reader hands it to a
// component. The accessors raise ELayoutError when the stored kind is not the
// one the property needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class TObject;

struct PropertyValue;

// One item of a stored collection (for example a status-bar panel).
struct CollectionItem {
  std::vector<std::pair<std::string, PropertyValue>> properties;
};

struct PropertyValue {
  enum class Kind { Integer, String, Identifier, Set, StringList, Collection };

  Kind kind = Kind::Integer;
  std::int64_t integer = 0;
  std::string text;                // String and Identifier
  std::vector<std::string> items;  // Set and StringList
  std::vector<CollectionItem> collection;

  std::int64_t AsInteger() const;
  const std::string& AsString() const;
  const std::string& AsIdentifier() const;
  bool AsBoolean() const;  // the identifiers True and False
  const std::vector<std::string>& AsSet() const;
  const std::vector<std::string>& AsStringList() const;
  const std::vector<CollectionItem>& AsCollection() const;
};

// An event handler as bound from the layout: a method of the form, called with
// the component that raised the event.
using TNotifyEvent = std::function<void(TObject* sender)>;

}  // namespace platform
