/*
 * Checks how a language id and a sort id become a full set of number, currency, date and time
 * formats, and how such a set is installed into the runtime's global format settings and restored.
 * Each test starts and stops the engine library and resets the global settings to the US English
 * set on both ends, so a test that leaves them changed does not affect the next. Language 0 yields
 * a fixed standard set, listed languages come from locale data, and an unknown id falls back to
 * defaults. TLanguageSettingsSwitch installs a set for one scope while holding a lock that
 * switches on other threads wait on. It restores the earlier settings when the scope ends, also
 * during an exception.
 */
#include "engine/support/text/language_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/support/core/engine_heap.h"
#include "engine/support/core/engine_library.h"

namespace vantrel {
namespace {

class LanguageSettings : public testing::Test {
protected:
    // Both hooks put the US English set back, so the tests' comparisons against that set hold
    // whatever order the tests run in.
    void SetUp() override {
        InitEngineLibrary();
        rtl::FormatSettings() = rtl::UsEnglishFormatSettings();
    }
    void TearDown() override {
        rtl::FormatSettings() = rtl::UsEnglishFormatSettings();
        DoneEngineLibrary();
    }
};

TEST_F(LanguageSettings, LanguageZeroIsTheStandardSetWhateverIsCurrent) {
    // The global settings are changed first to show that language 0 does not read them.
    rtl::FormatSettings().DecimalSeparator = ',';
    rtl::FormatSettings().ShortDateFormat = "dd.MM.yyyy";
    TLanguageSettings s;
    GetLanguageSettings(0, 0, s);
    // The standard set has an empty currency string with format 0, '.' decimals, ',' thousands,
    // dashed year-first dates, 24-hour 'hh' times and English names.
    EXPECT_EQ(s.CurrencyString, "");
    EXPECT_EQ(s.CurrencyFormat, 0);
    EXPECT_EQ(s.NegCurrFormat, 0);
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(s.DateSeparator, '-');
    EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(s.TimeAMString, "AM");
    EXPECT_EQ(s.TimePMString, "PM");
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.ShortMonthNames[0], "Jan");
    EXPECT_EQ(s.ShortMonthNames[11], "Dec");
    EXPECT_EQ(s.LongMonthNames[0], "January");
    EXPECT_EQ(s.LongMonthNames[11], "December");
    EXPECT_EQ(s.ShortDayNames[0], "Sun");
    EXPECT_EQ(s.ShortDayNames[6], "Sat");
    EXPECT_EQ(s.LongDayNames[0], "Sunday");
    EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST_F(LanguageSettings, GermanComesFromTheLocaleData) {
    TLanguageSettings s;
    GetLanguageSettings(0x0407, 0, s);
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.ThousandSeparator, '.');
    EXPECT_EQ(s.DateSeparator, '.');
    EXPECT_EQ(s.ShortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(s.LongDateFormat, "dddd, d. MMMM yyyy");
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.CurrencyString, "\x80");  // the euro sign in code page 1252
    EXPECT_EQ(s.CurrencyFormat, 3);       // "1 €"
    EXPECT_EQ(s.NegCurrFormat, 8);        // "-1 €"
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(s.LongMonthNames[0], "Januar");
    EXPECT_EQ(s.LongMonthNames[2], "M\xE4rz");
    EXPECT_EQ(s.LongDayNames[0], "Sonntag");
    EXPECT_EQ(s.LongDayNames[6], "Samstag");
    // The phone-book sort has the same formats.
    TLanguageSettings phoneBook;
    // Sort id 1 is the phone-book order. Comparing the whole sets shows that the sort id leaves
    // this language's formats unchanged.
    GetLanguageSettings(0x0407, 1, phoneBook);
    EXPECT_EQ(phoneBook, s);
}

TEST_F(LanguageSettings, OtherLocales) {
    TLanguageSettings us;
    GetLanguageSettings(0x0409, 0, us);
    // Unlike the standard set, the US locale gives month-first dates and 12-hour times marked by
    // AMPM.
    EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(us.LongDateFormat, "dddd, MMMM d, yyyy");
    EXPECT_EQ(us.DateSeparator, '/');
    EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(us.CurrencyString, "$");
    EXPECT_EQ(us.CurrencyFormat, 0);
    EXPECT_EQ(us.DecimalSeparator, '.');

    // French: the thousands separator is a no-break space (A0 in code page 1252).
    TLanguageSettings french;
    GetLanguageSettings(0x040C, 0, french);
    EXPECT_EQ(french.ThousandSeparator, '\xA0');
    EXPECT_EQ(french.DecimalSeparator, ',');
    EXPECT_EQ(french.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(french.LongMonthNames[1], "f\xE9vrier");

    // Russian texts are in code page 1251; the rouble sign is not, so the ISO code stands in.
    TLanguageSettings russian;
    GetLanguageSettings(0x0419, 0, russian);
    EXPECT_EQ(russian.LongMonthNames[0], "\xFF\xED\xE2\xE0\xF0\xFC");  // январь
    EXPECT_EQ(russian.CurrencyString, "RUB");
    EXPECT_EQ(russian.ShortDateFormat, "dd.MM.yyyy");

    // Arabic (Saudi Arabia): Gregorian month names, Latin digits' separators, no direction marks.
    TLanguageSettings arabic;
    GetLanguageSettings(0x0401, 0, arabic);
    EXPECT_EQ(arabic.DecimalSeparator, '.');
    EXPECT_EQ(arabic.ShortDateFormat.find('G'), std::string::npos);
    EXPECT_EQ(arabic.ShortDateFormat.find('?'), std::string::npos);
    EXPECT_NE(arabic.LongMonthNames[0], "January");

    // Every language of the list yields a complete set.
    for (TLanguageID id : {0x0436, 0x041C, 0x0C01, 0x042D, 0x0423, 0x0402, 0x0403, 0x041A, 0x0405, 0x0406, 0x0413,
                           0x0425, 0x0438, 0x0429, 0x040B, 0x0408, 0x040D, 0x040E, 0x040F, 0x0421, 0x0410, 0x0426,
                           0x0427, 0x0414, 0x0814, 0x0415, 0x0816, 0x0418, 0x081A, 0x0C1A, 0x041B, 0x0424, 0x040A,
                           0x041D, 0x041E, 0x041F, 0x0422, 0x042A}) {
        // The trace puts the failing id into each message, since the same checks run for many
        // languages.
        SCOPED_TRACE(id);
        TLanguageSettings s;
        // A complete set has non-empty date formats and names at the last index of each array,
        // plus a decimal separator that is set and differs from the thousands separator.
        GetLanguageSettings(id, 0, s);
        EXPECT_FALSE(s.ShortDateFormat.empty());
        EXPECT_FALSE(s.LongDateFormat.empty());
        EXPECT_FALSE(s.LongMonthNames[11].empty());
        EXPECT_FALSE(s.ShortDayNames[6].empty());
        EXPECT_NE(s.DecimalSeparator, s.ThousandSeparator);
        EXPECT_NE(s.DecimalSeparator, '\0');
    }
}

TEST_F(LanguageSettings, UnknownLanguageGetsTheDefaults) {
    TLanguageSettings s;
    // 0x03FF has no locale data. Its defaults differ from both the US locale and the standard set,
    // for example 0 currency decimals and a two-digit 'dd' day in the long date.
    GetLanguageSettings(0x03FF, 0, s);
    EXPECT_EQ(s.CurrencyString, "$");
    EXPECT_EQ(s.CurrencyDecimals, 0);
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(s.LongMonthNames[0], "January");
}

TEST_F(LanguageSettings, SaveAndSet) {
    TLanguageSettings saved;
    // Saving copies the current global settings, which SetUp made the US English set.
    SaveLanguageSettings(saved);
    EXPECT_EQ(saved, rtl::UsEnglishFormatSettings());
    TLanguageSettings german;
    GetLanguageSettings(0x0407, 0, german);
    // Setting replaces the global settings as a whole, so setting the saved copy back restores
    // them exactly.
    SetLanguageSettings(german);
    EXPECT_EQ(rtl::FormatSettings(), german);
    SetLanguageSettings(saved);
    EXPECT_EQ(rtl::FormatSettings(), rtl::UsEnglishFormatSettings());
}

TEST_F(LanguageSettings, SwitchUsesTheTableSetAndRestores) {
    {
        // Nesting a second switch on the same thread does not block. Leaving it brings back the
        // outer language 0 set, not the US English one.
        TLanguageSettingsSwitch use(0, 0);
        EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "yyyy-mm-dd");
        {
            TLanguageSettingsSwitch nested(0x0407, 0);  // the lock is re-entrant
            EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');
        }
        EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, '.');
        EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "yyyy-mm-dd");
    }
    EXPECT_EQ(rtl::FormatSettings(), rtl::UsEnglishFormatSettings());

    // Also when the conversion raises.
    try {
        // The switch's destructor runs during unwinding, so the settings are restored before the
        // catch block is reached.
        TLanguageSettingsSwitch use(0x0407, 0);
        throw std::runtime_error("conversion failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rtl::FormatSettings(), rtl::UsEnglishFormatSettings());
}

TEST_F(LanguageSettings, SwitchHoldsTheFormatSettingsLock) {
    std::atomic<bool> otherSwitched{false};
    std::thread other;
    {
        // The main thread holds a switch while the other thread tries to make one. The sleep gives
        // that thread time to reach the lock, and it must still be waiting while this scope lasts.
        TLanguageSettingsSwitch use(0, 0);
        other = std::thread([&] {
            TLanguageSettingsSwitch german(0x0407, 0);
            otherSwitched = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherSwitched);
        EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, '.');
    }
    // The other switch can complete only after the outer one is destroyed. The join then waits for
    // it to restore what it found.
    other.join();
    EXPECT_TRUE(otherSwitched);
    EXPECT_EQ(rtl::FormatSettings(), rtl::UsEnglishFormatSettings());
}

}  // namespace
}  // namespace vantrel
