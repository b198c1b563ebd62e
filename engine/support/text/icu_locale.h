#pragma once
// ICU's view of one (language, sort) pair with a non-zero language: the ICU
// locale that uloc_getLocaleForLCID gives for the language id (its order, or
// with the German phone-book sort ICU's "de@collation=phonebook"), the ANSI
// code page of the language and, each made on first use, collators for the
// three comparison modes the engine uses, case tables and the format
// settings of the locale. Opening ICU's data costs milliseconds, so a
// process that only converts numbers (a filter on a float field) pays for
// the format settings alone.
//
// An instance is immutable once made (the format settings are filled once,
// thread-safely), so one instance serves every thread; the collation-map
// cache keeps one per pair for the life of the engine library.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/support/text/ansi_code_page.h"
#include "engine/support/text/collation.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/core/engine_library.h"
#include "engine/support/text/language_ids.h"
#include "platform/rtl/format_settings.h"

struct UCollator;

namespace vantrel {

class TIcuLocale : public TEngineObject {
public:
    // Sorted: every difference counts (accents, then case), punctuation
    // included. IgnoreNonSpace: accents do not count, case does.
    // IgnoreNonSpaceAndCase: only the base letters count.
    enum TStrength { Sorted = 0, IgnoreNonSpace = 1, IgnoreNonSpaceAndCase = 2 };

    TIcuLocale(TLanguageID languageId, TSortID sortId);
    ~TIcuLocale();
    TIcuLocale(const TIcuLocale&) = delete;
    TIcuLocale& operator=(const TIcuLocale&) = delete;

    // -1, 0 or 1.
    int Compare(std::string_view a, std::string_view b, TStrength strength) const;
    // Per byte, so the length stays: a character whose case partner is not in
    // the code page, or is more than one character ("ß"), stays as it is.
    std::uint8_t Upper(std::uint8_t byte) const { return CaseTables().Upper[byte]; }
    std::uint8_t Lower(std::uint8_t byte) const { return CaseTables().Lower[byte]; }

    // The ICU locale name; empty when ICU has no locale for the id (then the
    // root collation and the default format settings apply).
    const std::string& Name() const { return name_; }
    const TAnsiCodePage& CodePage() const { return codePage_; }
    // The locale's format settings, as single-byte text in its code page.
    const rtl::TFormatSettings& FormatSettings() const;

private:
    struct TCaseTables {
        std::array<std::uint8_t, 256> Upper{};
        std::array<std::uint8_t, 256> Lower{};
    };

    void ReadFormatSettings(rtl::TFormatSettings& settings) const;
    const TCaseTables& CaseTables() const;

    std::string name_;
    std::string collationName_;
    TAnsiCodePage codePage_;
    mutable std::once_flag collatorsOnce_;
    mutable std::array<UCollator*, 3> collators_{};
    mutable std::once_flag caseOnce_;
    mutable TCaseTables case_;
    mutable std::once_flag formatOnce_;
    mutable rtl::TFormatSettings format_;
};

// Runs `use` with the ICU state of the pair: the collation-map cache's while
// the engine library is started, otherwise one made for this call.
template <class Use>
auto WithIcuLocale(TLanguageID languageId, TSortID sortId, Use use) {
    if (TLanguageCharMapsList* maps = LanguageCharMapsList()) return use(maps->Locale(languageId, sortId));
    const TIcuLocale local(languageId, sortId);
    return use(local);
}

}  // namespace vantrel
