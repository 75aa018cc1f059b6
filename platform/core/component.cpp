/*
 * Keeps owner and child linked both ways: construction enters a component in its owner's list,
 * destruction takes it out and deletes its own children.
 */
#include "platform/core/component.hpp"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // Already off the list, so its destructor need not search this one for itself.
    last->owner_ = nullptr;
    delete last;
  }
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

bool TComponent::SetProperty(std::string_view, const PropertyValue&) {
  return false;
}

bool TComponent::SetEvent(std::string_view, TNotifyEvent) {
  return false;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  for (TComponent* component : components_) {
    if (component->Name() == name) return component;
  }
  return nullptr;
}

}  // namespace platform
