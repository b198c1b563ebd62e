#pragma once
// What every operator does with already evaluated operands: comparisons with
// the NULL rules and the order of each type pair, logic, arithmetic on
// numbers, dates, times and timestamps, concatenation, the partial compares
// of string prefixes, and the number and date conversions that preparation
// applies to constants. Each writes the value (and IsNull) of a result node
// the caller owns; boolean results are 0 or 1.
#include <cstdint>

#include "engine/support/expression/exp_token.h"

namespace vantrel {

// Writes the source value converted to the target's type (and, for BCD, its
// scale) into `out`, which holds at least 8 bytes and may be sourceValue:
// date <-> timestamp, between the integers (low bits), float and BCD to
// integers (truncated), to float and to BCD. Any other pair copies the value
// (at most 8 bytes) unchanged.
void ConvertTokenValue(const TExpToken& source, const void* sourceValue, const TExpToken& target, void* out);

// IS NULL, IS NOT NULL, NOT, unary minus and plus.
void EvaluateUnary(std::uint8_t code, const TExpToken& operand, TExpToken& result);
// Comparisons, AND, OR and the four arithmetic operators. For a concatenation
// the caller has sized the result (left size + right size - 1).
void EvaluateBinary(std::uint8_t code, TExpToken& left, TExpToken& right, TExpToken& result,
                    std::uint16_t languageId, std::uint16_t sortId);
// = or <> of a string (or memo) with a string prefix: partialLength leading
// characters, or the whole strings when it is 0.
void EvaluatePartialCompare(std::uint8_t code, std::int32_t partialLength, bool caseInsensitive, TExpToken& left,
                            TExpToken& right, TExpToken& result, std::uint16_t languageId, std::uint16_t sortId);

// The truth of comparison `code` (3 to 8) between two evaluated values.
bool CompareTokens(std::uint8_t code, TExpToken& left, TExpToken& right, std::uint16_t languageId,
                   std::uint16_t sortId);

// Result writers shared by the evaluator.
void SetBooleanResult(TExpToken& result, bool value);
void SetNullResult(TExpToken& result);  // IsNull, buffer zero-filled

}  // namespace vantrel
