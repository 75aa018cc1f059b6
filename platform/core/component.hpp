// The root of the component tree: every component has a name and an owner,
// and an owner destroys the components it owns when it is destroyed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/property.hpp"

namespace platform {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;  // destroys the owned components, the last created first

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }

  // Sets one property as the stored layout gives it. Returns false when this
  // kind of component has no property of that name.
  virtual bool SetProperty(std::string_view name, const PropertyValue& value);
  // Binds one of its events (OnClick, ...) to a handler. Returns false when this
  // kind of component has no event of that name.
  virtual bool SetEvent(std::string_view name, TNotifyEvent handler);
  // Called once the whole layout has been read, when every component of it
  // exists: references to other components by name are resolved here.
  virtual void Loaded() {}
  // The component of that name among the components this one owns, or nullptr.
  TComponent* FindComponent(std::string_view name) const;

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

}  // namespace platform
