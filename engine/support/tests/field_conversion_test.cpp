/*
 * Runs ConvertFieldValue, which converts one field value in place inside a fixed-size buffer, over
 * tables of cases under the standard language 0 and under a day-first, decimal-comma language.
 * Each case builds its input bytes with the helpers and names the source and target types, their
 * sizes and a scale. It then states both the return value and the exact bytes the whole buffer
 * must hold afterwards, so leftovers past the result count as failures. TLanguageSettingsSwitch
 * applies a language for its scope, and the last test checks that the process-wide format settings
 * match their earlier value once every switch is gone. Further tests cover text with no terminator
 * and sizes outside the buffer.
 */
#include "engine/support/text/field_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/support/text/language_settings.h"
#include "engine/support/text/value_forms.h"
#include "platform/rtl/date_time.h"

namespace vantrel {
namespace {

// Language ID used for the day-first, decimal-comma cases.
constexpr TLanguageID kGerman = 0x0407;

using Buffer = std::array<unsigned char, kConversionBufferSize>;

template <class T>
Buffer Bytes(T value) {
    // The buffer is value-initialised, so bytes past the copied value stay zero. Every case
    // compares the whole buffer, so the expected outputs rely on this.
    Buffer b{};
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}
Buffer Text(const std::string& text) {
    Buffer b{};
    // No terminator is copied. The zeroed tail supplies one for any text shorter than the buffer.
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}
Buffer I16(std::int16_t v) { return Bytes(v); }
Buffer U16(std::uint16_t v) { return Bytes(v); }
Buffer I32(std::int32_t v) { return Bytes(v); }
Buffer F64(double v) { return Bytes(v); }
// The cases write a BCD as a signed 64-bit int: the magnitude times ten to the scale, times ten,
// plus the scale, with the sign over the whole. For example, -5 at scale 2 is -(500 × 10 + 2) =
// -5002, and 12.5 at scale 2 is 12502.
Buffer Bcd(std::int64_t v) { return Bytes(v); }
// Booleans take 16 bits, with 1 and 0 used for true and false in these cases.
Buffer Bool(std::uint16_t v) { return Bytes(v); }
// The all-zero buffer that most failing conversions must leave behind.
Buffer Zero() { return Buffer{}; }

std::int32_t DayOf(int y, int m, int d) {
    std::int32_t n = 0;
    rtl::TryEncodeDayNumber(y, m, d, n);
    return n;
}
// Milliseconds since midnight. For example, 10:30:15 gives ((10 × 60 + 30) × 60 + 15) × 1000 =
// 37815000.
std::int32_t MsOf(int h, int mi, int s) { return ((h * 60 + mi) * 60 + s) * 1000; }
Buffer Day(int y, int m, int d) { return I32(DayOf(y, m, d)); }
Buffer Stamp(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    // A timestamp is the day number times the milliseconds per day, plus the time of day. It is
    // computed in double because the day number is cast first.
    return F64(static_cast<double>(DayOf(y, m, d)) * rtl::MSecsPerDay + MsOf(h, mi, s));
}
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ConversionCase {
    const char* name;
    TEngineFieldType from;
    // Passed straight to the conversion. Other tests below also try sizes larger than the buffer
    // and negative ones.
    int fromSize;
    Buffer in;
    TEngineFieldType to;
    int toSize;
    // Digits after the point for BCD targets; it is 0 for every other target here.
    int toScale;
    bool ok;
    // The full expected buffer after the call, whether or not the conversion succeeded.
    Buffer out;
};

void Check(const ConversionCase& c) {
    // Works on a copy, so the constant table is untouched and each case starts from its own input.
    Buffer b = c.in;
    EXPECT_EQ(ConvertFieldValue(c.from, c.fromSize, c.to, c.toSize, c.toScale, b.data()), c.ok) << c.name;
    // Prints the buffer as text in the failure message, which reads well for string targets.
    EXPECT_EQ(b, c.out) << c.name << ": got \"" << reinterpret_cast<const char*>(b.data()) << "\"";
}

// Language 0: the standard set ("yyyy-mm-dd", "hh:mm:ss", ".").
const ConversionCase kStandardCases[] = {
    // 16-bit integer source.
    {"smallint to string", eftSmallInt, 2, I16(-5), eftString, 21, 0, true, Text("-5")},
    {"smallint to integer", eftSmallInt, 2, I16(-5), eftInteger, 4, 0, true, I32(-5)},
    {"smallint to float", eftSmallInt, 2, I16(-5), eftFloat, 8, 0, true, F64(-5.0)},
    {"smallint to boolean", eftSmallInt, 2, I16(7), eftBoolean, 2, 0, true, Bool(1)},
    {"smallint to BCD", eftSmallInt, 2, I16(-5), eftBCD, 8, 2, true, Bcd(-5002)},
    {"smallint to word keeps the bits", eftSmallInt, 2, I16(-5), eftWord, 2, 0, true, U16(65531)},
    {"smallint to date", eftSmallInt, 2, I16(5), eftDate, 4, 0, false, Zero()},
    // Boolean source.
    {"true to BCD", eftBoolean, 2, Bool(1), eftBCD, 8, 2, true, Bcd(1002)},
    {"false to BCD", eftBoolean, 2, Bool(0), eftBCD, 8, 2, true, Bcd(2)},
    {"true to string", eftBoolean, 2, Bool(1), eftString, 6, 0, true, Text("True")},
    {"false to string", eftBoolean, 2, Bool(0), eftString, 6, 0, true, Text("False")},
    {"boolean to integer", eftBoolean, 2, Bool(1), eftInteger, 4, 0, true, I32(1)},
    {"boolean to float", eftBoolean, 2, Bool(1), eftFloat, 8, 0, false, Zero()},
    // 32-bit integer source.
    {"integer to boolean", eftInteger, 4, I32(1), eftBoolean, 2, 0, false, Zero()},
    {"integer to smallint, low bits", eftInteger, 4, I32(70000), eftSmallInt, 2, 0, true, I16(4464)},
    {"integer to word, low bits", eftInteger, 4, I32(-1), eftWord, 2, 0, true, U16(65535)},
    {"integer to string", eftInteger, 4, I32(2147483647), eftString, 12, 0, true, Text("2147483647")},
    {"integer to BCD", eftInteger, 4, I32(7), eftBCD, 8, 0, true, Bcd(70)},
    {"integer to float", eftInteger, 4, I32(-9), eftFloat, 8, 0, true, F64(-9.0)},
    // Word source.
    {"word to smallint keeps the bits", eftWord, 2, U16(65535), eftSmallInt, 2, 0, true, I16(-1)},
    {"word to integer", eftWord, 2, U16(65535), eftInteger, 4, 0, true, I32(65535)},
    {"word to boolean", eftWord, 2, U16(2), eftBoolean, 2, 0, true, Bool(1)},
    {"word to string", eftWord, 2, U16(65535), eftString, 6, 0, true, Text("65535")},
    {"word to BCD", eftWord, 2, U16(3), eftBCD, 8, 1, true, Bcd(301)},
    // String source.
    {"string 70000 to smallint", eftString, 6, Text("70000"), eftSmallInt, 2, 0, true, I16(4464)},
    {"string -1 to word", eftString, 3, Text("-1"), eftWord, 2, 0, true, U16(65535)},
    {"string beyond 32 bits", eftString, 11, Text("3000000000"), eftInteger, 4, 0, false, Zero()},
    {"string 12abc to integer", eftString, 6, Text("12abc"), eftInteger, 4, 0, false, Zero()},
    {"string true to boolean", eftString, 5, Text("tRuE"), eftBoolean, 2, 0, true, Bool(1)},
    {"string yes to boolean", eftString, 4, Text("yes"), eftBoolean, 2, 0, false, Zero()},
    {"string to float", eftString, 4, Text("1.5"), eftFloat, 8, 0, true, F64(1.5)},
    {"comma string to float", eftString, 4, Text("1,5"), eftFloat, 8, 0, false, Zero()},
    {"string to BCD", eftString, 5, Text("12.5"), eftBCD, 8, 2, true, Bcd(12502)},
    {"string to BCD rounds", eftString, 8, Text("-12.345"), eftBCD, 8, 2, true, Bcd(-12352)},
    {"string to BCD out of range", eftString, 21, Text("1e20"), eftBCD, 8, 2, false, Zero()},
    {"string to date", eftString, 11, Text("2001-02-03"), eftDate, 4, 0, true, Day(2001, 2, 3)},
    {"string to no date", eftString, 11, Text("2001-02-30"), eftDate, 4, 0, false, I32(rtl::DateDelta)},
    {"string to time", eftString, 9, Text("10:30:15"), eftTime, 4, 0, true, I32(MsOf(10, 30, 15))},
    {"string to no time", eftString, 5, Text("junk"), eftTime, 4, 0, false, I32(0)},
    {"string to timestamp", eftString, 20, Text("2000-01-01 12:00:00"), eftTimeStamp, 8, 0, true,
     Stamp(2000, 1, 1, 12)},
    {"string to no timestamp", eftString, 4, Text("bad"), eftTimeStamp, 8, 0, false, Stamp(1899, 12, 30)},
    {"string to bytes", eftString, 7, Text("abcdef"), eftBytes, 4, 0, true, Text("abcd")},
    {"string to shorter string", eftString, 7, Text("abcdef"), eftString, 4, 0, true, Text("abcd")},
    {"string to longer string", eftString, 4, Text("abc"), eftString, 40, 0, true, Text("abc")},
    {"string to BLOB", eftString, 4, Text("abc"), eftBlob, 8, 0, false, Zero()},
    // Float source.
    {"float to string", eftFloat, 8, F64(1.5), eftString, 30, 0, true, Text("1.5")},
    {"large float to string", eftFloat, 8, F64(1e20), eftString, 30, 0, true, Text("1E20")},
    {"float to smallint truncates and narrows", eftFloat, 8, F64(70000.9), eftSmallInt, 2, 0, true, I16(4464)},
    {"negative float to smallint", eftFloat, 8, F64(-1.9), eftSmallInt, 2, 0, true, I16(-1)},
    {"float beyond 64 bits", eftFloat, 8, F64(1e300), eftInteger, 4, 0, false, Zero()},
    {"NaN to integer", eftFloat, 8, F64(kNaN), eftInteger, 4, 0, false, Zero()},
    {"float to BCD", eftFloat, 8, F64(12.5), eftBCD, 8, 2, true, Bcd(12502)},
    {"half to BCD away from zero", eftFloat, 8, F64(2.5), eftBCD, 8, 0, true, Bcd(30)},
    {"negative half to BCD", eftFloat, 8, F64(-2.5), eftBCD, 8, 0, true, Bcd(-30)},
    {"NaN to BCD", eftFloat, 8, F64(kNaN), eftBCD, 8, 2, false, Zero()},
    {"float to boolean", eftFloat, 8, F64(1.0), eftBoolean, 2, 0, false, Zero()},
    // BCD source.
    {"BCD to string", eftBCD, 8, Bcd(12502), eftString, 30, 0, true, Text("12.5")},
    {"BCD zero to string", eftBCD, 8, Bcd(2), eftString, 30, 0, true, Text("0")},
    {"BCD to integer truncates", eftBCD, 8, Bcd(-12992), eftInteger, 4, 0, true, I32(-12)},
    {"BCD to float", eftBCD, 8, Bcd(52), eftFloat, 8, 0, true, F64(0.05)},
    {"BCD to date", eftBCD, 8, Bcd(52), eftDate, 4, 0, false, Zero()},
    // Date, time and timestamp sources.
    {"date to string", eftDate, 4, Day(2001, 2, 3), eftString, 11, 0, true, Text("2001-02-03")},
    {"day 0 to string", eftDate, 4, I32(0), eftString, 11, 0, false, Zero()},
    {"date to timestamp", eftDate, 4, Day(2001, 2, 3), eftTimeStamp, 8, 0, true, Stamp(2001, 2, 3)},
    {"date to integer", eftDate, 4, Day(2001, 2, 3), eftInteger, 4, 0, false, Zero()},
    {"time to string", eftTime, 4, I32(MsOf(10, 30, 15)), eftString, 9, 0, true, Text("10:30:15")},
    {"time to timestamp", eftTime, 4, I32(MsOf(10, 30, 15)), eftTimeStamp, 8, 0, true,
     Stamp(1899, 12, 30, 10, 30, 15)},
    {"time past the day to string", eftTime, 4, I32(rtl::MSecsPerDay), eftString, 9, 0, false, Zero()},
    {"midnight timestamp to string", eftTimeStamp, 8, Stamp(2000, 1, 1), eftString, 20, 0, true,
     Text("2000-01-01")},
    {"timestamp to string", eftTimeStamp, 8, Stamp(2000, 1, 1, 13, 45, 30), eftString, 20, 0, true,
     Text("2000-01-01 13:45:30")},
    {"timestamp to date", eftTimeStamp, 8, Stamp(2000, 1, 1, 13, 45, 30), eftDate, 4, 0, true, Day(2000, 1, 1)},
    {"timestamp to time", eftTimeStamp, 8, Stamp(2000, 1, 1, 13, 45, 30), eftTime, 4, 0, true,
     I32(MsOf(13, 45, 30))},
    {"NaN timestamp to string", eftTimeStamp, 8, F64(kNaN), eftString, 20, 0, false, Zero()},
    {"timestamp beyond the calendar", eftTimeStamp, 8, F64(1e300), eftDate, 4, 0, false, Zero()},
    // Raw bytes.
    {"bytes to BLOB leave the buffer", eftBytes, 4, Text("abc"), eftBlob, 8, 0, false, Text("abc")},
    {"bytes to integer copy", eftBytes, 2, I32(0x01020304), eftInteger, 4, 0, true, I32(0x0304)},
    {"var bytes to bytes", eftVarBytes, 3, Text("abcdef"), eftBytes, 5, 0, true, Text("abc")},
    {"integer to bytes", eftInteger, 4, I32(0x01020304), eftBytes, 2, 0, true, U16(0x0304)},
    {"timestamp to var bytes", eftTimeStamp, 8, F64(3.0), eftVarBytes, 8, 0, true, F64(3.0)},
    // Same type on both sides.
    {"integer to integer", eftInteger, 4, I32(-7), eftInteger, 4, 0, true, I32(-7)},
    {"BLOB to BLOB", eftBlob, 8, Text("ref"), eftBlob, 8, 0, true, Text("ref")},
    // A BLOB reference is no value of any other type.
    {"BLOB to string", eftBlob, 8, Text("ref"), eftString, 20, 0, false, Zero()},
    {"BLOB to bytes", eftBlob, 8, Text("ref"), eftBytes, 8, 0, false, Zero()},
    {"unknown type", eftExtended, 10, Text("x"), eftString, 20, 0, false, Zero()},
};

// A German table (language 0407): "dd.MM.yyyy", "hh:mm:ss", decimal comma.
const ConversionCase kDayMonthCases[] = {
    {"comma string to float", eftString, 4, Text("1,5"), eftFloat, 8, 0, true, F64(1.5)},
    {"point string to float", eftString, 4, Text("1.5"), eftFloat, 8, 0, false, Zero()},
    {"comma string to BCD", eftString, 5, Text("12,5"), eftBCD, 8, 2, true, Bcd(12502)},
    {"day-first string to date", eftString, 11, Text("31.12.2001"), eftDate, 4, 0, true, Day(2001, 12, 31)},
    {"slashes are no date", eftString, 11, Text("31/02/2001"), eftDate, 4, 0, false, I32(rtl::DateDelta)},
    {"no 31st of February", eftString, 11, Text("31.02.2001"), eftDate, 4, 0, false, I32(rtl::DateDelta)},
    {"day-first timestamp", eftString, 17, Text("03.02.2001 22:00"), eftTimeStamp, 8, 0, true,
     Stamp(2001, 2, 3, 22)},
    {"float to comma string", eftFloat, 8, F64(1.5), eftString, 30, 0, true, Text("1,5")},
    {"BCD to comma string", eftBCD, 8, Bcd(12502), eftString, 30, 0, true, Text("12,5")},
    {"date to day-first string", eftDate, 4, Day(2001, 2, 3), eftString, 11, 0, true, Text("03.02.2001")},
    {"timestamp to day-first string", eftTimeStamp, 8, Stamp(2000, 1, 1, 13, 45, 30), eftString, 20, 0, true,
     Text("01.01.2000 13:45:30")},
};

// Integers narrow by keeping the low bits, so 70000 becomes 4464 (70000 - 65536). Floats truncate
// toward zero before narrowing, so -1.9 becomes -1. BCD rounds halves away from zero, so 2.5 at
// scale 0 becomes 3 and -12.345 at scale 2 becomes -12.35. BCD text drops trailing zeros: 12502
// prints as "12.5" and 2 prints as "0".
TEST(ConvertFieldValue, EveryPairUnderLanguageZero) {
    // Applies language 0 for this test's scope.
    TLanguageSettingsSwitch use(0, kDefaultSortID);
    // A failed date parse must write DateDelta, a failed time 0, and a failed timestamp the stamp
    // of 1899-12-30 at midnight. Other failures zero the buffer, except bytes to BLOB, which
    // leaves the buffer as it was. Raw byte conversions keep fromSize bytes and zero the rest. A
    // midnight timestamp prints only its date.
    for (const auto& c : kStandardCases) Check(c);
}

// Under the day-first language, point decimals and slashed dates fail, while comma decimals and
// dd.MM.yyyy dates succeed, both when parsing and when formatting. A timestamp text may omit the
// seconds, as "03.02.2001 22:00" shows.
TEST(ConvertFieldValue, TextsFollowADayMonthLanguage) {
    TLanguageSettingsSwitch use(kGerman, kDefaultSortID);
    for (const auto& c : kDayMonthCases) Check(c);
}

TEST(ConvertFieldValue, AnUnterminatedTextIsReadWithinTheBuffer) {
    TLanguageSettingsSwitch use(0, kDefaultSortID);
    Buffer b;
    // Every byte is a digit, so the text has no terminating zero anywhere.
    b.fill('7');
    // With fromSize 251, the integer conversion must fail and leave the buffer zeroed.
    ASSERT_FALSE(ConvertFieldValue(eftString, 251, eftInteger, 4, 0, b.data()));
    EXPECT_EQ(b, Zero());
    b.fill('1');
    // The same unterminated digits, sent to a date target, must fail and leave DateDelta.
    ASSERT_FALSE(ConvertFieldValue(eftString, 251, eftDate, 4, 0, b.data()));
    EXPECT_EQ(b, I32(rtl::DateDelta));
}

TEST(ConvertFieldValue, SizesBeyondTheBufferAreHeldToIt) {
    TLanguageSettingsSwitch use(0, kDefaultSortID);
    Buffer b = Text("abc");
    // Sizes of 1000 on both sides must succeed and leave the three bytes as they were.
    EXPECT_TRUE(ConvertFieldValue(eftBytes, 1000, eftVarBytes, 1000, 0, b.data()));
    EXPECT_EQ(b, Text("abc"));
    // A negative source size counts as empty text. The call must succeed and leave the string
    // target all zeros.
    EXPECT_TRUE(ConvertFieldValue(eftString, -3, eftString, 10, 0, b.data()));
    EXPECT_EQ(b, Zero());
}

// Through the real switch, as a table's conversions run: the texts follow the
// table's language and the process's settings come back afterwards.
TEST(ConvertFieldValue, TablesConvertUnderTheirOwnLanguage) {
    // Each row pairs a language with the texts it must produce for 31 December 2001 and for 1.5.
    const struct {
        TLanguageID language;
        const char* dateText;
        const char* floatText;
    } tables[] = {{0, "2001-12-31", "1.5"}, {kGerman, "31.12.2001", "1,5"}};
    // Snapshot of the process-wide settings, compared once every switch has gone out of scope.
    const rtl::TFormatSettings before = rtl::FormatSettings();
    for (const auto& t : tables) {
        // A new switch is constructed in each iteration and destroyed at the end of the loop body.
        TLanguageSettingsSwitch use(t.language, kDefaultSortID);
        Buffer b = Text(t.dateText);
        // Parses the text and then formats it back, and the round trip must reproduce the same
        // text.
        ASSERT_TRUE(ConvertFieldValue(eftString, 11, eftDate, 4, 0, b.data())) << t.dateText;
        EXPECT_EQ(b, Day(2001, 12, 31));
        ASSERT_TRUE(ConvertFieldValue(eftDate, 4, eftString, 11, 0, b.data()));
        EXPECT_EQ(b, Text(t.dateText));
        // F64 rewrites the whole buffer, so no date text remains for the float conversion.
        b = F64(1.5);
        ASSERT_TRUE(ConvertFieldValue(eftFloat, 8, eftString, 30, 0, b.data()));
        EXPECT_EQ(b, Text(t.floatText));
    }
    // After all the switches are gone, the settings must equal the snapshot.
    EXPECT_EQ(rtl::FormatSettings(), before);
}

}  // namespace
}  // namespace vantrel
