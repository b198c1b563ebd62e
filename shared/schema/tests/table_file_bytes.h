#pragma once
// Reading the collection's table files byte for byte in tests: a whole
// file, a little-endian integer and a short string at an offset.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::int64_t Int(const std::vector<std::uint8_t>& bytes, std::size_t offset, int width) {
    std::int64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(offset + static_cast<std::size_t>(i));
    return value;
}

inline std::string ShortString(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1,
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1 + bytes.at(offset));
}

}  // namespace testing_support
