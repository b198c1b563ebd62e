#pragma once
// The stored forms of the values in a Paradox record. Numbers are kept
// big-endian with the sign bit turned, so that records sort bytewise:
// integers have their top bit flipped; a non-negative float has its sign bit
// set and a negative one is complemented whole. A value of all zero bytes is
// null (blank) for every type; zero itself is stored with the top bit set.
// Each decoder takes exactly the field's bytes and returns nothing for null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace paradox {

bool IsBlank(const std::uint8_t* bytes, std::size_t width);

std::optional<std::int16_t> DecodeShort(const std::uint8_t* bytes);
// Long, autoincrement, date (day number, 1 January 0001 = 1) and time
// (milliseconds of the day) share this form.
std::optional<std::int32_t> DecodeLong(const std::uint8_t* bytes);
// Number, money and timestamp (total milliseconds, days counted as for a
// date) share this form.
std::optional<double> DecodeDouble(const std::uint8_t* bytes);
// 0x80 false, 0x81 true.
std::optional<bool> DecodeLogical(std::uint8_t byte);
// 17 bytes: the first holds the sign (top bit set: not negative); then 32
// decimal digits, one per nibble, the last `decimals` of them after the
// point. A negative value has every digit complemented (15 - digit).
// Returns nothing for null; raises nothing, a nibble above 9 makes the
// result nothing as well (`valid` false).
std::optional<double> DecodeBcd(const std::uint8_t* bytes, int decimals, bool& valid);
// Alpha: the text up to the first zero byte, in the table's code page.
std::string_view AlphaBytes(const std::uint8_t* bytes, std::size_t width);

// The pointer at the end of a memo-kind field of `width` bytes.
struct TMemoPointer {
    std::uint32_t Offset = 0;  // block offset in the memo file | slot
    std::uint32_t Length = 0;  // bytes of the whole value
    std::uint16_t Modified = 0;
};
TMemoPointer DecodeMemoPointer(const std::uint8_t* field, std::size_t width);

}  // namespace paradox
