#pragma once
// The language id new sessions start with: the language of the process's
// locale, as the engine's list of locales knows it, else US English.
#include <string_view>

#include "engine/support/text/language_ids.h"

namespace vantrel {

inline constexpr TLanguageID kUSEnglishLanguageID = 0x0409;

// A POSIX locale name ("de_CH.UTF-8", "fr", "C") mapped to a language id of
// the engine's locale list: the id of language and country, else the
// language's main id, else US English.
TLanguageID LanguageIDForLocale(std::string_view localeName);

// The locale of LC_ALL, LC_COLLATE or LANG (the first one set and not
// empty), mapped as above.
TLanguageID ProcessLanguageID();

}  // namespace vantrel
