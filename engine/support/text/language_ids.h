#pragma once
// Language, sort and locale identifiers of tables. A language id is a 16-bit
// Windows language identifier (primary language in the low 10 bits,
// sublanguage above); 0 means the standard, locale-free behaviour: bytewise
// order, the fixed Windows-1252 case table and the standard format set. A
// sort id picks an order within a language: 0 the default, 1 the German
// phone-book order. A locale id combines both.
#include <cstdint>

namespace vantrel {

using TLanguageID = std::uint16_t;
using TSortID = std::uint16_t;
using TLocaleID = std::uint32_t;

inline constexpr TSortID kDefaultSortID = 0;
inline constexpr TSortID kGermanPhoneBookSortID = 1;

constexpr TLanguageID MakeLanguageID(std::uint16_t primary, std::uint16_t sub) {
    return static_cast<TLanguageID>(((sub & 255u) << 10) | (primary & 255u));
}

constexpr TLocaleID MakeLocaleID(TLanguageID languageId, TSortID sortId) {
    return (static_cast<TLocaleID>(sortId) << 16) | languageId;
}

constexpr TLanguageID LocaleLanguageID(TLocaleID localeId) { return static_cast<TLanguageID>(localeId & 0xFFFFu); }
constexpr TSortID LocaleSortID(TLocaleID localeId) { return static_cast<TSortID>(localeId >> 16); }

}  // namespace vantrel
