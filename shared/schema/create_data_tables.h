#pragma once
// The collection's three tables — trades.dat (trade paperbacks), comic.dat
// (issues) and books.dat (titles) — and the one routine that creates the
// missing ones. The collection program and the converter both call it
// before they touch the tables; the upgrades of existing tables are the
// program's start-up's business.
#include <string>

namespace panelvault {

// Creates each of the three tables that does not exist yet in
// `databaseName` (an open database's name, or a directory path) and
// leaves existing ones untouched. Each table is built under a staging name
// and moved into place complete, so an interrupted call never leaves a
// half-made table behind. Engine errors pass through unchanged.
void CreateDataTables(const std::string& databaseName);

}  // namespace panelvault
