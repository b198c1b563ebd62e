#include "engine/components/locale_language.h"

#include <unicode/uloc.h>

#include <cstdlib>
#include <string>

#include "engine/support/text/language_list.h"

namespace vantrel {
namespace {

bool Listed(TLanguageID id) { return id != 0 && LanguageListIndex(id) >= 0; }

}  // namespace

TLanguageID LanguageIDForLocale(std::string_view localeName) {
    // The code set and modifier say nothing about the language.
    std::string name(localeName.substr(0, localeName.find_first_of(".@")));
    if (name.empty() || name == "C" || name == "POSIX") return kUSEnglishLanguageID;
    const auto id = static_cast<TLanguageID>(uloc_getLCID(name.c_str()) & 0xFFFFu);
    if (Listed(id)) return id;
    // A language without a country, or a country the list lacks: the
    // language's main form (sublanguage 1).
    const TLanguageID main = MakeLanguageID(id & 0x3FFu, 1);
    if (Listed(main)) return main;
    return kUSEnglishLanguageID;
}

TLanguageID ProcessLanguageID() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return LanguageIDForLocale(value);
    }
    return kUSEnglishLanguageID;
}

}  // namespace vantrel
