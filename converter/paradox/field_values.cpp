#include "converter/paradox/field_values.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "converter/paradox/paradox_format.h"

namespace paradox {

namespace {

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

bool IsBlank(const std::uint8_t* bytes, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

std::optional<std::int16_t> DecodeShort(const std::uint8_t* bytes) {
    if (IsBlank(bytes, 2)) return std::nullopt;
    const auto raw = static_cast<std::uint16_t>((bytes[0] ^ 0x80u) << 8 | bytes[1]);
    return static_cast<std::int16_t>(raw);
}

std::optional<std::int32_t> DecodeLong(const std::uint8_t* bytes) {
    if (IsBlank(bytes, 4)) return std::nullopt;
    const std::uint32_t raw = static_cast<std::uint32_t>(bytes[0] ^ 0x80u) << 24 |
                              static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[2]) << 8 |
                              bytes[3];
    return static_cast<std::int32_t>(raw);
}

std::optional<double> DecodeDouble(const std::uint8_t* bytes) {
    if (IsBlank(bytes, 8)) return std::nullopt;
    std::uint64_t raw = 0;
    for (int i = 0; i < 8; ++i) raw = raw << 8 | bytes[i];
    if ((raw & 0x8000000000000000ull) != 0) raw &= ~0x8000000000000000ull;
    else raw = ~raw;
    return std::bit_cast<double>(raw);
}

std::optional<bool> DecodeLogical(std::uint8_t byte) {
    if (byte == 0) return std::nullopt;
    return (byte & 0x7F) != 0;
}

std::optional<double> DecodeBcd(const std::uint8_t* bytes, int decimals, bool& valid) {
    valid = true;
    if (IsBlank(bytes, kBcdWidth)) return std::nullopt;
    const bool negative = (bytes[0] & 0x80) == 0;
    // All digits as one whole number, then the point: exact for the 15
    // digits a double holds.
    double digits = 0;
    constexpr int kDigits = 2 * (kBcdWidth - 1);
    for (int i = 0; i < kDigits; ++i) {
        const std::uint8_t pair = bytes[1 + i / 2];
        int digit = (i % 2 == 0) ? pair >> 4 : pair & 0x0F;
        if (negative) digit = 15 - digit;
        if (digit > 9) {
            valid = false;
            return std::nullopt;
        }
        digits = digits * 10 + digit;
    }
    const double value = digits / std::pow(10.0, decimals);
    return negative ? -value : value;
}

std::string_view AlphaBytes(const std::uint8_t* bytes, std::size_t width) {
    const void* end = std::memchr(bytes, 0, width);
    const std::size_t length = end == nullptr ? width : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes);
    return {reinterpret_cast<const char*>(bytes), length};
}

TMemoPointer DecodeMemoPointer(const std::uint8_t* field, std::size_t width) {
    const std::uint8_t* at = field + width - kMemoPointerSize;
    TMemoPointer pointer;
    pointer.Offset = LittleEndian32(at);
    pointer.Length = LittleEndian32(at + 4);
    pointer.Modified = static_cast<std::uint16_t>(at[8] | at[9] << 8);
    return pointer;
}

}  // namespace paradox
