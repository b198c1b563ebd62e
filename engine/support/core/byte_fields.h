#pragma once
// Values at any byte position of a file image or record buffer: the stored
// forms are packed, so they are read and written through a copy rather than
// through a typed pointer (which could be misaligned).
#include <cstdint>
#include <cstring>

namespace vantrel {

template <class T>
T LoadAs(const std::uint8_t* p) {
    T value{};
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void StoreAs(std::uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

inline std::int32_t LoadInt32(const std::uint8_t* p) { return LoadAs<std::int32_t>(p); }
inline void StoreInt32(std::uint8_t* p, std::int32_t v) { StoreAs(p, v); }
inline std::uint16_t LoadUInt16(const std::uint8_t* p) { return LoadAs<std::uint16_t>(p); }
inline void StoreUInt16(std::uint8_t* p, std::uint16_t v) { StoreAs(p, v); }

}  // namespace vantrel
