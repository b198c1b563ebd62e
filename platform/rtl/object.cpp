/*
 * Gives TObject a readable class name and gives TPersistent the default Assign, which hands the
 * copy over to the source.
 */
#include "platform/rtl/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/rtl/exception.h"

namespace rtl {

std::string TObject::ClassName() const {
    // typeid on the dereferenced polymorphic object names its dynamic type. The ABI demangler
    // turns that name into C++ syntax, the unique_ptr frees its malloc'd result, and if demangling
    // fails the mangled name is used.
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& target) const {
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + target.ClassName());
}

}  // namespace rtl
