/*
 * Pins how values turn into their stored forms and back. Dates are day numbers counted from 1
 * January of year 1, times are milliseconds of the day, timestamps are milliseconds, and booleans
 * are 0 or 1. BCD is a signed integer whose last decimal digit is the scale and whose other digits
 * are the value times ten to that scale. Tables fix half-way rounding away from zero on the
 * double's exact value, the conversion and overflow errors, truncation, integer powers and the
 * decimal format mask.
 */
#include "engine/support/text/value_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exception.h"

namespace vantrel {
namespace {

using rtl::Currency;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(StoredForms, Dates) {
    struct {
        int y, m, d;
        TStoredDate stored;
    } const cases[] = {
        {1, 1, 1, 1}, {1899, 12, 30, 693594}, {1900, 1, 1, 693596}, {2000, 1, 1, 730120}, {9999, 12, 31, 3652059},
    };
    // Each stored day number must match both TryEncodeDayNumber and the date part from
    // DateTimeToTimeStamp.
    for (const auto& c : cases) {
        TStoredDate stored = 0;
        ASSERT_TRUE(rtl::TryEncodeDayNumber(c.y, c.m, c.d, stored));
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(stored, rtl::DateTimeToTimeStamp(rtl::EncodeDate(c.y, c.m, c.d)).Date);
    }
}

TEST(StoredForms, TimesAndTimeStamps) {
    TStoredTime time = 0;
    ASSERT_TRUE(rtl::TryEncodeMSecsOfDay(13, 45, 30, 500, time));
    // (13 * 3600 + 45 * 60 + 30) * 1000 + 500 = 49530500 milliseconds.
    EXPECT_EQ(time, 49530500);
    EXPECT_EQ(rtl::DateTimeToTimeStamp(rtl::EncodeTime(13, 45, 30, 500)).Time, time);

    // 1 January 2000, 13:45:30.500.
    const TStoredTimeStamp stamp = rtl::TimeStampToMSecs({time, 730120});
    EXPECT_EQ(stamp, 730120.0 * 86400000.0 + 49530500.0);
    // 730120 days at 86400000 ms each is 63082368000000.
    EXPECT_EQ(stamp, 63082368000000.0 + 49530500.0);
    // MSecsToTimeStamp splits the milliseconds back into the same day and time.
    const rtl::TTimeStamp back = rtl::MSecsToTimeStamp(stamp);
    EXPECT_EQ(back.Date, 730120);
    EXPECT_EQ(back.Time, 49530500);
    // Midnight of 30 December 1899.
    EXPECT_EQ(rtl::TimeStampToMSecs({0, rtl::DateDelta}), 693594.0 * 86400000.0);
}

TEST(StoredForms, Booleans) {
    EXPECT_EQ(NormalizeBoolean(0), 0);
    EXPECT_EQ(NormalizeBoolean(1), 1);
    // Any nonzero value, including -1 and values wider than a byte, normalizes to 1.
    EXPECT_EQ(NormalizeBoolean(-1), 1);
    EXPECT_EQ(NormalizeBoolean(256), 1);
    EXPECT_EQ(NormalizeBoolean(65535), 1);
}

// scale and value go into FloatToBCD, stored is the expected BCD form, and decoded is what
// BCDToFloat gives back for it.
struct BCDCase {
    int scale;
    double value;
    TStoredBCD stored;
    double decoded;  // BCDToFloat of stored
};

// Every scale 0 to 4, with the half-way cases going away from zero.
const BCDCase kFloatBCD[] = {
    {0, 0.0, 0, 0.0},
    {0, 7.0, 70, 7.0},
    {0, 2.5, 30, 3.0},
    {0, -2.5, -30, -3.0},
    {0, 0.4, 0, 0.0},
    {0, 0.5, 10, 1.0},
    {0, -0.5, -10, -1.0},
    {0, 123.0, 1230, 123.0},
    {0, 920000000000000000.0, 9200000000000000000, 920000000000000000.0},
    {1, 0.0, 1, 0.0},
    {1, 12.5, 1251, 12.5},
    {1, 12.25, 1231, 12.3},
    {1, -12.25, -1231, -12.3},
    {1, 0.05, 11, 0.1},  // 0.05 is held a little above 0.05
    {1, -0.04, 1, 0.0},  // zero keeps no sign
    {2, 0.0, 2, 0.0},
    {2, 12.5, 12502, 12.5},
    {2, -12.5, -12502, -12.5},
    {2, 0.05, 52, 0.05},
    {2, 0.125, 132, 0.13},
    {2, -0.125, -132, -0.13},
    {2, 2.675, 2672, 2.67},  // held as 2.67499999...
    {2, 1.005, 1002, 1.0},   // held as 1.00499999...
    {2, -0.001, 2, 0.0},
    {2, 1234567890123.45, 1234567890123452, 1234567890123.45},
    {3, 0.0, 3, 0.0},
    {3, 3.14159, 31423, 3.142},
    {3, 0.0625, 633, 0.063},
    {3, -0.0625, -633, -0.063},
    {3, 1.0005, 10003, 1.0},
    {4, 0.0, 4, 0.0},
    {4, 1.23456, 123464, 1.2346},
    {4, 0.00005, 14, 0.0001},
    {4, -0.00005, -14, -0.0001},
    {4, 12345678901.2345, 1234567890123454, 12345678901.2345},
};

// The stored form is digits * 10 + scale. For example, 12.5 at scale 1 is 125 digits, stored as
// 1251, and at scale 2 it is 1250 digits, stored as 12502. 2.5 at scale 0 rounds away from zero to
// 3, stored as 30, and zero at scale 1 is stored as 1 with no sign.
TEST(BCD, FloatToBCDAndBack) {
    for (const BCDCase& c : kFloatBCD) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " value " << c.value);
        EXPECT_EQ(FloatToBCD(c.scale, c.value), c.stored);
        // Decoding yields the rounded value, so 12.25 at scale 1 comes back as 12.3.
        EXPECT_EQ(BCDToFloat(c.stored), c.decoded);
    }
}

TEST(BCD, DecodesStoredForms) {
    EXPECT_EQ(BCDToFloat(12502), 12.5);
    EXPECT_EQ(BCDToFloat(52), 0.05);
    EXPECT_EQ(BCDToFloat(0), 0.0);
    EXPECT_EQ(BCDToFloat(4), 0.0);
    EXPECT_EQ(BCDToFloat(-12502), -12.5);
    EXPECT_EQ(BCDToFloat(70), 7.0);
    // 10004 is digits 1000 at scale 4, so 0.1.
    EXPECT_EQ(BCDToFloat(10004), 0.1);
    // The most negative form: digits 922337203685477580 at scale 8.
    EXPECT_DOUBLE_EQ(BCDToFloat(std::numeric_limits<std::int64_t>::min()), -9223372036.8547758);
}

// raw is in ten-thousandths. For example, 25000 is 2.5, which rounds to 3 at scale 0, is stored as
// 30 and decodes to raw 30000; -49 is -0.0049, which becomes an unsigned zero stored as 2 at scale
// 2.
struct CurrencyBCDCase {
    int scale;
    std::int64_t raw;  // ten-thousandths
    TStoredBCD stored;
    std::int64_t decodedRaw;
};

const CurrencyBCDCase kCurrencyBCD[] = {
    {0, 0, 0, 0},
    {0, 25000, 30, 30000},
    {0, -25000, -30, -30000},
    {0, 24999, 20, 20000},
    {1, 12500, 131, 13000},
    {1, -12500, -131, -13000},
    {2, 125000, 12502, 125000},
    {2, 12345, 1232, 12300},
    {2, 12350, 1242, 12400},
    {2, -12350, -1242, -12400},
    {2, -49, 2, 0},
    {3, 5, 13, 10},
    {3, -5, -13, -10},
    {4, 12345, 123454, 12345},
    {4, -1, -14, -1},
    {5, 15000, 1500005, 15000},  // a scale above 4 only adds zero digits
};

TEST(BCD, CurrToBCDAndBack) {
    for (const CurrencyBCDCase& c : kCurrencyBCD) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " raw " << c.raw);
        EXPECT_EQ(CurrToBCD(c.scale, Currency::FromRaw(c.raw)), c.stored);
        EXPECT_EQ(BCDToCurr(c.stored).Raw(), c.decodedRaw);
    }
    EXPECT_EQ(BCDToCurr(1234567896).Raw(), 1234568);  // 123.456789 at scale 6 rounds to 4 decimals
}

// Every scale from 0 to 4 must reject NaN and both infinities.
TEST(BCD, NaNInfinityAndOverflowRaiseTheConversionError) {
    for (double v : {kNaN, kInf, -kInf}) {
        for (int scale = 0; scale <= 4; ++scale) EXPECT_THROW(FloatToBCD(scale, v), rtl::EConvertError);
    }
    try {
        FloatToBCD(2, kNaN);
        FAIL();
    } catch (const rtl::EConvertError& e) {
        // The message quotes the value's text in upper case, such as NAN or -INF.
        EXPECT_STREQ(e.what(), "'NAN' is not a valid BCD value");
    }
    try {
        FloatToBCD(2, -kInf);
        FAIL();
    } catch (const rtl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'-INF' is not a valid BCD value");
    }
    // The digits times ten plus the scale must fit in a signed 64-bit integer. The table's 9.2e17
    // at scale 0 fits, but 1e19 at scale 0 and 1e15 at scale 4 (1e20 after scaling) do not.
    EXPECT_THROW(FloatToBCD(0, 1e19), rtl::EConvertError);
    EXPECT_THROW(FloatToBCD(4, 1e15), rtl::EConvertError);
    EXPECT_THROW(FloatToBCD(2, -1e300), rtl::EConvertError);
    EXPECT_THROW(CurrToBCD(4, Currency::FromRaw(std::numeric_limits<std::int64_t>::max())), rtl::EConvertError);
    // Scales of 10 and -1 raise the conversion error as well.
    EXPECT_THROW(FloatToBCD(10, 1.0), rtl::EConvertError);
    EXPECT_THROW(FloatToBCD(-1, 1.0), rtl::EConvertError);
    // This is digits 900000000000000000 at scale 0, far more whole units than a currency holds in
    // ten-thousandths.
    EXPECT_THROW(BCDToCurr(9000000000000000000), rtl::EConvertError);
}

// The half-way behaviour of RoundFloat, pinned: halves go away from zero,
// decided on the double's exact value.
TEST(Rounding, RoundFloatTable) {
    // 4503599627370497.0 is 2^52 + 1, where doubles are spaced one apart, so rounding to scale 0
    // must leave it unchanged.
    struct {
        int scale;
        double value;
        double rounded;
    } const cases[] = {
        {0, 0.0, 0.0},
        {0, 2.5, 3.0},
        {0, -2.5, -3.0},
        {0, 0.5, 1.0},
        {0, -0.5, -1.0},
        {0, 1.5, 2.0},
        {0, -1.5, -2.0},
        {0, 3.5, 4.0},
        {0, 2.4999999999999996, 2.0},
        {0, 0.49999999999999994, 0.0},  // the largest double below 0.5
        {0, -0.49999999999999994, -0.0},
        {0, 4503599627370497.0, 4503599627370497.0},
        {1, 0.25, 0.3},
        {1, -0.25, -0.3},
        {1, 0.35, 0.3},  // held as 0.34999999...
        {1, 0.45, 0.5},  // held as 0.45000000...01
        {2, 0.125, 0.13},
        {2, -0.125, -0.13},
        {2, 0.375, 0.38},
        {2, 2.675, 2.67},
        {2, 1.005, 1.0},
        {2, 1.015, 1.01},
        {2, 12.345, 12.35},  // held as 12.3450000000000006...
        {2, 12.5, 12.5},
        {3, 0.0625, 0.063},
        {3, -0.0625, -0.063},
        {3, 1.0005, 1.0},
        {4, 0.00005, 0.0001},
        {4, 1.23455, 1.2346},  // held as 1.2345500000000000362...
        {4, 3.14165, 3.1416},  // held as 3.1416499999...
        {4, 0.03125, 0.0313},
        {4, -0.03125, -0.0313},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " value " << c.value);
        EXPECT_EQ(RoundFloat(c.scale, c.value), c.rounded);
    }
    // NaN and infinity pass through RoundFloat without an error, unlike in FloatToBCD.
    EXPECT_TRUE(std::isnan(RoundFloat(2, kNaN)));
    EXPECT_EQ(RoundFloat(2, kInf), kInf);
}

TEST(Rounding, RoundCurrTable) {
    struct {
        int scale;
        std::int64_t raw;
        std::int64_t rounded;
    } const cases[] = {
        {2, 12345, 12300}, {2, 12350, 12400}, {2, -12350, -12400}, {2, 12349, 12300},
        {0, 25000, 30000}, {0, -25000, -30000}, {0, 24999, 20000},  {3, 5, 10},
        {3, -5, -10},      {3, 4, 0},           {4, 12345, 12345},   {5, 12345, 12345},
        {-1, 15000, 20000},
    };
    // Raw values are ten-thousandths. At scale 2, 12345 (1.2345) rounds to 12300 and 12350 (1.235)
    // to 12400. Scales 4 and 5 leave the value alone, and scale -1 rounds as scale 0 would, 1.5 to
    // 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " raw " << c.raw);
        EXPECT_EQ(RoundCurr(c.scale, Currency::FromRaw(c.raw)).Raw(), c.rounded);
    }
    // The int64 maximum ends in 5807 ten-thousandths, so rounding to a whole unit goes up past the
    // largest raw value and raises EOverflow.
    EXPECT_THROW(RoundCurr(0, Currency::FromRaw(std::numeric_limits<std::int64_t>::max())), rtl::EOverflow);
}

TEST(Rounding, TruncationPowersAndMask) {
    // TruncFloat cuts toward zero and raises the conversion error for NaN and for values beyond
    // the signed 64-bit range, such as 1e19.
    EXPECT_EQ(TruncFloat(2.9), 2);
    EXPECT_EQ(TruncFloat(-2.9), -2);
    EXPECT_EQ(TruncFloat(-0.5), 0);
    EXPECT_EQ(TruncFloat(9.2e18), 9200000000000000000);
    EXPECT_THROW(TruncFloat(1e19), rtl::EConvertError);
    EXPECT_THROW(TruncFloat(kNaN), rtl::EConvertError);
    // 29999 ten-thousandths is 2.9999, truncated to 2.
    EXPECT_EQ(TruncCurr(Currency::FromRaw(29999)), 2);
    EXPECT_EQ(TruncCurr(Currency::FromRaw(-29999)), -2);

    // The first argument is the exponent: FloatPower(3, 2.0) is 2 cubed, 8, and an exponent of 0
    // gives 1 even for a zero base.
    EXPECT_EQ(FloatPower(0, 5.0), 1.0);
    EXPECT_EQ(FloatPower(0, 0.0), 1.0);
    EXPECT_EQ(FloatPower(1, 5.0), 5.0);
    EXPECT_EQ(FloatPower(3, 2.0), 8.0);
    EXPECT_EQ(FloatPower(5, 0.0), 0.0);
    EXPECT_EQ(FloatPower(2, 0.1), 0.1 * 0.1);
    // CurrPower works on ten-thousandths: 1.5 squared is 2.25, raw 22500, and an exponent of 0
    // gives 1, raw 10000.
    EXPECT_EQ(CurrPower(0, Currency::FromRaw(15000)).Raw(), 10000);
    EXPECT_EQ(CurrPower(2, Currency::FromRaw(15000)).Raw(), 22500);
    EXPECT_EQ(CurrPower(3, Currency()).Raw(), 0);

    // The mask is fourteen '#' before a required '0', then a point and one '0' per decimal when
    // the scale is above zero.
    EXPECT_EQ(DecimalFormatMask(0), "##############0");
    EXPECT_EQ(DecimalFormatMask(2), "##############0.00");
    EXPECT_EQ(DecimalFormatMask(4), "##############0.0000");
}

}  // namespace
}  // namespace vantrel
