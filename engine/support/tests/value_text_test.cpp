/*
 * Checks how value texts are judged and converted for each field type under the current language
 * settings. It covers which texts are valid under language 0 and under a day-month language with a
 * decimal comma, and how booleans are read and written. It also covers how TextToDateTimeValue
 * overwrites its text buffer with the stored date, time or timestamp. TLanguageSettingsSwitch
 * selects the language together with kDefaultSortID for the test that creates it.
 */
#include "engine/support/text/value_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/support/text/language_settings.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exception.h"

namespace vantrel {
namespace {

constexpr TLanguageID kGerman = 0x0407;

// Each row gives a text, the field type it is judged as, and whether IsValidValueText must accept
// it.
struct ValidityCase {
    const char* text;
    TEngineFieldType type;
    bool valid;
};

// Default, minimum and maximum texts under language 0.
const ValidityCase kStandardValidity[] = {
    {"", eftInteger, true},           {"anything", eftString, true},  {"anything", eftBytes, true},
    {"anything", eftVarBytes, true},  {"anything", eftBlob, true},
    {"date", eftDate, true},          {"2001-02-03", eftDate, true},  {"2001-02-30", eftDate, false},
    {"now", eftDate, false},          {"TIME", eftDate, false},
    {"Time", eftTime, true},          {"23:59:59", eftTime, true},    {"24:00", eftTime, false},
    {"now", eftTimeStamp, true},      {"DATE", eftTimeStamp, true},   {"time", eftTimeStamp, true},
    {"2001-02-03", eftTimeStamp, true}, {"2001-02-03 10:00", eftTimeStamp, true},
    {"10:00", eftTimeStamp, true},    {"tomorrow", eftTimeStamp, false},
    {"FALSE", eftBoolean, true},      {"yes", eftBoolean, false},
    {"-32768", eftSmallInt, true},    {"32768", eftSmallInt, false},  {"12abc", eftSmallInt, false},
    {"-2147483648", eftInteger, true}, {"2147483648", eftInteger, false},
    {"65535", eftWord, true},         {"-1", eftWord, false},         {"70000", eftWord, false},
    {"1.5E3", eftFloat, true},        {"1,5", eftFloat, false},       {"1e999", eftFloat, false},
    {"922337203685477.5807", eftBCD, true}, {"922337203685478", eftBCD, false}, {"12.34", eftBCD, true},
};

// The same kinds of text under a day-month language with a decimal comma.
const ValidityCase kDayMonthValidity[] = {
    {"31.12.2001", eftDate, true},    {"31/02/2001", eftDate, false}, {"12.31.2001", eftDate, false},
    {"1,5", eftFloat, true},          {"1.5", eftFloat, false},       {"12,34", eftBCD, true},
    {"31.12.2001 23:00", eftTimeStamp, true},
};

// Keywords depend on the type and ignore case: "date" and "time" are valid for their own type and
// for timestamps, and "now" only for timestamps. Strings, byte fields and blobs take any text, an
// empty text is valid for an integer, and BCD texts stop at 922337203685477.5807.
TEST(ValueText, ValidityOfTextsUnderLanguageZero) {
    TLanguageSettingsSwitch use(0, kDefaultSortID);
    for (const auto& c : kStandardValidity)
        EXPECT_EQ(IsValidValueText(c.text, c.type), c.valid) << c.text << " as type " << int(c.type);
}

// Under kGerman dates put the day first with dots and decimals use a comma, so "1.5" is rejected
// as a float.
TEST(ValueText, ValidityOfTextsUnderADayMonthLanguage) {
    TLanguageSettingsSwitch use(kGerman, kDefaultSortID);
    for (const auto& c : kDayMonthValidity)
        EXPECT_EQ(IsValidValueText(c.text, c.type), c.valid) << c.text << " as type " << int(c.type);
}

TEST(ValueText, BooleanTexts) {
    EXPECT_TRUE(TextToBoolean("TRUE"));
    EXPECT_TRUE(TextToBoolean("true"));
    EXPECT_FALSE(TextToBoolean("False"));
    EXPECT_EQ(BooleanToText(true), "True");
    EXPECT_EQ(BooleanToText(false), "False");
    // Only True and False in any case are accepted. A leading blank, "1" or an empty text raises
    // EConvertError with the text quoted.
    for (const char* bad : {"yes", "", " true", "1"}) {
        try {
            TextToBoolean(bad);
            ADD_FAILURE() << bad;
        } catch (const rtl::EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid boolean value");
        }
    }
}

TEST(ValueText, TextToDateTimeValueStoresInPlace) {
    TLanguageSettingsSwitch use(0, kDefaultSortID);
    // value is what the buffer holds afterwards: an int32 for dates and times, or a double of
    // milliseconds for timestamps.
    struct {
        const char* text;
        TEngineFieldType type;
        bool ok;
        double value;  // the stored form, read back at the type's width
    } cases[] = {
        {"2000-01-01", eftDate, true, 730120},
        {"2000-13-01", eftDate, false, rtl::DateDelta},
        {"00:00:01", eftTime, true, 1000},
        {"1:2:3 PM", eftTime, true, ((13 * 60 + 2) * 60 + 3) * 1000.0},
        {"25:00", eftTime, false, 0},
        {"2000-01-01 00:00:01", eftTimeStamp, true, 730120.0 * rtl::MSecsPerDay + 1000},
        {"12:00", eftTimeStamp, true, static_cast<double>(rtl::DateDelta) * rtl::MSecsPerDay + 43200000},
        {"x", eftTimeStamp, false, static_cast<double>(rtl::DateDelta) * rtl::MSecsPerDay},
    };
    // A failed parse still writes a value: DateDelta for a date, 0 for a time, and DateDelta days
    // in milliseconds for a timestamp. A time alone read as a timestamp lands on day DateDelta.
    for (const auto& c : cases) {
        // The 32-byte buffer holds the text on input and the stored value on output, so it must
        // have room for the 8-byte timestamp double.
        char buffer[32] = {};
        std::strcpy(buffer, c.text);
        EXPECT_EQ(TextToDateTimeValue(buffer, c.type), c.ok) << c.text;
        // The stored width depends on the type, so the bytes are read back with memcpy as either a
        // double or an int32.
        if (c.type == eftTimeStamp) {
            double stored;
            std::memcpy(&stored, buffer, sizeof stored);
            EXPECT_EQ(stored, c.value) << c.text;
        } else {
            std::int32_t stored;
            std::memcpy(&stored, buffer, sizeof stored);
            EXPECT_EQ(stored, c.value) << c.text;
        }
    }
    // For eftInteger the call returns true and leaves the text untouched.
    char other[] = "2000-01-01";
    EXPECT_TRUE(TextToDateTimeValue(other, eftInteger));
    EXPECT_STREQ(other, "2000-01-01");
}

}  // namespace
}  // namespace vantrel
