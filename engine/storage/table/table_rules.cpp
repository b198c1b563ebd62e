/*
 * Answers whether a table's language and sort ids can be used, through the engine's list of
 * installed language maps.
 */
#include "engine/storage/table/table_rules.h"

#include "engine/support/text/collation.h"
#include "engine/support/core/engine_library.h"
#include "engine/support/text/icu_locale.h"

namespace vantrel {

bool LanguageAvailable(std::int16_t languageId, std::int16_t sortId) {
    // Language 0 needs no installed locale.
    if (languageId == 0) return true;
    TLanguageCharMapsList* maps = LanguageCharMapsList();
    return maps != nullptr &&
           !maps->Locale(static_cast<TLanguageID>(languageId), static_cast<TSortID>(sortId)).Name().empty();
}

}  // namespace vantrel
