#pragma once
// Rules that table definitions follow wherever they are checked: when a
// table is created or restructured, at the first open and in a repair.
#include <cstdint>

#include "engine/support/text/field_types.h"

namespace vantrel {

// What field and index names accept as first character: a letter, an
// underscore or a character from 129 to 254.
inline bool IsNameStart(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 129 && b <= 254);
}

// Strings, bytes and variable bytes have a declared size (1 to 250); every
// other type has 0.
inline bool HasDeclaredSize(std::uint8_t type) {
    return type == eftString || type == eftBytes || type == eftVarBytes;
}

// Language 0, or a language id whose locale (with the sort id) is installed.
bool LanguageAvailable(std::int16_t languageId, std::int16_t sortId);

}  // namespace vantrel
