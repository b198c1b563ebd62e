/*
 * Gives each language and sort pair its set of format settings and swaps the process's current
 * settings for as long as a switch object lives. Language 0 gets a fixed standard set that is
 * built once; other languages are read from the ICU locale. The switch takes the settings lock,
 * builds the new set, saves the current set and installs the new one; its destructor restores the
 * saved set and then unlocks.
 */
#include "engine/support/text/language_settings.h"

#include "engine/support/core/engine_heap.h"
#include "engine/support/text/icu_locale.h"

namespace vantrel {
namespace {

// The standard set: as US English (",", ".", 2 currency decimals, ":", "AM"
// and "PM", English names) but with ISO-like dates, 24-hour times and no
// currency symbol.
TLanguageSettings StandardSettings() {
    TLanguageSettings s = rtl::UsEnglishFormatSettings();
    s.CurrencyString = "";
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    return s;
}

}  // namespace

void GetLanguageSettings(TLanguageID languageId, TSortID sortId, TLanguageSettings& settings) {
    if (languageId == 0) {
        // A function-local static, so the standard set is built on first use only, and its
        // initialisation is thread-safe under C++11.
        static const TLanguageSettings standard = StandardSettings();
        settings = standard;
    } else {
        settings = WithIcuLocale(languageId, sortId, [](const TIcuLocale& locale) { return locale.FormatSettings(); });
    }
}

void SaveLanguageSettings(TLanguageSettings& settings) { settings = rtl::FormatSettings(); }

void SetLanguageSettings(const TLanguageSettings& settings) { rtl::FormatSettings() = settings; }

TLanguageSettingsSwitch::TLanguageSettingsSwitch(TLanguageID languageId, TSortID sortId) {
    LockLanguageSettings();
    // If building the set throws, the destructor never runs because the constructor did not
    // finish, so the lock is released here before rethrowing. The set is built before anything is
    // saved or set, so a failure leaves the process's settings untouched.
    try {
        TLanguageSettings table;
        GetLanguageSettings(languageId, sortId, table);
        SaveLanguageSettings(saved_);
        SetLanguageSettings(table);
    } catch (...) {
        UnlockLanguageSettings();
        throw;
    }
}

TLanguageSettingsSwitch::~TLanguageSettingsSwitch() {
    // Restoring before unlocking means no other holder of the lock can see or overwrite this
    // switch's settings.
    SetLanguageSettings(saved_);
    UnlockLanguageSettings();
}

}  // namespace vantrel
