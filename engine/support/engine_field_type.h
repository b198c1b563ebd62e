#pragma once
// The engine's logical field types and subtypes: one byte each in field
// descriptors, expression nodes and parameter descriptors.
#include <cstdint>

namespace vantrel {

using TEngineFieldType = std::uint8_t;

namespace FieldType {
inline constexpr TEngineFieldType None = 0;  // NULL constant, unbound parameter
inline constexpr TEngineFieldType String = 1;
inline constexpr TEngineFieldType Date = 2;
inline constexpr TEngineFieldType Blob = 3;
inline constexpr TEngineFieldType Boolean = 4;
inline constexpr TEngineFieldType SmallInt = 5;
inline constexpr TEngineFieldType Integer = 6;
inline constexpr TEngineFieldType Float = 7;
inline constexpr TEngineFieldType Bcd = 8;
inline constexpr TEngineFieldType Bytes = 9;
inline constexpr TEngineFieldType Time = 10;
inline constexpr TEngineFieldType Timestamp = 11;
inline constexpr TEngineFieldType Word = 12;
inline constexpr TEngineFieldType VarBytes = 15;
}  // namespace FieldType

namespace FieldSubType {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t Money = 21;
inline constexpr std::uint8_t Memo = 22;
inline constexpr std::uint8_t FormattedMemo = 24;
inline constexpr std::uint8_t Graphic = 26;
inline constexpr std::uint8_t TypedBinary = 28;
inline constexpr std::uint8_t AutoInc = 29;
inline constexpr std::uint8_t FixedChar = 31;
inline constexpr std::uint8_t WideString = 32;
}  // namespace FieldSubType

}  // namespace vantrel
