#pragma once
// The kinds of SQL statement a query can hold, numbered as the planner and
// executors switch on them.
#include <cstdint>

namespace vantrel {

enum class TStatementKind : std::uint8_t {
    None = 0,
    Select = 1,
    Insert = 2,
    Update = 3,
    Delete = 4,
    CreateTable = 5,
    AlterTable = 6,
    DropTable = 7,
    CreateIndex = 8,
    DropIndex = 9,
};

}  // namespace vantrel
