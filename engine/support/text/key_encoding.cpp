/*
 * Turns field values into index-key segments whose bytes, compared as unsigned bytes by memcmp,
 * sort in the values' own order, and turns segments back into field values. A segment is one
 * leading byte followed by the value: big-endian, with the sign bit flipped or the bits inverted,
 * padded to the field's physical size. Only when the language id is 0 are descending segments
 * complemented. CompareBytes, CommonPrefixLength and CountTrailingZeros then work on these encoded
 * bytes.
 */
#include "engine/support/text/key_encoding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/support/text/collation.h"

namespace vantrel {
namespace {

// A segment is at most a whole key (528 bytes).
constexpr std::int32_t kMaxDecodedSegment = 530;

// Writes from the last byte backward, so the most significant byte lands at dest[0]; for example,
// uint16 0x1234 becomes 12 34.
template <class Unsigned>
void PutBigEndian(Unsigned value, std::uint8_t* dest) {
    for (int i = static_cast<int>(sizeof(Unsigned)) - 1; i >= 0; --i) {
        dest[i] = static_cast<std::uint8_t>(value);
        value = static_cast<Unsigned>(value >> 8);
    }
}

template <class Unsigned>
Unsigned GetBigEndian(const std::uint8_t* source) {
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) value = static_cast<Unsigned>((value << 8) | source[i]);
    return value;
}

// memcpy instead of a typed pointer, because values sit one byte past a leading byte and need not
// be aligned for their type.
template <class Stored>
void Store(std::uint8_t* dest, Stored value) {
    std::memcpy(dest, &value, sizeof value);
}

template <class Stored>
Stored Load(const void* value) {
    Stored v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

}  // namespace

// Flipping the sign bit maps signed order onto unsigned order: -1 becomes 7F FF FF FF, 0 becomes
// 80 00 00 00 and 1 becomes 80 00 00 01.
void IntegerToKey(std::int32_t value, std::uint8_t* dest) {
    PutBigEndian(static_cast<std::uint32_t>(value) ^ 0x80000000u, dest);
}

void SmallIntToKey(std::int16_t value, std::uint8_t* dest) {
    PutBigEndian(static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u), dest);
}

// BCD values are keyed through their first eight bytes, read as a signed 64-bit integer, with the
// same sign flip.
void LargeIntToKey(std::uint8_t* dest, std::int64_t value) {
    PutBigEndian(static_cast<std::uint64_t>(value) ^ 0x8000000000000000ull, dest);
}

void WordToKey(std::uint16_t value, std::uint8_t* dest) { PutBigEndian(value, dest); }

void FloatToKey(std::uint8_t* dest, double value) {
    // A stray bit pattern or another writer can leave a NaN in a record: it
    // keys as the one quiet NaN, whatever its sign and payload.
    if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
    if (value == 0) value = 0;  // -0 keys as 0
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Non-negatives get the top bit set and negatives are fully inverted, so a larger magnitude
    // sorts lower. 1.0 (3FF0…) keys as BFF0…, and -1.0 (BFF0…) keys as 400F FF…. A NaN, with its
    // top bit set and an all-ones exponent, keys above +infinity.
    PutBigEndian(value >= 0 || std::isnan(value) ? bits | 0x8000000000000000ull : ~bits, dest);
}

// NaNs compare equal to each other and greater than every number, matching where FloatToKey places
// them.
int CompareFloats(double a, double b) {
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

void InvertKeyBytes(std::uint8_t* buffer, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
}

// Negates through unsigned arithmetic, so INT32_MIN wraps to itself instead of overflowing.
std::int32_t NegateValue(std::int32_t value) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

// A null p1 gives 1 without p2 being looked at; descending only swaps the sign of a nonzero
// result.
int CompareBytes(const void* p1, const void* p2, std::int32_t count, bool descending) {
    if (!p1) return 1;
    if (count <= 0) return 0;
    // memcmp orders as unsigned bytes, as the keys are built to compare.
    const int c = std::memcmp(p1, p2, static_cast<std::size_t>(count));
    if (c == 0) return 0;
    const int result = c > 0 ? 1 : -1;
    return descending ? -result : result;
}

std::int32_t CommonPrefixLength(const void* a, const void* b, std::int32_t count) {
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    std::int32_t n = 0;
    // Eight bytes at a time: keys of one index often share dozens.
    for (; n + 8 <= count; n += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x + n, 8);
        std::memcpy(&v, y + n, 8);
        if (u == v) continue;
        const std::uint64_t differ = u ^ v;
        // On little-endian the first byte in memory is the least significant, so trailing zero
        // bits divided by 8 index the first differing byte; for example, differ 0x0000000000FF0000
        // gives 16 / 8 = 2.
        if constexpr (std::endian::native == std::endian::little) return n + std::countr_zero(differ) / 8;
        return n + std::countl_zero(differ) / 8;
    }
    while (n < count && x[n] == y[n]) ++n;
    return n;
}

// p is the last byte and the scan moves backward, so count bytes must end at p.
std::int32_t CountTrailingZeros(const std::uint8_t* p, std::int32_t count) {
    std::int32_t n = 0;
    while (n < count && *(p - n) == 0) ++n;
    return n;
}

void EncodeKeySegment(TEngineFieldType fieldType, std::int32_t physicalSize, const void* value, std::uint8_t* key,
                      bool caseInsensitive, bool descending, TLanguageID languageId, TSortID sortId) {
    // key[0], the leading byte, is left for the caller to set.
    std::uint8_t* dest = key + 1;
    // Covers the leading byte plus the physicalSize value bytes.
    std::int32_t invertCount = physicalSize + 1;
    switch (fieldType) {
        case eftString: {
            const auto* text = static_cast<const char*>(value);
            const auto length = static_cast<std::int32_t>(strnlen(text, static_cast<std::size_t>(physicalSize)));
            if (caseInsensitive) {
                LangUpperCase(languageId, sortId, text, reinterpret_cast<char*>(dest), length);
            } else {
                std::memcpy(dest, text, static_cast<std::size_t>(length));
            }
            // Zero padding makes a shorter text sort before a longer one sharing its prefix.
            std::memset(dest + length, 0, static_cast<std::size_t>(physicalSize - length));
            invertCount = physicalSize;
            break;
        }
        case eftDate:
        case eftInteger:
        case eftTime:
            IntegerToKey(Load<std::int32_t>(value), dest);
            break;
        case eftBoolean:
        case eftWord:
            WordToKey(Load<std::uint16_t>(value), dest);
            break;
        case eftSmallInt:
            SmallIntToKey(Load<std::int16_t>(value), dest);
            break;
        case eftFloat:
        case eftTimeStamp:
            FloatToKey(dest, Load<double>(value));
            break;
        case eftBCD:
            LargeIntToKey(dest, Load<std::int64_t>(value));
            break;
        default:
            std::memcpy(dest, value, static_cast<std::size_t>(physicalSize));
            break;
    }
    // With a non-zero language id the bytes stay uninverted even for a descending segment.
    if (descending && languageId == 0) InvertKeyBytes(key, invertCount);
}

// Float and timestamp keys fold -0 and every NaN together, so decoding them need not give back the
// stored bits.
bool KeySegmentGivesValue(TEngineFieldType fieldType) {
    switch (fieldType) {
        case eftFloat:
        case eftTimeStamp:
        case eftBlob:
        case eftNone:
            return false;
        default:
            return true;
    }
}

void DecodeKeySegment(TEngineFieldType fieldType, std::int32_t physicalSize, const std::uint8_t* key,
                      std::uint8_t* field, bool descending, TLanguageID languageId) {
    // Up to the null byte and 8 value bytes, or a string's declared size.
    std::uint8_t plain[kMaxDecodedSegment];
    // The leading byte plus physicalSize value bytes, capped by the local buffer.
    const auto size = static_cast<std::size_t>(std::min<std::int32_t>(physicalSize + 1, kMaxDecodedSegment));
    std::memcpy(plain, key, size);
    if (descending && languageId == 0)
        InvertKeyBytes(plain, fieldType == eftString ? std::min<std::int32_t>(physicalSize, kMaxDecodedSegment)
                                                     : static_cast<std::int32_t>(size));
    std::uint8_t* value = field + 1;
    std::memset(value, 0, static_cast<std::size_t>(physicalSize));
    field[0] = plain[0];
    // A zero leading byte leaves the value zero-filled.
    if (plain[0] == 0) return;
    const std::uint8_t* bytes = plain + 1;
    switch (fieldType) {
        case eftString:
            // A case-insensitive segment decodes to its upper-cased text.
            std::memcpy(value, bytes, strnlen(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(physicalSize)));
            break;
        case eftDate:
        case eftInteger:
        case eftTime:
            Store(value, static_cast<std::int32_t>(GetBigEndian<std::uint32_t>(bytes) ^ 0x80000000u));
            break;
        case eftBoolean:
        case eftWord:
            Store(value, GetBigEndian<std::uint16_t>(bytes));
            break;
        case eftSmallInt:
            Store(value, static_cast<std::int16_t>(GetBigEndian<std::uint16_t>(bytes) ^ 0x8000u));
            break;
        case eftFloat:
        case eftTimeStamp: {
            const std::uint64_t bits = GetBigEndian<std::uint64_t>(bytes);
            // Undoes FloatToKey: a set top bit marks a former non-negative (clear it); otherwise
            // every bit was inverted.
            const std::uint64_t stored = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
            Store(value, std::bit_cast<double>(stored));
            break;
        }
        case eftBCD:
            Store(value, static_cast<std::int64_t>(GetBigEndian<std::uint64_t>(bytes) ^ 0x8000000000000000ull));
            break;
        default:
            std::memcpy(value, bytes, static_cast<std::size_t>(physicalSize));
            break;
    }
}

}  // namespace vantrel
