#pragma once
// Which operand types each operator, function and CAST accepts, and the type
// and subtype of the result. Pure functions: the checker uses them, and the
// SQL engine matches inserted and updated values against their columns with
// OperandTypesValid.
#include <cstdint>

#include "engine/support/text/field_types.h"

namespace vantrel {

bool IsIntegerType(TEngineFieldType type);   // 16-bit, 32-bit, 16-bit unsigned
bool IsNumberType(TEngineFieldType type);    // the integers, float, BCD
bool IsDateLikeType(TEngineFieldType type);  // date, time, timestamp
bool IsStringOrMemo(TEngineFieldType type, std::uint8_t subType);

// Comparisons (3 to 8), AND and OR (10, 11) and arithmetic (17 to 20).
bool OperandTypesValid(std::uint8_t code, TEngineFieldType leftType, std::uint8_t leftSubType,
                       TEngineFieldType rightType, std::uint8_t rightSubType);
TEngineFieldType BinaryResultType(std::uint8_t code, TEngineFieldType leftType, TEngineFieldType rightType);
std::uint8_t BinaryResultSubType(std::uint8_t code, TEngineFieldType leftType, std::uint8_t leftSubType,
                                 TEngineFieldType rightType, std::uint8_t rightSubType);

// IS [NOT] NULL as unary operators (1, 2), NOT (9), minus (15) and plus (16).
bool UnaryOperandValid(std::uint8_t code, TEngineFieldType type);
TEngineFieldType UnaryResultType(std::uint8_t code, TEngineFieldType type);
std::uint8_t UnaryResultSubType(std::uint8_t code, TEngineFieldType type, std::uint8_t subType);

bool CastAllowed(TEngineFieldType target, TEngineFieldType source);

}  // namespace vantrel
