#pragma once
// The fixed list of locale names that the SQL dialect and the components
// accept for a table's language, with their language ids, and the names of
// the sort orders of each language. The list is read-only and lives for the
// whole process.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/text/language_ids.h"

namespace vantrel {

struct TLanguageListEntry {
    const char* Name;
    TLanguageID LanguageID;
};

// The 99 rows in their fixed order; row 0 is "ANSI Standard" (language 0).
std::span<const TLanguageListEntry> LanguageList();

// Rows 48 to 52 (the German languages) are the only ones with a second sort
// order, the German phone-book order (sort id 1).
inline constexpr std::int32_t kFirstGermanRow = 48;
inline constexpr std::int32_t kLastGermanRow = 52;
inline constexpr const char* kDefaultOrderName = "Default Order";
inline constexpr const char* kGermanPhoneBookOrderName = "German Phone Book Order";

// Names compare case-insensitively.
bool IsValidLanguageName(std::string_view name);
// The id of the first row with that name, 0 when there is none.
TLanguageID LanguageNameToID(std::string_view name);
// The position of the first row with that id, -1 when there is none.
std::int32_t LanguageListIndex(TLanguageID languageId);

// Clears the list and fills it with the sort names of the language at that
// position: both names for the German rows, "Default Order" alone otherwise
// (also for -1). A name's sort id is its position in this list.
void GetSortNames(std::int32_t position, std::vector<std::string>& list);
bool IsValidSortName(TLanguageID languageId, std::string_view name);
// The sort id of the name for that language; 0 when it is not one of its names.
TSortID SortNameToID(TLanguageID languageId, std::string_view name);

}  // namespace vantrel
