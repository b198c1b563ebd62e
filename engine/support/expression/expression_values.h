#pragma once
// Typed reads and writes of an expression node's value buffer in the stored
// value forms, and the number conversions of evaluation. Reads of a buffer
// too small for the form give 0; writes grow the buffer to at least 8 bytes
// and zero the bytes of the 8 that the form does not use, so a value never
// keeps bytes of an earlier wider one.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/support/expression/exp_token.h"

namespace vantrel::expvalue {

inline constexpr std::int64_t kMsPerDay = 86400000;

// A NULL value reads as its zero value.
template <typename T>
T Read(const TExpToken& node) {
    T value{};
    if (!node.IsNull && node.Value && node.Capacity >= static_cast<std::int64_t>(sizeof(T))) std::memcpy(&value, node.Value, sizeof(T));
    return value;
}

template <typename T>
void Write(TExpToken& node, T value) {
    node.SetCapacity(8);
    std::memset(node.Value, 0, 8);
    std::memcpy(node.Value, &value, sizeof(T));
}

inline std::int32_t ReadInt32(const TExpToken& node) { return Read<std::int32_t>(node); }
inline std::int16_t ReadInt16(const TExpToken& node) { return Read<std::int16_t>(node); }
inline std::uint16_t ReadWord(const TExpToken& node) { return Read<std::uint16_t>(node); }
inline double ReadFloat(const TExpToken& node) { return Read<double>(node); }
inline std::int64_t ReadInt64(const TExpToken& node) { return Read<std::int64_t>(node); }
// The node's text, NUL-terminated in its buffer; "" for NULL. The pointer
// may be written through (collation and case mapping work in place).
inline char* ReadText(TExpToken& node) {
    thread_local char empty[1];
    empty[0] = 0;
    return !node.IsNull && node.Value && node.Capacity > 0 ? reinterpret_cast<char*>(node.Value) : empty;
}

// The low 32 or 16 bits of a 64-bit result: integer arithmetic wraps.
inline std::int32_t Low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
inline std::int16_t Low16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// A float truncated toward zero to 64 bits. Beyond the 64-bit range it stops
// at the nearest limit and NaN gives 0; the integer targets then keep their
// low bits like any other 64-bit value.
inline std::int64_t TruncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}
// The same, rounded half away from zero.
inline std::int64_t RoundToInt64(double v) { return TruncToInt64(v < 0 ? v - 0.5 : v + 0.5); }

// A timestamp's rounded milliseconds split into day number and time of day.
struct TDayAndTime {
    std::int64_t Day = 0;
    std::int64_t Ms = 0;
};
inline TDayAndTime SplitTimestamp(double stamp) {
    const std::int64_t ms = RoundToInt64(stamp);
    std::int64_t day = ms / kMsPerDay;
    std::int64_t rest = ms % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --day;
    }
    return {day, rest};
}

}  // namespace vantrel::expvalue
