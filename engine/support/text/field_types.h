#pragma once
// The engine's logical field types and subtypes: one byte each in every field
// descriptor, expression node and parameter descriptor.
#include <cstdint>

namespace vantrel {

enum TEngineFieldType : std::uint8_t {
    eftNone = 0,
    eftString = 1,
    eftDate = 2,
    eftBlob = 3,
    eftBoolean = 4,
    eftSmallInt = 5,   // signed 16-bit
    eftInteger = 6,    // signed 32-bit
    eftFloat = 7,      // 8-byte IEEE double
    eftBCD = 8,
    eftBytes = 9,
    eftTime = 10,
    eftTimeStamp = 11,
    eftWord = 12,      // unsigned 16-bit
    eftCardinal = 13,  // unsigned 32-bit; only in the size rule of descriptors
    eftExtended = 14,  // 10-byte float; only in the size rule of descriptors
    eftVarBytes = 15,
};

enum TEngineFieldSubType : std::uint8_t {
    efsNone = 0,
    efsMoney = 21,
    efsMemo = 22,
    efsFormattedMemo = 24,
    efsGraphic = 26,
    efsTypedBinary = 28,
    efsAutoIncrement = 29,
    efsFixedChar = 31,
    efsWideString = 32,
};

}  // namespace vantrel
