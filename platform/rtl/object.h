#pragma once
// The roots of the class hierarchy the components and the data-set framework
// build on. TObject gives every object a class name and a virtual destructor
// (event handlers receive their sender as a TObject*); TPersistent adds
// Assign, which asks the source to copy itself when the target does not know
// the source's class.
#include <functional>
#include <string>

namespace rtl {

class TObject {
public:
    virtual ~TObject() = default;
    // The class name without its namespace ("TStringList").
    std::string ClassName() const;
};

// The event type of every "something happened" notification.
using TNotifyEvent = std::function<void(TObject* sender)>;

class TPersistent : public TObject {
public:
    // Copies the source into this object. The base asks the source
    // (AssignTo); a pair that knows nothing of each other raises
    // EConvertError "Cannot assign a <source class> to a <target class>".
    virtual void Assign(const TPersistent& source);

protected:
    virtual void AssignTo(TPersistent& target) const;
};

}  // namespace rtl
