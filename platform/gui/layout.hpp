// The layout reader: builds a form from its stored layout, a text of nested
// objects with their property values and event bindings by handler name:
//
//   object FormMain: TFormMain
//     Caption = 'Main'
//     OnCreate = FormCreate
//     object ButtonOk: TButton
//       Caption = 'OK'
//       OnClick = ButtonOkClick
//     end
//   end
//
// Values: integers, strings in single quotes ('' is a quote), identifiers, sets
// [a, b], string lists ( 'a' 'b' ) and collections < item Name = value end >.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/component.hpp"
#include "platform/core/errors.hpp"
#include "platform/core/property.hpp"
#include "platform/gui/controls.hpp"

namespace platform {

// One object of a layout text, as parsed.
struct LayoutNode {
  std::string name;
  std::string class_name;
  int line = 0;
  std::vector<std::pair<std::string, PropertyValue>> properties;
  std::vector<int> property_lines;
  std::vector<LayoutNode> children;
};

// Parses a layout text; raises ELayoutError with the line of the first fault.
LayoutNode ParseLayout(std::string_view text);

// Assigns a newly created component to the form's member of its name; raises
// ELayoutError when the component is of another kind than the member.
using MemberBinding = std::function<void(TComponent* component)>;

template <typename T>
MemberBinding BindMember(T*& member) {
  return [&member](TComponent* component) {
    member = dynamic_cast<T*>(component);
    if (member == nullptr) throw ELayoutError("component kind does not match its member");
  };
}

struct LayoutBindings {
  // The form's members, by component name. Every component of the layout must
  // have one, and every member must be in the layout.
  std::vector<std::pair<std::string, MemberBinding>> members;
  // The form's handler methods, by name.
  std::vector<std::pair<std::string, TNotifyEvent>> handlers;
};

// Builds `form` from a layout text: checks the root's class name, sets the
// form's properties, creates every component in tree order (owned by the form,
// bound to its member), gives it its properties and then places it in its parent.
// Unknown component kinds, properties, handlers and members raise ELayoutError.
void ReadLayout(TForm& form, std::string_view class_name, std::string_view text,
                const LayoutBindings& bindings);

}  // namespace platform
