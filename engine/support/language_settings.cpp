/*
 * Supplies the number, date and time formats of a language and installs them as the process-wide
 * settings for a scope. Language 0 gets a fixed standard set; other languages use the locale
 * cached in the character-map list when the engine library has one, and a freshly built ICU locale
 * when it does not. TLanguageSettingsSwitch holds the settings lock for its whole life, saving the
 * current settings on construction and putting them back on destruction.
 */
#include "engine/support/language_settings.h"

#include "engine/support/engine_heap.h"
#include "engine/support/engine_library.h"
#include "engine/support/collation.h"
#include "engine/support/icu_locale.h"

namespace vantrel {
namespace {

TLanguageSettings StandardSettings() {
    TLanguageSettings s = rtl::UsEnglishFormatSettings();  // for the English names
    s.CurrencyString = "";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    return s;
}

}  // namespace

void GetLanguageSettings(TLanguageID languageId, TSortID sortId, TLanguageSettings& settings) {
    if (languageId == 0) {
        // Built on the first call only; the language initialises a function-local static once,
        // even when threads race to it.
        static const TLanguageSettings standard = StandardSettings();
        settings = standard;
    } else if (TLanguageCharMapsList* maps = LanguageCharMapsList()) {
        settings = maps->Locale(languageId, sortId).FormatSettings();
    } else {
        settings = TIcuLocale(languageId, sortId).FormatSettings();
    }
}

void SaveLanguageSettings(TLanguageSettings& settings) { settings = rtl::FormatSettings(); }

void SetLanguageSettings(const TLanguageSettings& settings) { rtl::FormatSettings() = settings; }

TLanguageSettingsSwitch::TLanguageSettingsSwitch(TLanguageID languageId, TSortID sortId) {
    LockLanguageSettings();
    // A constructor that throws never reaches the destructor, so the lock is released here; the
    // global settings change only in the last step, so a failure before it leaves them as they
    // were.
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
    SetLanguageSettings(saved_);
    UnlockLanguageSettings();
}

}  // namespace vantrel
