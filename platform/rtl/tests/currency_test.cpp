/*
 * Checks the fixed-point Currency type, which holds a value as a 64-bit count of ten-thousandths.
 * Conversion from double rounds to four decimals with halves away from zero, and arithmetic keeps
 * that scale and that rounding. Results outside the 64-bit range raise EOverflow, and division by
 * zero raises EZeroDivide. Doubles with no such value (NaN, the infinities, or magnitudes too
 * large for the count, such as 1e16) raise EConvertError.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(Currency, FromDoubleRoundsToFourDecimalsHalvesAwayFromZero) {
    struct {
        double value;
        std::int64_t raw;
    } const cases[] = {
        {0.0, 0},           {-0.0, 0},          {1.0, 10000},      {-1.0, -10000},
        {12.5, 125000},     {0.0001, 1},        {0.00005, 1},      {-0.00005, -1},
        {0.00004, 0},       {1.23456, 12346},   {-1.23456, -12346}, {0.000125, 1},
        {922337203685477.0, 9223372036854770000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw);
    }
}

TEST(Currency, FromDoubleRejectsWhatHasNoCurrencyValue) {
    EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), EConvertError);
    EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::infinity()), EConvertError);
    EXPECT_THROW(Currency::FromDouble(-std::numeric_limits<double>::infinity()), EConvertError);
    // 1e16 times 10000 is 1e20, beyond the largest int64 of about 9.22e18.
    EXPECT_THROW(Currency::FromDouble(1e16), EConvertError);
    EXPECT_THROW(Currency::FromDouble(-1e16), EConvertError);
}

TEST(Currency, Arithmetic) {
    const Currency a = Currency::FromRaw(12345);  // 1.2345
    const Currency b = Currency::FromInt64(2);
    EXPECT_EQ((a + b).Raw(), 32345);
    EXPECT_EQ((a - b).Raw(), -7655);
    EXPECT_EQ((-a).Raw(), -12345);
    // The product of two raw values is scaled back once: 12345 * 20000 / 10000 = 24690.
    EXPECT_EQ((a * b).Raw(), 24690);
    EXPECT_EQ((a / b).Raw(), 6173);  // 0.61725 rounds away from zero
    EXPECT_EQ((-a / b).Raw(), -6173);
    EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Raw(), 1);  // 0.00005 -> 0.0001
    EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(4999)).Raw(), 0);
    EXPECT_EQ((Currency::FromInt64(1) / Currency::FromInt64(3)).Raw(), 3333);
    EXPECT_DOUBLE_EQ(a.ToDouble(), 1.2345);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(Currency::FromRaw(20000) == b);
    Currency sum;
    for (int i = 0; i < 10; ++i) sum += Currency::FromRaw(1000);
    EXPECT_EQ(sum, Currency::FromInt64(1));
}

TEST(Currency, OverflowAndZeroDivide) {
    const Currency max = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
    const Currency min = Currency::FromRaw(std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(max + Currency::FromRaw(1), EOverflow);
    EXPECT_THROW(min - Currency::FromRaw(1), EOverflow);
    EXPECT_THROW(-min, EOverflow);
    EXPECT_THROW(max * Currency::FromInt64(2), EOverflow);
    // FromInt64 multiplies by 10000, so any value above max/10000 overflows; max/1000 is ten times
    // that limit.
    EXPECT_THROW(Currency::FromInt64(std::numeric_limits<std::int64_t>::max() / 1000), EOverflow);
    EXPECT_THROW((void)(max / Currency()), EZeroDivide);
}

}  // namespace
}  // namespace rtl
