#pragma once
// Shared pieces of the storage tests: the engine library started in a fresh
// directory, field descriptors built in one line, and raw little-endian
// reads of file images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/tests/library_fixture.h"

namespace vantrel {

// `count` fields named prefix + 1.. and numbered from `firstNumber`.
inline std::vector<TFieldDescriptor> NumberedFields(int count, const std::string& prefix, std::uint8_t type,
                                                    std::uint8_t size = 0, int firstNumber = 1) {
    std::vector<TFieldDescriptor> fields;
    for (int i = 1; i <= count; ++i) {
        fields.push_back(MakeField(static_cast<std::uint16_t>(firstNumber + i - 1), prefix + std::to_string(i), type, size));
    }
    return fields;
}

// Fields numbered 1..n with their sizes and offsets assigned.
inline std::vector<TFieldDescriptor> Layout(std::vector<TFieldDescriptor> fields) {
    AssignFieldOffsets(fields.data(), static_cast<std::int32_t>(fields.size()));
    return fields;
}

template <class T>
T ReadLE(const std::string& image, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= image.size()) std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

inline std::uint8_t ByteAt(const std::string& image, std::size_t offset) {
    return offset < image.size() ? static_cast<std::uint8_t>(image[offset]) : 0;
}

}  // namespace vantrel
