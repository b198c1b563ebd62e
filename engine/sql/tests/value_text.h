#pragma once
// A field value of a result or table record as the tests compare it:
// strings as they are, numbers in decimal, bytes in hex; nothing for a
// type the tests do not show.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/storage/table/field_descriptor.h"
#include "engine/support/text/field_types.h"

namespace vantrel {

inline std::optional<std::string> ValueText(const TFieldDescriptor& d, const char* value) {
    switch (d.FieldType) {
        case eftString:
            return std::string(value);
        case eftInteger: {
            std::int32_t v;
            std::memcpy(&v, value, 4);
            return std::to_string(v);
        }
        case eftSmallInt: {
            std::int16_t v;
            std::memcpy(&v, value, 2);
            return std::to_string(v);
        }
        case eftWord: {
            std::uint16_t v;
            std::memcpy(&v, value, 2);
            return std::to_string(v);
        }
        case eftFloat: {
            double v;
            std::memcpy(&v, value, 8);
            char text[32];
            std::snprintf(text, sizeof text, "%g", v);
            return std::string(text);
        }
        case eftBytes: {
            std::string hex;
            for (std::size_t k = 0; k < d.Size; ++k) {
                char text[4];
                std::snprintf(text, sizeof text, "%02x", static_cast<unsigned char>(value[k]));
                hex += text;
            }
            return hex;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace vantrel
