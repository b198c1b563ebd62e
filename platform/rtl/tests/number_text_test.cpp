#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

TEST(IntegerText, AcceptsSignedDecimalsWithinThirtyTwoBits) {
    const struct {
        const char* text;
        std::int32_t value;
    } good[] = {{"0", 0}, {"-5", -5}, {"+17", 17}, {"  42 ", 42}, {"007", 7},
                {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<std::int32_t>::min()}};
    for (const auto& c : good) {
        std::int32_t v = 0;
        EXPECT_TRUE(TryStrToInt(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    for (const char* bad : {"", " ", "-", "+", "12abc", "1 2", "2147483648", "-2147483649", "+-1", "--1", "1.0",
                            "0x10"}) {
        std::int32_t v = 99;
        EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
        EXPECT_EQ(v, 99) << bad;
    }
    try {
        StrToInt("12abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12abc' is not a valid integer value");
    }
}

TEST(FloatText, ReadsTheGivenDecimalSeparator) {
    const struct {
        const char* text;
        char separator;
        double value;
    } good[] = {{"1.5", '.', 1.5},     {"-12.25", '.', -12.25}, {"1,5", ',', 1.5},   {".5", '.', 0.5},
                {"5.", '.', 5.0},      {" 2E3 ", '.', 2000.0},  {"1.5e-2", '.', 0.015}, {"0.000", '.', 0.0},
                {"-0,125", ',', -0.125}, {"1e-400", '.', 0.0}};
    for (const auto& c : good) {
        double v = -1;
        EXPECT_TRUE(TryStrToFloat(c.text, v, c.separator)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    for (const auto& [text, sep] : std::initializer_list<std::pair<const char*, char>>{
             {"1,5", '.'}, {"1.5", ','}, {"", '.'}, {".", '.'}, {"E5", '.'}, {"1E", '.'}, {"1e+", '.'},
             {"12abc", '.'}, {"1e999", '.'}, {"1,000.5", '.'}, {"nan", '.'}}) {
        double v = 7;
        EXPECT_FALSE(TryStrToFloat(text, v, sep)) << text;
        EXPECT_EQ(v, 7) << text;
    }
    EXPECT_THROW(StrToFloat("abc", '.'), EConvertError);
}

TEST(FloatText, FormatsFifteenSignificantDigits) {
    const struct {
        double value;
        char separator;
        const char* text;
    } cases[] = {
        {0.0, '.', "0"},          {-5.0, '.', "-5"},
        {12.5, ',', "12,5"},      {0.1, '.', "0.1"},
        {1.0 / 3, '.', "0.333333333333333"},
        {0.0001, '.', "0.0001"},  {0.00001, '.', "1E-5"},
        {123456789012345.0, '.', "123456789012345"},
        {1e15, '.', "1E15"},      {1.5e20, '.', "1.5E20"},
        {-2.5e-7, ',', "-2,5E-7"}, {100.0, '.', "100"},
        {0.1 + 0.2, '.', "0.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value, c.separator), c.text) << c.text;
    // Every text it writes reads back to the value at 15 digits.
    for (double v : {1.0 / 7, -98765.4321, 6.02214076e23, 1.25e-10}) {
        const double back = StrToFloat(FloatToStr(v, '.'), '.');
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
    }
}

TEST(CurrencyText, ReadsExactlyToFourDecimals) {
    const struct {
        const char* text;
        char separator;
        std::int64_t raw;
    } good[] = {
        {"12.5", '.', 125000},
        {"-12,5", ',', -125000},
        {"0.0001", '.', 1},
        {"0.00005", '.', 1},  // halves away from zero
        {"-0.00005", '.', -1},
        {"0.00004999", '.', 0},
        {"1.23456", '.', 12346},
        {"1E2", '.', 1000000},
        {"922337203685477.5807", '.', std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477.5808", '.', std::numeric_limits<std::int64_t>::min()},
        {"1e-30", '.', 0},
    };
    for (const auto& c : good) {
        Currency v;
        EXPECT_TRUE(TryStrToCurr(c.text, v, c.separator)) << c.text;
        EXPECT_EQ(v.Raw(), c.raw) << c.text;
    }
    for (const char* bad : {"922337203685477.5808", "-922337203685477.58085", "1e20", "12abc", "", "1,5"}) {
        Currency v = Currency::FromRaw(77);
        EXPECT_FALSE(TryStrToCurr(bad, v, '.')) << bad;
        EXPECT_EQ(v.Raw(), 77) << bad;
    }
    EXPECT_THROW(StrToCurr("x", '.'), EConvertError);
}

TEST(CurrencyText, WritesTheDecimalsTheValueHas) {
    const struct {
        std::int64_t raw;
        char separator;
        const char* text;
    } cases[] = {
        {0, '.', "0"},          {125000, '.', "12.5"}, {-125000, ',', "-12,5"}, {1, '.', "0.0001"},
        {-30000, '.', "-3"},    {std::numeric_limits<std::int64_t>::min(), '.', "-922337203685477.5808"},
    };
    for (const auto& c : cases) EXPECT_EQ(CurrToStr(Currency::FromRaw(c.raw), c.separator), c.text) << c.text;
}

}  // namespace
}  // namespace rtl
