#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/date_time.h"

namespace rtl {
namespace {

std::string Outcome(const std::function<std::string()>& convert) {
    try {
        return convert();
    } catch (const EVariantError& e) {
        return "error: " + e.Message();
    }
}

TEST(Variant, Conversions) {
    const Variant date = Variant::FromDateTime(EncodeDate(2003, 7, 14) + EncodeTime(18, 30, 0, 0));
    struct {
        const char* what;
        std::function<std::string()> convert;
        std::string expected;
    } const cases[] = {
        {"int to string", [] { return Variant(std::int32_t{-42}).AsString(); }, "-42"},
        {"double to string", [] { return Variant(2.5).AsString(); }, "2.5"},
        {"currency to string", [] { return Variant(Currency::FromRaw(123450)).AsString(); }, "12.345"},
        {"bool to string", [] { return Variant(true).AsString(); }, "True"},
        {"date to string", [&] { return date.AsString(); }, "7/14/2003 6:30:00 PM"},
        {"text to integer", [] { return std::to_string(Variant(" 17 ").AsInteger()); }, "17"},
        {"float text to integer rounds halves to even", [] { return std::to_string(Variant("2.5").AsInteger()); }, "2"},
        {"double to integer rounds", [] { return std::to_string(Variant(-3.5).AsInteger()); }, "-4"},
        {"currency to integer rounds halves to even",
         [] { return std::to_string(Variant(Currency::FromRaw(35000)).AsInteger()); }, "4"},
        {"bool to integer", [] { return std::to_string(Variant(true).AsInteger()); }, "1"},
        {"text to int64 beyond doubles",
         [] { return std::to_string(Variant("9007199254740993").AsInt64()); }, "9007199254740993"},
        {"text to boolean", [] { return std::to_string(Variant("false").AsBoolean()); }, "0"},
        {"number text to boolean", [] { return std::to_string(Variant("0.5").AsBoolean()); }, "1"},
        {"integer to boolean", [] { return std::to_string(Variant(std::int16_t{0}).AsBoolean()); }, "0"},
        {"text to currency exactly", [] { return std::to_string(Variant("0.12345").AsCurrency().Raw()); }, "1235"},
        {"double to currency", [] { return std::to_string(Variant(1.5).AsCurrency().Raw()); }, "15000"},
        {"text to date", [] { return std::to_string(Variant("7/14/2003").AsDateTime()); },
         std::to_string(EncodeDate(2003, 7, 14))},
        {"text to bytes", [] { return std::to_string(Variant("ab").AsBytes().size()); }, "2"},
        {"VarToStr of null", [] { return VarToStr(Variant::Null()) + "|" + VarToStr(Variant()); }, "|"},
        // Refused.
        {"null to integer", [] { return std::to_string(Variant::Null().AsInteger()); },
         "error: Could not convert variant of type (Null) into type (Integer)"},
        {"empty to string", [] { return Variant().AsString(); },
         "error: Could not convert variant of type (Empty) into type (String)"},
        {"word text to float", [] { return std::to_string(Variant("abc").AsDouble()); },
         "error: Could not convert variant of type (String) into type (Double)"},
        {"text to boolean", [] { return std::to_string(Variant("yes").AsBoolean()); },
         "error: Could not convert variant of type (String) into type (Boolean)"},
        {"bool to date", [] { return std::to_string(Variant(true).AsDateTime()); },
         "error: Could not convert variant of type (Boolean) into type (Date)"},
        {"integer to bytes", [] { return std::to_string(Variant(std::int32_t{1}).AsBytes().size()); },
         "error: Could not convert variant of type (Integer) into type (Bytes)"},
        {"big integer to smallint", [] { return std::to_string(Variant(std::int32_t{40000}).AsSmallint()); },
         "error: Overflow while converting variant of type (Integer) into type (Smallint)"},
        {"big double to integer", [] { return std::to_string(Variant(3e9).AsInteger()); },
         "error: Overflow while converting variant of type (Double) into type (Integer)"},
        {"huge double to currency", [] { return std::to_string(Variant(1e300).AsCurrency().Raw()); },
         "error: Overflow while converting variant of type (Double) into type (Currency)"},
        {"too long text to int64", [] { return std::to_string(Variant("99999999999999999999").AsInt64()); },
         "error: Overflow while converting variant of type (String) into type (Int64)"},
        {"array to string", [] { return VarArrayOf({1, 2}).AsString(); },
         "error: Could not convert variant of type (Array) into type (String)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Outcome(c.convert), c.expected) << c.what;
}

TEST(Variant, ArraysHoldKeyValues) {
    const Variant keys = VarArrayOf({"Spawn", std::int32_t{12}, Variant::Null()});
    ASSERT_TRUE(keys.IsArray());
    EXPECT_EQ(keys.ArrayCount(), 3);
    EXPECT_EQ(keys[0].AsString(), "Spawn");
    EXPECT_EQ(keys[1].AsInteger(), 12);
    EXPECT_TRUE(keys[2].IsNull());
    EXPECT_EQ(Outcome([&] { return keys[3].AsString(); }), "error: Variant array index out of bounds");
    EXPECT_EQ(Outcome([] { return Variant(1.0)[0].AsString(); }), "error: Variant is not an array");
}

TEST(Variant, EqualityNeedsTheSameKindAndValue) {
    EXPECT_EQ(Variant("a"), Variant(std::string("a")));
    EXPECT_FALSE(Variant(std::int32_t{1}) == Variant(std::int16_t{1}));
    EXPECT_FALSE(Variant(1.0) == Variant::FromDateTime(1.0));
    EXPECT_FALSE(Variant() == Variant::Null());
    EXPECT_EQ(VarArrayOf({1, "x"}), VarArrayOf({1, "x"}));
    EXPECT_FALSE(VarArrayOf({1, "x"}) == VarArrayOf({1, "y"}));
}

}  // namespace
}  // namespace rtl
