#pragma once
// A table's format settings and the switch of the process's format settings
// to them. Every text conversion of a table's values (defaults, validity
// checks, filter and SQL constants, verify and repair, record
// initialisation) runs under the table's set:
//
//     TLanguageSettingsSwitch use(languageId, sortId);  // lock, save, switch
//     ... convert ...                                  // restore, unlock at scope end
//
// The switch holds the format-settings lock (LockLanguageSettings) for its
// whole life; take it before any pool, file-registry or file lock.
#include "engine/support/text/language_ids.h"
#include "platform/rtl/format_settings.h"

namespace vantrel {

// One complete set of format settings, field for field the process's
// current settings.
using TLanguageSettings = rtl::TFormatSettings;

// The set of a pair. Language 0 is the fixed standard set ("," and ".",
// "yyyy-mm-dd", "hh:mm", no currency symbol, English names) whatever the
// machine; other languages come from ICU's data for the locale, with US
// defaults where it has none.
void GetLanguageSettings(TLanguageID languageId, TSortID sortId, TLanguageSettings& settings);
// Copies the process's current settings into the record.
void SaveLanguageSettings(TLanguageSettings& settings);
// Makes the record the process's current settings.
void SetLanguageSettings(const TLanguageSettings& settings);

class TLanguageSettingsSwitch {
public:
    TLanguageSettingsSwitch(TLanguageID languageId, TSortID sortId);
    ~TLanguageSettingsSwitch();
    TLanguageSettingsSwitch(const TLanguageSettingsSwitch&) = delete;
    TLanguageSettingsSwitch& operator=(const TLanguageSettingsSwitch&) = delete;

private:
    TLanguageSettings saved_;
};

}  // namespace vantrel
