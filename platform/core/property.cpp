/*
 * Guards typed access to a stored layout value: each accessor passes through Expect, which
 * compares the kind tag with the wanted one, before it hands out the matching field. References
 * returned point into the value itself and last no longer than it does.
 */
#include "platform/core/property.hpp"

#include "platform/core/errors.hpp"

namespace platform {
namespace {

const char* KindName(PropertyValue::Kind kind) {
  switch (kind) {
    case PropertyValue::Kind::Integer:
      return "a number";
    case PropertyValue::Kind::String:
      return "a string";
    case PropertyValue::Kind::Identifier:
      return "an identifier";
    case PropertyValue::Kind::Set:
      return "a set";
    case PropertyValue::Kind::StringList:
      return "a list of strings";
    case PropertyValue::Kind::Collection:
      return "a collection";
  }
  return "a value";
}

void Expect(const PropertyValue& value, PropertyValue::Kind kind) {
  // AsInteger on a String value, for example, throws "expected a number, found a string".
  if (value.kind != kind) {
    throw ELayoutError(std::string("expected ") + KindName(kind) + ", found " +
                       KindName(value.kind));
  }
}

}  // namespace

std::int64_t PropertyValue::AsInteger() const {
  Expect(*this, Kind::Integer);
  return integer;
}

const std::string& PropertyValue::AsString() const {
  Expect(*this, Kind::String);
  return text;
}

const std::string& PropertyValue::AsIdentifier() const {
  Expect(*this, Kind::Identifier);
  return text;
}

bool PropertyValue::AsBoolean() const {
  const std::string& name = AsIdentifier();
  // The match is exact, so the identifier true in lower case is rejected.
  if (name == "True") return true;
  if (name == "False") return false;
  throw ELayoutError("expected True or False, found " + name);
}

const std::vector<std::string>& PropertyValue::AsSet() const {
  // Sets and string lists share items; only the kind tells them apart.
  Expect(*this, Kind::Set);
  return items;
}

const std::vector<std::string>& PropertyValue::AsStringList() const {
  Expect(*this, Kind::StringList);
  return items;
}

const std::vector<CollectionItem>& PropertyValue::AsCollection() const {
  Expect(*this, Kind::Collection);
  return collection;
}

}  // namespace platform
