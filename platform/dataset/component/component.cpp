/*
 * Keeps component ownership, names and two-way free notification. An owner holds its components as
 * TComponentPtr, so erasing or resetting an entry runs Destroying and then delete; freeNotifies_
 * holds unowned pointers, kept symmetric between both partners. The destructor first tells every
 * partner, then frees the owned components newest first, then detaches itself from its own owner
 * without being freed a second time. Inserting and removing a component both call Notification on
 * the owner, which passes the news on to its other components.
 */
#include "platform/dataset/component/component.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/exception.h"

namespace dataset {
namespace {

// Lengths are compared first, so texts of different length fail without a scan; tolower gets
// unsigned char values.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// "_a1" is valid, "1a" is not, and an empty name gives false; SetName lets an empty name through
// before calling this.
bool IsValidIdent(const std::string& name) {
    if (name.empty()) return false;
    auto identStart = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
    if (!identStart(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

void TComponentDeleter::operator()(TComponent* component) const {
    if (component == nullptr) return;
    // Destroying runs before delete, so the component and everything it owns are marked while
    // their overrides still exist.
    component->Destroying();
    delete component;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

TComponent::~TComponent() {
    // Set first, so a Destroying call reached during the teardown returns at once.
    destroying_ = true;
    // Every component that holds a reference to this one clears it now.
    while (!freeNotifies_.empty()) {
        // Popped before the partner is told, and the partner drops its own entry, so neither list
        // keeps the other's address; each pass shrinks the list, so the loop ends.
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        other->RemoveNotification(this);
        other->Notification(this, opRemove);
    }
    // Owned components go last first; each is let go before it is freed, so
    // it does not look for its owner while it dies.
    while (!components_.empty()) {
        TComponentPtr<TComponent> component = std::move(components_.back());
        components_.pop_back();
        // With its owner cleared, the child's destructor skips the RemoveComponent branch below.
        component->owner_ = nullptr;
        component.reset();
    }
    if (owner_ != nullptr) {
        // Freed directly while still owned: the owner lets it go without freeing it.
        TComponentPtr<TComponent> self = owner_->RemoveComponent(this);
        (void)self.release();
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // An empty name never matches, so any number of unnamed components can share one owner.
    if (name.empty()) return nullptr;
    for (const auto& component : components_)
        if (SameText(component->name_, name)) return component.get();
    return nullptr;
}

void TComponent::InsertComponent(TComponentPtr<TComponent>&& component) {
    // A null pointer is ignored.
    if (!component) return;
    // Refused before anything moves, so the holder keeps it.
    if (!component->name_.empty() && FindComponent(component->name_) != nullptr)
        throw rtl::EConvertError("A component named " + component->name_ + " already exists");
    TComponent* inserted = component.get();
    // The owner is set before the notification, so receivers already see Owner() set.
    inserted->owner_ = this;
    components_.push_back(std::move(component));
    Notification(inserted, opInsert);
}

TComponentPtr<TComponent> TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find_if(components_.begin(), components_.end(),
                           [component](const TComponentPtr<TComponent>& c) { return c.get() == component; });
    // A component this one does not own gives null and sends no notification.
    if (it == components_.end()) return nullptr;
    Notification(component, opRemove);
    // The notification may have changed the list; look again.
    it = std::find_if(components_.begin(), components_.end(),
                      [component](const TComponentPtr<TComponent>& c) { return c.get() == component; });
    if (it == components_.end()) return nullptr;
    TComponentPtr<TComponent> removed = std::move(*it);
    components_.erase(it);
    // Cleared so that freeing the returned component later does not look for this owner again.
    removed->owner_ = nullptr;
    return removed;
}

void TComponent::SetName(const std::string& name) {
    // Only an identical name returns early; a change of case alone goes on to the checks.
    if (name == name_) return;
    if (!name.empty() && !IsValidIdent(name))
        throw rtl::EConvertError("'" + name + "' is not a valid component name");
    if (owner_ != nullptr && !name.empty()) {
        TComponent* same = owner_->FindComponent(name);
        // same == this lets a component keep its own name under a change of case.
        if (same != nullptr && same != this) throw rtl::EConvertError("A component named " + name + " already exists");
    }
    name_ = name;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    // On a removal the two-way link is dropped first, so the gone component is not told about
    // again.
    if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
    // By index: a receiver may free or add components while it is told.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        TComponent* child = components_[i].get();
        // The component inserted or removed is skipped, so it never hears of itself.
        if (child != component) child->Notification(component, operation);
    }
}

void TComponent::FreeNotification(TComponent* other) {
    // Null and the component itself are ignored.
    if (other == nullptr || other == this) return;
    // Both sides skip duplicates, so repeated calls leave exactly one entry on each side.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (other == nullptr) return;
    RemoveNotification(other);
    other->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* other) {
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
}

void TComponent::Loaded() { loading_ = false; }

void TComponent::Destroying() {
    if (destroying_) return;
    destroying_ = true;
    // Recursive; an owned component already marked returns at once.
    for (const auto& component : components_) component->Destroying();
}

void FreeComponent(TComponent* component) { TComponentDeleter()(component); }

}  // namespace dataset
