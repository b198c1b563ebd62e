/*
 * Tests the routines that turn stored field values into key bytes whose unsigned byte order
 * matches value order, and decode them back. Integer and float encodings are checked against exact
 * byte patterns, then against large random samples sorted by memcmp in both directions.
 * EncodeKeySegment and DecodeKeySegment are checked per field type, with the leading presence
 * byte, the inversion used by descending segments at language 0, upper-casing, and round trips
 * back to the stored form. Small buffers exercise the byte helpers, including the word-at-a-time
 * path of CommonPrefixLength and backward counting in CountTrailingZeros.
 */
#include "engine/support/text/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/support/text/value_forms.h"
#include "platform/rtl/exception.h"

namespace vantrel {
namespace {

// Fills an N-byte array from literal byte values and leaves the positions the list does not reach
// as zero.
template <std::size_t N>
std::array<std::uint8_t, N> Bytes(std::initializer_list<int> list) {
    std::array<std::uint8_t, N> a{};
    std::size_t i = 0;
    for (int b : list) a[i++] = static_cast<std::uint8_t>(b);
    return a;
}

TEST(KeyEncoding, Integers) {
    std::array<std::uint8_t, 4> k{};
    // Signed 32-bit keys flip the sign bit and are stored big-endian: -1 gives 7F FF FF FF, 0
    // gives 80 00 00 00 and INT32_MIN gives all zeros, so unsigned byte order follows signed
    // order.
    IntegerToKey(-1, k.data());
    EXPECT_EQ(k, Bytes<4>({0x7F, 0xFF, 0xFF, 0xFF}));
    IntegerToKey(0, k.data());
    EXPECT_EQ(k, Bytes<4>({0x80, 0x00, 0x00, 0x00}));
    IntegerToKey(1, k.data());
    EXPECT_EQ(k, Bytes<4>({0x80, 0x00, 0x00, 0x01}));
    IntegerToKey(std::numeric_limits<std::int32_t>::min(), k.data());
    EXPECT_EQ(k, Bytes<4>({0x00, 0x00, 0x00, 0x00}));
    IntegerToKey(0x12345678, k.data());
    EXPECT_EQ(k, Bytes<4>({0x92, 0x34, 0x56, 0x78}));

    std::array<std::uint8_t, 2> s{};
    SmallIntToKey(-1, s.data());
    EXPECT_EQ(s, Bytes<2>({0x7F, 0xFF}));
    SmallIntToKey(258, s.data());
    EXPECT_EQ(s, Bytes<2>({0x81, 0x02}));
    // WordToKey is unsigned and flips no bit, so 258 keys as 01 02, where SmallIntToKey gives 81
    // 02.
    WordToKey(258, s.data());
    EXPECT_EQ(s, Bytes<2>({0x01, 0x02}));
    WordToKey(65535, s.data());
    EXPECT_EQ(s, Bytes<2>({0xFF, 0xFF}));

    std::array<std::uint8_t, 8> l{};
    // LargeIntToKey takes the buffer first, unlike the other integer encoders. 12502 is 0x30D6,
    // stored after the sign byte 80.
    LargeIntToKey(l.data(), -2);
    EXPECT_EQ(l, Bytes<8>({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
    LargeIntToKey(l.data(), 12502);
    EXPECT_EQ(l, Bytes<8>({0x80, 0, 0, 0, 0, 0, 0x30, 0xD6}));
}

TEST(KeyEncoding, Floats) {
    std::array<std::uint8_t, 8> zero{}, negativeZero{}, one{}, minusOne{};
    FloatToKey(zero.data(), 0.0);
    FloatToKey(negativeZero.data(), -0.0);
    FloatToKey(one.data(), 1.0);
    FloatToKey(minusOne.data(), -1.0);
    // Non-negative doubles get the sign bit set, so 1.0 (3FF0…) keys as BF F0…. Negative doubles
    // have every bit inverted, so -1.0 (BFF0…) keys as 40 0F FF…. -0.0 is keyed as 0.0.
    EXPECT_EQ(zero, Bytes<8>({0x80, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(negativeZero, zero);
    EXPECT_EQ(one, Bytes<8>({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(minusOne, Bytes<8>({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_LT(CompareBytes(minusOne.data(), zero.data(), 8), 0);
    EXPECT_GT(CompareBytes(one.data(), zero.data(), 8), 0);
}

// Every float has a key, and keys order as CompareFloats, the order the
// expression comparisons use: NaN (any sign or payload) above +infinity.
TEST(KeyEncoding, EveryFloatKeysInTheSharedOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {-inf, -1e300, -1.0, -0.0, 0.0, 1e-300, 1.0, 1e300, inf, nan, -nan,
                             std::bit_cast<double>(0x7FF0000000000001ull)};
    // Equal ranks must compare equal: -0.0 with 0.0, and the three NaNs, including the one built
    // from raw bits, with each other.
    const int rank[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 8};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        for (std::size_t j = 0; j < std::size(values); ++j) {
            SCOPED_TRACE(testing::Message() << values[i] << " against " << values[j]);
            std::array<std::uint8_t, 9> a{};
            std::array<std::uint8_t, 9> b{};
            // Byte 0 of each 9-byte segment is left at 0 and the compare starts at byte 1, so only
            // the 8 value bytes are ordered.
            EncodeKeySegment(eftFloat, 8, &values[i], a.data(), false, false, 0, 0);
            EncodeKeySegment(eftFloat, 8, &values[j], b.data(), false, false, 0, 0);
            const int expected = rank[i] < rank[j] ? -1 : (rank[i] > rank[j] ? 1 : 0);
            EXPECT_EQ(CompareFloats(values[i], values[j]), expected);
            EXPECT_EQ(CompareBytes(a.data() + 1, b.data() + 1, 8), expected);
        }
    }
    // Any NaN keys as FF F8 00…, above +infinity's key FF F0 00…, which matches the rank table.
    std::array<std::uint8_t, 8> k{};
    FloatToKey(k.data(), -nan);
    EXPECT_EQ(k, Bytes<8>({0xFF, 0xF8, 0, 0, 0, 0, 0, 0}));
    std::array<std::uint8_t, 9> field{};
    std::array<std::uint8_t, 9> key{1};
    std::memcpy(key.data() + 1, k.data(), 8);
    // Decoding that key as a timestamp segment gives some NaN in the field's 8 value bytes; only
    // isnan is checked, not a payload.
    DecodeKeySegment(eftTimeStamp, 8, key.data(), field.data(), false, 0);
    double back = 0;
    std::memcpy(&back, field.data() + 1, 8);
    EXPECT_TRUE(std::isnan(back));
}

TEST(KeyEncoding, ByteHelpers) {
    EXPECT_EQ(CompareBytes("abc", "abd", 3), -1);
    // The fourth argument reverses the sign of the result.
    EXPECT_EQ(CompareBytes("abc", "abd", 3, true), 1);
    EXPECT_EQ(CompareBytes("abd", "abc", 3), 1);
    EXPECT_EQ(CompareBytes("abc", "abd", 2), 0);
    EXPECT_EQ(CompareBytes("\xFF", "\x01", 1), 1);  // unsigned
    // A null first pointer compares above real bytes.
    EXPECT_EQ(CompareBytes(nullptr, "abc", 3), 1);
    EXPECT_EQ(CompareBytes("abc", "abc", 0), 0);

    EXPECT_EQ(CommonPrefixLength("abcx", "abcy", 4), 3);
    EXPECT_EQ(CommonPrefixLength("abcx", "abcy", 2), 2);
    EXPECT_EQ(CommonPrefixLength("abc", "abc", 3), 3);
    // Long keys are compared a word at a time: the first byte that differs,
    // wherever it falls in a word, and never a byte past count.
    for (std::int32_t differ = 0; differ < 41; ++differ) {
        std::uint8_t a[41], b[41];
        for (std::int32_t i = 0; i < 41; ++i) a[i] = b[i] = static_cast<std::uint8_t>('A' + i % 7);
        b[differ] ^= 0x80;
        // With count equal to differ, the differing byte lies just past the range, so the answer
        // must be count: the routine may neither stop early nor look beyond count.
        for (const std::int32_t count : {differ, differ + 1, 41}) {
            EXPECT_EQ(CommonPrefixLength(a, b, count), std::min(differ, count)) << differ << " of " << count;
        }
    }

    const std::uint8_t buffer[] = {1, 0, 0, 0, 5, 0, 0};
    // CountTrailingZeros walks backwards from the pointer for at most count bytes. From buffer+6
    // it sees 0, 0, then 5, giving 2. From buffer+3 it sees three zeros before the 1. With count 2
    // it stops at 2.
    EXPECT_EQ(CountTrailingZeros(buffer + 6, 7), 2);
    EXPECT_EQ(CountTrailingZeros(buffer + 3, 7), 3);
    EXPECT_EQ(CountTrailingZeros(buffer + 3, 2), 2);
    EXPECT_EQ(CountTrailingZeros(buffer + 4, 5), 0);

    std::uint8_t inverted[] = {0x00, 0xFF, 0x5A};
    // Only the first count bytes are inverted, so the third byte keeps 0x5A.
    InvertKeyBytes(inverted, 2);
    EXPECT_EQ(inverted[0], 0xFF);
    EXPECT_EQ(inverted[1], 0x00);
    EXPECT_EQ(inverted[2], 0x5A);

    EXPECT_EQ(NegateValue(1), -1);
    EXPECT_EQ(NegateValue(-1), 1);
    EXPECT_EQ(NegateValue(0), 0);
}

// Encodes every value, sorts by key bytes (ascending, and descending through
// inverted keys) and checks that the values come out in value order and that
// equal keys mean equal values.
template <class T, std::size_t N, class Encode>
void ExpectKeysFollowValueOrder(const std::vector<T>& values, Encode encode) {
    // Each value travels with its key, so after sorting by key the value order can be read
    // straight off.
    struct Item {
        T value;
        std::array<std::uint8_t, N> key;
    };
    std::vector<Item> items;
    items.reserve(values.size());
    for (const T& v : values) {
        Item item{v, {}};
        encode(v, item.key.data());
        items.push_back(item);
    }
    for (bool descending : {false, true}) {
        std::vector<Item> sorted = items;
        if (descending)
            for (Item& item : sorted) InvertKeyBytes(item.key.data(), N);
        std::sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) {
            return std::memcmp(a.key.data(), b.key.data(), N) < 0;
        });
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const T& previous = sorted[i - 1].value;
            const T& current = sorted[i].value;
            // Sorting was by memcmp and the check uses CompareBytes. Equal neighbours must have
            // equal keys, and unequal ones must be strictly ordered by key in the direction under
            // test, so equal keys for different values fail the -1 check.
            const int keyOrder = CompareBytes(sorted[i - 1].key.data(), sorted[i].key.data(), N);
            if (previous == current) {
                ASSERT_EQ(keyOrder, 0) << previous;
            } else {
                ASSERT_EQ(keyOrder, -1) << previous << " " << current;
                if (descending) {
                    ASSERT_GT(previous, current);
                } else {
                    ASSERT_LT(previous, current);
                }
            }
        }
    }
}

template <class T>
std::vector<T> RandomIntegers(std::mt19937_64& random, std::size_t count) {
    // The extremes and small values near zero are always included. Signed types also get -1, -2
    // and min+1 to cover the sign boundary.
    std::vector<T> values = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(2)};
    if constexpr (std::is_signed_v<T>) values.insert(values.end(), {T(-1), T(-2), T(std::numeric_limits<T>::min() + 1)});
    std::uniform_int_distribution<T> all(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    // Small values repeat often, which exercises equal keys. Cast to the unsigned type, the
    // negative ones wrap to the top of the range.
    std::uniform_int_distribution<int> small(-300, 300);
    while (values.size() < count) {
        values.push_back(all(random));
        values.push_back(static_cast<T>(small(random)));
    }
    return values;
}

TEST(KeyEncoding, RandomIntegersCompareInValueOrder) {
    // A fixed seed makes any failing sample reproducible.
    std::mt19937_64 random(20261214);
    ExpectKeysFollowValueOrder<std::int32_t, 4>(RandomIntegers<std::int32_t>(random, 20000),
                                                [](std::int32_t v, std::uint8_t* k) { IntegerToKey(v, k); });
    ExpectKeysFollowValueOrder<std::int16_t, 2>(RandomIntegers<std::int16_t>(random, 20000),
                                                [](std::int16_t v, std::uint8_t* k) { SmallIntToKey(v, k); });
    ExpectKeysFollowValueOrder<std::uint16_t, 2>(RandomIntegers<std::uint16_t>(random, 20000),
                                                 [](std::uint16_t v, std::uint8_t* k) { WordToKey(v, k); });
    // The lambda swaps the arguments because LargeIntToKey takes the buffer first.
    ExpectKeysFollowValueOrder<std::int64_t, 8>(RandomIntegers<std::int64_t>(random, 20000),
                                                [](std::int64_t v, std::uint8_t* k) { LargeIntToKey(k, v); });
}

TEST(KeyEncoding, RandomFloatsCompareInValueOrder) {
    std::mt19937_64 random(4242);
    // The fixed values cover both zeros, halves, the smallest normal and subnormal magnitudes of
    // each sign, and the largest finite magnitudes.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  -0.5,
                                  std::numeric_limits<double>::min(),
                                  -std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  730120.0 * 86400000.0,
                                  693594.0 * 86400000.0 + 1};
    std::uniform_real_distribution<double> money(-1e6, 1e6);
    std::uniform_int_distribution<int> small(-50, 50);
    while (values.size() < 30000) {
        // Any finite bit pattern, ordinary amounts, and small integers that repeat.
        const double bits = std::bit_cast<double>(random());
        if (std::isfinite(bits)) values.push_back(bits);
        values.push_back(money(random));
        // Dividing by 4 gives quarter steps that repeat, adding many equal values to the sample.
        values.push_back(small(random) / 4.0);
    }
    ExpectKeysFollowValueOrder<double, 8>(values, [](double v, std::uint8_t* k) { FloatToKey(k, v); });
}

TEST(KeyEncoding, RandomBCDFormsCompareInValueOrder) {
    // BCD keys are the 64-bit stored forms; at one scale they follow the value.
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> amount(-1e9, 1e9);
    for (int scale = 0; scale <= 4; ++scale) {
        std::vector<TStoredBCD> forms;
        // Each scale is a separate batch of 5000 values, and the stored forms themselves are
        // compared, so the check is that key order matches the stored 64-bit order within one
        // scale.
        for (int i = 0; i < 5000; ++i) forms.push_back(FloatToBCD(scale, amount(random)));
        ExpectKeysFollowValueOrder<TStoredBCD, 8>(forms, [](TStoredBCD v, std::uint8_t* k) { LargeIntToKey(k, v); });
    }
}

TEST(EncodeKeySegment, NumbersAfterTheNullByte) {
    std::array<std::uint8_t, 9> key{};
    key[0] = 1;
    const std::int32_t date = 730120;
    // Byte 0 is the presence byte set by the caller. A date keys as a 32-bit integer: 730120 is
    // 0x000B2408, and flipping the sign bit gives 80 0B 24 08.
    EncodeKeySegment(eftDate, 4, &date, key.data(), false, false, 0, 0);
    EXPECT_EQ(key, Bytes<9>({1, 0x80, 0x0B, 0x24, 0x08}));

    const std::int16_t small = -2;
    key = {};
    key[0] = 1;
    EncodeKeySegment(eftSmallInt, 2, &small, key.data(), false, false, 0, 0);
    EXPECT_EQ(key, Bytes<9>({1, 0x7F, 0xFE}));

    const std::uint16_t boolean = 1;
    key = {};
    // With byte 0 left at 0 the value bytes are still written. A boolean is keyed like a word, so
    // 1 gives 00 01 with no flip.
    EncodeKeySegment(eftBoolean, 2, &boolean, key.data(), false, false, 0, 0);
    EXPECT_EQ(key, Bytes<9>({0, 0x00, 0x01}));

    const TStoredBCD bcd = 12502;
    key = {};
    key[0] = 1;
    EncodeKeySegment(eftBCD, 8, &bcd, key.data(), false, false, 0, 0);
    EXPECT_EQ(key, Bytes<9>({1, 0x80, 0, 0, 0, 0, 0, 0x30, 0xD6}));

    const double stamp = 730120.0 * 86400000.0;
    key = {};
    key[0] = 1;
    EncodeKeySegment(eftTimeStamp, 8, &stamp, key.data(), false, false, 0, 0);
    std::array<std::uint8_t, 8> expected{};
    FloatToKey(expected.data(), stamp);
    EXPECT_EQ(0, std::memcmp(key.data() + 1, expected.data(), 8));

    const std::uint8_t raw[3] = {0x09, 0x00, 0xFF};
    key = {};
    // Raw bytes are copied into the key unchanged.
    EncodeKeySegment(eftBytes, 3, raw, key.data(), false, false, 0, 0);
    EXPECT_EQ(key, Bytes<9>({0, 0x09, 0x00, 0xFF}));
}

TEST(EncodeKeySegment, DescendingSegmentsInvertOrderWithLanguageZero) {
    // A 16-bit integer: null byte and 2 value bytes inverted.
    const std::int16_t value = -2;
    std::array<std::uint8_t, 4> key{};
    key[0] = 1;
    // At language 0, descending inverts the presence byte too: 01 becomes FE, and the ascending 7F
    // FE becomes 80 01. Byte 3 lies past the segment and stays 0.
    EncodeKeySegment(eftSmallInt, 2, &value, key.data(), false, true, 0, 0);
    EXPECT_EQ(key, Bytes<4>({0xFE, 0x80, 0x01, 0x00}));

    // With a language set the bytes stay; the key comparison reverses instead.
    key = {};
    key[0] = 1;
    EncodeKeySegment(eftSmallInt, 2, &value, key.data(), false, true, 0x0407, 0);
    EXPECT_EQ(key, Bytes<4>({0x01, 0x7F, 0xFE, 0x00}));

    // Descending segments of several values sort in reverse value order.
    std::vector<std::int32_t> values = {-5, 7, 0, -1, 1000, 42, std::numeric_limits<std::int32_t>::min()};
    std::vector<std::array<std::uint8_t, 5>> keys;
    for (std::int32_t v : values) {
        std::array<std::uint8_t, 5> k{};
        k[0] = 1;
        EncodeKeySegment(eftInteger, 4, &v, k.data(), false, true, 0, 0);
        keys.push_back(k);
    }
    // The 5 compared bytes include the inverted presence byte, and every pair must compare
    // opposite to its values.
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = 0; j < values.size(); ++j) {
            const int byValue = values[i] < values[j] ? -1 : values[i] > values[j] ? 1 : 0;
            EXPECT_EQ(CompareBytes(keys[i].data(), keys[j].data(), 5), -byValue);
        }
}

TEST(EncodeKeySegment, Strings) {
    // Declared size 5: physical size 6, segment of 7 bytes.
    char value[6] = "abc";
    std::array<std::uint8_t, 8> key{};
    key.fill(0xEE);
    key[0] = 1;
    // The segment is the presence byte plus the 6 physical bytes, 'abc' then zeros. Byte 7 keeps
    // 0xEE, so nothing past the segment is written.
    EncodeKeySegment(eftString, 6, value, key.data(), false, false, 0, 0);
    EXPECT_EQ(key, Bytes<8>({1, 'a', 'b', 'c', 0, 0, 0, 0xEE}));

    // Upper-casing happens in the key only; the source buffer still holds "abc".
    EncodeKeySegment(eftString, 6, value, key.data(), true, false, 0, 0);
    EXPECT_EQ(key, Bytes<8>({1, 'A', 'B', 'C', 0, 0, 0, 0xEE}));
    EXPECT_STREQ(value, "abc");

    // Descending with language 0: the null byte and the 5 declared characters.
    EncodeKeySegment(eftString, 6, value, key.data(), false, true, 0, 0);
    // Each declared byte is inverted, so 'a' (61) becomes 9E and the zero padding becomes FF,
    // while the sixth physical byte stays 00 and byte 0 goes from 01 to FE.
    EXPECT_EQ(key, Bytes<8>({0xFE, 0x9E, 0x9D, 0x9C, 0xFF, 0xFF, 0x00, 0xEE}));

    // Shorter strings sort first; descending reverses.
    auto segment = [](const char* text, bool descending) {
        // The zero padding of shorter strings sits where longer strings have letters, which is why
        // "ab" keys before "abc".
        char stored[6] = {};
        std::strncpy(stored, text, 5);
        std::array<std::uint8_t, 7> k{};
        k[0] = 1;
        EncodeKeySegment(eftString, 6, stored, k.data(), false, descending, 0, 0);
        return k;
    };
    EXPECT_LT(CompareBytes(segment("ab", false).data(), segment("abc", false).data(), 7), 0);
    EXPECT_LT(CompareBytes(segment("abc", false).data(), segment("abd", false).data(), 7), 0);
    EXPECT_GT(CompareBytes(segment("ab", true).data(), segment("abc", true).data(), 7), 0);
    EXPECT_GT(CompareBytes(segment("abc", true).data(), segment("abd", true).data(), 7), 0);

    // Case-insensitive keys of language 0 use the fixed Windows-1252 table.
    char accented[6] = "\xE9t\xE9";  // "été"
    std::array<std::uint8_t, 7> k{};
    // Folding maps é (E9) to C9 and t to T. The presence byte was never set here, so byte 0 stays
    // 0.
    EncodeKeySegment(eftString, 6, accented, k.data(), true, false, 0, 0);
    EXPECT_EQ(k, (Bytes<7>({0, 0xC9, 'T', 0xC9, 0, 0, 0})));
}

// A segment decoded gives back the stored form it was encoded from, with
// the presence byte, ascending and descending, at language 0 and with a
// language set (where a descending segment is not inverted).
TEST(DecodeKeySegment, GivesBackTheStoredForm) {
    struct TCase {
        TEngineFieldType Type;
        std::int32_t Size;
        std::vector<std::uint8_t> Stored;
    };
    // The stored bytes are the value's in-memory representation, the same form the encoder reads
    // from a field.
    auto bytesOf = [](const auto& value) {
        std::vector<std::uint8_t> v(sizeof value);
        std::memcpy(v.data(), &value, sizeof value);
        return v;
    };
    const std::vector<TCase> cases = {
        {eftInteger, 4, bytesOf(std::int32_t{-7})},
        {eftInteger, 4, bytesOf(std::numeric_limits<std::int32_t>::min())},
        {eftDate, 4, bytesOf(std::int32_t{730120})},
        {eftTime, 4, bytesOf(std::int32_t{86399999})},
        {eftSmallInt, 2, bytesOf(std::int16_t{-2})},
        {eftWord, 2, bytesOf(std::uint16_t{65535})},
        {eftBoolean, 2, bytesOf(std::uint16_t{1})},
        {eftBCD, 8, bytesOf(TStoredBCD{-12502})},
        {eftFloat, 8, bytesOf(-2.5)},
        {eftTimeStamp, 8, bytesOf(730120.0 * 86400000.0)},
        {eftBytes, 3, {0x09, 0x00, 0xFF}},
        {eftString, 6, {'a', 'b', 'c', 0, 0, 0}},
        {eftString, 6, {'z', 'z', 'z', 'z', 'z', 0}},
        {eftString, 6, {0, 0, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        for (const bool present : {true, false}) {
            for (const bool descending : {false, true}) {
                for (const TLanguageID language : {TLanguageID{0}, TLanguageID{1033}}) {
                    SCOPED_TRACE(std::to_string(c.Type) + (present ? " present" : " null") +
                                 (descending ? " descending" : "") + " language " + std::to_string(language));
                    std::vector<std::uint8_t> stored = c.Stored;
                    // A null field is checked with presence byte 0 and a zeroed stored value,
                    // which must also come back unchanged.
                    if (!present) std::fill(stored.begin(), stored.end(), 0);
                    std::vector<std::uint8_t> key(static_cast<std::size_t>(c.Size) + 1, 0);
                    key[0] = present ? 1 : 0;
                    // Case folding stays off because decoding has no case flag, and an upper-cased
                    // key could not give the original letters back.
                    EncodeKeySegment(c.Type, c.Size, stored.data(), key.data(), false, descending, language, 0);
                    // Prefilling with 0xAA makes any field byte the decoder fails to write show up
                    // in the compare.
                    std::vector<std::uint8_t> field(static_cast<std::size_t>(c.Size) + 1, 0xAA);
                    DecodeKeySegment(c.Type, c.Size, key.data(), field.data(), descending, language);
                    EXPECT_EQ(field[0], present ? 1 : 0);
                    EXPECT_EQ(std::vector<std::uint8_t>(field.begin() + 1, field.end()), stored);
                }
            }
        }
    }
    EXPECT_TRUE(KeySegmentGivesValue(eftString));
    EXPECT_TRUE(KeySegmentGivesValue(eftBCD));
    // -0 keys as 0, so a float key does not give its value back exactly.
    EXPECT_FALSE(KeySegmentGivesValue(eftFloat));
    EXPECT_FALSE(KeySegmentGivesValue(eftTimeStamp));
    EXPECT_FALSE(KeySegmentGivesValue(eftBlob));
}

}  // namespace
}  // namespace vantrel
