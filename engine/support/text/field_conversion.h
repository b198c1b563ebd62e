#pragma once
// Conversion of one field value between engine field types, in place in a
// caller's buffer: restructuring a table, SQL casts and comparisons of mixed
// types, and constants becoming stored values all go through it. Texts are
// read and written under the process's current format settings.
#include <cstddef>

#include "engine/support/text/field_types.h"

namespace vantrel {

// The conversion buffer: a value in its stored form, at most 250 bytes of
// text plus its terminator.
inline constexpr std::size_t kConversionBufferSize = 251;

// Replaces the value of type `fromType` (physical size `fromSize`) in
// `buffer`, which holds kConversionBufferSize bytes, with the value as type
// `toType` (physical size `toSize`, `toScale` decimals for BCD) and
// zero-fills the rest of the buffer. Gives false when the pair has no
// conversion or the value does not convert; the buffer then holds the
// target's zero form (for a date, time or timestamp read from a text that
// does not parse, 30 December 1899 at midnight). Copies of raw bytes take
// min(fromSize, toSize) bytes; a string cut that way keeps no terminator of
// its own within toSize, so callers storing it cut it at toSize - 1.
bool ConvertFieldValue(TEngineFieldType fromType, int fromSize, TEngineFieldType toType, int toSize, int toScale,
                       void* buffer);

}  // namespace vantrel
