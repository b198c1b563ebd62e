#pragma once
// TComponent: the base of every component (sessions, databases, data sets,
// data sources, fields). A component may have an owner, which owns it and
// frees it; owned components are freed last first when the owner goes.
//
// Components are made with MakeComponent / MakeOwnedComponent, never with a
// bare `new`: the owner hears of a new component (Notification, insert)
// only once its whole class is built, and a component is told it is being
// destroyed (Destroying) before its own destructor body runs.
//
// References between components that do not own each other (a data set's
// database, a data source's data set) are kept safe by FreeNotification:
// each side hears Notification(other, opRemove) when the other goes, and
// clears its reference there. A component that is being freed tells the
// others from its base destructor (its own destructor body has run, as
// closing must come before the references go), so a receiver of opRemove
// knows it by its address only and must not call it.
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

namespace dataset {

enum TOperation { opInsert, opRemove };

class TComponent;

// Frees a component the way its owner would: Destroying, then delete.
struct TComponentDeleter {
    void operator()(TComponent* component) const;
};
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponentDeleter>;

class TComponent : public rtl::TPersistent {
public:
    // The owner is known to the constructor (a session looks at its future
    // siblings there) but takes the component only when it is complete.
    explicit TComponent(TComponent* owner);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)).get(); }
    // The owned component of that name (case-insensitive), or null.
    TComponent* FindComponent(const std::string& name) const;
    // Takes a component over from its holder; the owner's components hear
    // opInsert. A name already used among the owner's components is refused
    // (EConvertError "A component named <name> already exists") and the
    // holder keeps the component.
    void InsertComponent(TComponentPtr<TComponent>&& component);
    // Hands an owned component back to the caller; the owner's components
    // hear opRemove.
    TComponentPtr<TComponent> RemoveComponent(TComponent* component);

    const std::string& Name() const { return name_; }
    // An empty name or an identifier (letter or '_', then letters, digits
    // and '_'), unique among the owner's components; otherwise EConvertError
    // "'<name>' is not a valid component name" or "A component named <name>
    // already exists".
    virtual void SetName(const std::string& name);

    // Told of components inserted into or removed from the owner, and of the
    // removal of every component this one asked FreeNotification of.
    // Overrides call the base, which passes the news on to the owned
    // components.
    virtual void Notification(TComponent* component, TOperation operation);
    // Both this component and `other` hear of each other's destruction.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // Loading: the state in which property values are only remembered, to
    // take effect in Loaded. BeginLoading enters it; Loaded (called by the
    // owner once every property is set) leaves it.
    bool IsLoading() const { return loading_; }
    void BeginLoading() { loading_ = true; }
    virtual void Loaded();
    bool IsDestroying() const { return destroying_; }
    // There is no designer here.
    bool IsDesigning() const { return false; }
    // Marks the component (and the ones it owns) as being destroyed.
    virtual void Destroying();

private:
    void RemoveNotification(TComponent* other);

    TComponent* owner_ = nullptr;
    std::vector<TComponentPtr<TComponent>> components_;
    std::vector<TComponent*> freeNotifies_;  // not owned
    std::string name_;
    bool loading_ = false;
    bool destroying_ = false;
};

// A component without owner; the caller holds it.
template <class T, class... Args>
TComponentPtr<T> MakeComponent(Args&&... args) {
    return TComponentPtr<T>(new T(nullptr, std::forward<Args>(args)...));
}

// A component that `owner` owns and frees; the result does not own it.
template <class T, class... Args>
T* MakeOwnedComponent(TComponent& owner, Args&&... args) {
    TComponentPtr<T> component(new T(&owner, std::forward<Args>(args)...));
    T* result = component.get();
    owner.InsertComponent(TComponentPtr<TComponent>(component.release()));
    return result;
}

// Frees a component now, owned or not (its owner lets it go first).
void FreeComponent(TComponent* component);

}  // namespace dataset
