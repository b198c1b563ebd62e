#pragma once
// The collection's three tables — trades.dat (trade paperbacks), comic.dat
// (issues) and books.dat (titles) — and the one routine that creates the
// missing ones. The collection program and the converter both call it
// before they touch the tables; the upgrades of existing tables are the
// program's start-up's business.
#include <string>
#include <vector>

#include "platform/dataset/fields/field_type.h"
#include "platform/dataset/definitions/index_defs.h"

namespace vantrel {
class TVantrelTable;
}

namespace panelvault {

// One field of the schema: what a structure upgrade needs to add it.
struct TSchemaField {
    std::string Name;
    dataset::TFieldType Type = dataset::ftUnknown;
    int Size = 0;  // string fields only
    std::string Description;
    bool Required = false;
};

// The fields of comic.dat in their order (field number = position + 1).
std::vector<TSchemaField> IssueSchemaFields();

// One index of the schema: the primary one (options with ixPrimary, no
// name) first, then the secondary ones in their order; every index of the
// collection's tables is stored fully compressed.
struct TSchemaIndex {
    std::string Name;
    std::string Fields;  // field names separated by ';'
    dataset::TIndexOptions Options = 0;
};

// The indexes of one of the three tables ("comic.dat", "books.dat",
// "trades.dat", in any letter case); none for another name.
std::vector<TSchemaIndex> SchemaIndexes(const std::string& fileName);

// Which of its schema indexes a table keeps (see RestructureSchemaIndexes).
enum class TSchemaIndexSet {
    PrimaryOnly,  // while a bulk load fills it
    All,
};

// Restructures `table` (closed; one of the three tables, with the schema's
// fields, as CreateDataTables made it) to hold the schema's primary index
// alone or all its indexes, stored as CreateDataTables stores them; fields,
// versions, description and the auto-increment counter stay. Indexes added
// back are built from their keys sorted, each page written about once,
// where inserting records one by one with the indexes present writes index
// pages over and over when the keys come in no order.
void RestructureSchemaIndexes(vantrel::TVantrelTable& table, TSchemaIndexSet indexes);

// Creates each of the three tables that does not exist yet in
// `databaseName` (an open database's name, or a directory path) and
// leaves existing ones untouched. Each table is built under a staging name
// and moved into place complete, so an interrupted call never leaves a
// half-made table behind. Engine errors pass through unchanged.
void CreateDataTables(const std::string& databaseName);

}  // namespace panelvault
