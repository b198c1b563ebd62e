#pragma once
// Byte-comparable index keys: each encoder writes a value big-endian so that
// comparing keys as unsigned bytes follows the value order. A key segment is
// one null-flag byte (written by the caller) followed by the encoded value;
// an index key is the concatenation of its segments.
//
// The encoders work byte by byte without allocation, and every value has a
// key: a float's key orders as CompareFloats does.
#include <cstdint>

#include "engine/support/text/field_types.h"
#include "engine/support/text/language_ids.h"

namespace vantrel {

// 4 bytes, big-endian, top bit inverted: -1, 0, 1 give 7FFFFFFF, 80000000, 80000001.
void IntegerToKey(std::int32_t value, std::uint8_t* dest);
// 2 bytes, big-endian, top bit inverted.
void SmallIntToKey(std::int16_t value, std::uint8_t* dest);
// 8 bytes, big-endian, top bit inverted.
void LargeIntToKey(std::uint8_t* dest, std::int64_t value);
// 2 bytes, big-endian: 258 gives 01 02.
void WordToKey(std::uint16_t value, std::uint8_t* dest);
// 8 bytes: a value >= 0 (-0 included) big-endian with the top bit set, a
// negative value big-endian with every bit inverted; every NaN gives the one
// key FF F8 00 00 00 00 00 00, above +infinity's.
void FloatToKey(std::uint8_t* dest, double value);
// The order of float values that keys and expression comparisons share, so
// that a condition answered from an index finds what testing each record
// finds: -infinity, the negative values, 0 (-0 equal to it), the positive
// values, +infinity, then NaN, every NaN equal to every other. -1, 0 or 1.
int CompareFloats(double a, double b);
// Inverts every bit of `count` bytes (descending segments).
void InvertKeyBytes(std::uint8_t* buffer, std::int32_t count);

// The negated value (reverses a comparison result).
std::int32_t NegateValue(std::int32_t value);
// Up to `count` bytes as unsigned: 1 when p1's first differing byte is
// greater, -1 when smaller, both reversed when descending; 0 when equal; a
// null p1 gives 1.
int CompareBytes(const void* p1, const void* p2, std::int32_t count, bool descending = false);
// Number of equal leading bytes, at most `count`.
std::int32_t CommonPrefixLength(const void* a, const void* b, std::int32_t count);
// Number of zero bytes found scanning backwards from p (p, p - 1, ...), at
// most `count`.
std::int32_t CountTrailingZeros(const std::uint8_t* p, std::int32_t count);

// Writes one field's value, taken from its stored form at `value`, into the
// key segment whose null byte is at `key`; the value occupies the next
// `physicalSize` bytes. A string is copied without its terminator (the rest
// of the segment zero-filled), upper-cased first when caseInsensitive. With
// descending set and language 0 the segment is then inverted from its null
// byte: physicalSize bytes for a string (null byte and declared characters),
// physicalSize + 1 for the other types; with a language set the key
// comparison applies the descending order instead.
void EncodeKeySegment(TEngineFieldType fieldType, std::int32_t physicalSize, const void* value, std::uint8_t* key,
                      bool caseInsensitive, bool descending, TLanguageID languageId, TSortID sortId);

// Whether a case-sensitive key segment of the type gives back the stored
// value exactly: not a float or timestamp, whose -0 keys as 0, nor a BLOB,
// which has no key.
bool KeySegmentGivesValue(TEngineFieldType fieldType);
// The inverse of EncodeKeySegment without case folding: the presence byte
// and the stored form of the segment at `key` into `field` (presence byte,
// then physicalSize bytes), zeros after a string's text and for an absent
// value.
void DecodeKeySegment(TEngineFieldType fieldType, std::int32_t physicalSize, const std::uint8_t* key,
                      std::uint8_t* field, bool descending, TLanguageID languageId);

}  // namespace vantrel
