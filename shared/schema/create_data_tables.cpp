#include "shared/schema/create_data_tables.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "engine/support/text/string_utils.h"
#include "platform/dataset/component/component.h"
#include "platform/os/file_system.h"
#include "platform/rtl/database_error.h"

namespace panelvault {
namespace {

using namespace dataset;
using vantrel::TVantrelTable;

struct FieldDefinition {
    const char* name;
    TFieldType type;
    int size;  // string fields only
    const char* description;
    bool required;
};

struct IndexDefinition {
    const char* name;
    const char* fields;
    TIndexOptions options;
};

struct TableDefinition {
    const char* fileName;
    const char* description;
    std::uint16_t minorVersion;
    std::int32_t lastAutoInc;
    std::initializer_list<FieldDefinition> fields;
    std::initializer_list<IndexDefinition> indexes;
};

constexpr TIndexOptions kPrimary = ixPrimary | ixUnique;

const TableDefinition kTrades{"trades.dat",
                        "Trades v4.1",
                        1,
                        67,
                        {{"IDNo", ftAutoInc, 0, "", false},
                         {"Title", ftString, 250, "", false},
                         {"Publisher", ftString, 250, "", false},
                         {"Date", ftString, 50, "", false},
                         {"Reprint", ftString, 250, "", false},
                         {"Synopsis", ftString, 250, "", false},
                         {"Writer", ftString, 250, "", false},
                         {"Artist", ftString, 250, "", false},
                         {"Inker", ftString, 250, "", false},
                         {"Intro", ftString, 250, "", false},
                         {"ISBN", ftString, 50, "", false},
                         {"Currency", ftString, 50, "", false},
                         {"Cover", ftFloat, 0, "", false},
                         {"Value", ftFloat, 0, "", false},
                         {"CoverImage", ftString, 250, "", false},
                         {"Pages", ftInteger, 0, "Pages", false}},
                        {{"", "IDNo", kPrimary}, {"main", "Title", ixCaseInsensitive}}};

const TableDefinition kIssues{"comic.dat",
                        "Comics v4.3",
                        3,
                        3690,
                        {{"ID", ftAutoInc, 0, "", false},
                         {"Index", ftInteger, 0, "", false},
                         {"Books", ftString, 50, "", false},
                         {"Publisher", ftString, 50, "", false},
                         {"IssueNo", ftInteger, 0, "", false},
                         {"Date", ftString, 50, "", false},
                         {"Title", ftString, 250, "", false},
                         {"WrittenBy", ftString, 250, "", false},
                         {"PencilsBy", ftString, 250, "", false},
                         {"InksBy", ftString, 250, "", false},
                         {"Notes", ftString, 250, "", false},
                         {"CoverPrice", ftFloat, 0, "", false},
                         {"Worth", ftFloat, 0, "", false},
                         {"Type", ftString, 50, "", false},
                         {"Crossover", ftString, 250, "", false},
                         {"CrossNo", ftInteger, 0, "", false},
                         {"CrossTot", ftInteger, 0, "", false},
                         {"CoverImage", ftString, 250, "", false},
                         {"IssueNoV", ftString, 10, "", false},
                         {"FormatNotes", ftFmtMemo, 0, "", false},
                         {"CoverImageBlob", ftGraphic, 0, "", false},
                         {"TypeL", ftString, 1, "", false},
                         {"Volume", ftInteger, 0, "", false},
                         {"Printing", ftInteger, 0, "Printing", false},
                         {"Pages", ftInteger, 0, "Number of pages", false},
                         {"Qty", ftInteger, 0, "Quantity", false},
                         {"PurchPrice", ftFloat, 0, "Purchase price", false},
                         {"PriceGuide", ftString, 50, "Price guide", false},
                         {"Condition", ftString, 20, "Condition", false},
                         {"ONE", ftInteger, 0, "ONE grade (1-100)", false},
                         {"OWL", ftInteger, 0, "OWL grade (1-10)", false},
                         {"BookValue", ftFloat, 0, "Book value for MT", false},
                         {"CurrentValue", ftFloat, 0, "Current value", false},
                         {"HighValue", ftFloat, 0, "Highest value", false},
                         {"LowValue", ftFloat, 0, "Lowest value", false},
                         {"PercBookVal", ftFloat, 0, "Percentage of book value", false},
                         {"Autographed", ftBoolean, 0, "Autographed?", false},
                         {"Autograph", ftString, 250, "Who by?", false},
                         {"FirstApp", ftString, 250, "First Appearances", false},
                         {"Heroes", ftString, 250, "Hero appearances", false},
                         {"Villains", ftString, 250, "Villain appearances", false},
                         {"Cameos", ftString, 250, "Cameo appearances", false},
                         {"SuppCast", ftString, 250, "Supporting cast appearances", false},
                         {"Review1", ftFmtMemo, 0, "Review 1", false},
                         {"Reviewer1", ftString, 50, "Reviewer 1", false},
                         {"Review2", ftFmtMemo, 0, "Review 2", false},
                         {"Reviewer2", ftString, 50, "Reviewer 2", false},
                         {"Review1Score", ftFloat, 0, "Review 1 score", false},
                         {"Review2Score", ftFloat, 0, "Review 2 score", false},
                         {"Synopsis", ftFmtMemo, 0, "Story synopsis", false},
                         {"PurchDate", ftDate, 0, "Date of purchase", false},
                         {"CoverArtists", ftString, 250, "Cover artists", false},
                         {"ColorsBy", ftString, 250, "Colorists", false},
                         {"LettersBy", ftString, 250, "Letterer", false},
                         {"AsstEditor", ftString, 250, "Assistant Editor", false},
                         {"EditsBy", ftString, 250, "Editor", false},
                         {"Imprint", ftString, 100, "Imprint", false},
                         {"Events", ftString, 250, "Events", false}},
                        {{"", "ID", kPrimary},
                         {"WantIndex", "Books;IssueNo;Type", 0},
                         {"BookIndex", "Books;TypeL;IssueNo;IssueNoV", ixCaseInsensitive}}};

const TableDefinition kTitles{
    "books.dat",
    "Books v4.3",
    3,
    363,
    {{"ID", ftAutoInc, 0, "", true},
     {"Books", ftString, 250, "", false},
     {"Publisher", ftString, 50, "", false},
     {"Year", ftInteger, 0, "", false},
     {"Description", ftString, 50, "", false},
     {"Volume", ftInteger, 0, "", false},
     {"Imprint", ftString, 50, "Imprint", false},
     {"Genre", ftString, 50, "Type of comic", false},
     {"Current", ftBoolean, 0, "Currently actively collected?", false},
     {"StartIssue", ftInteger, 0, "Starting issue", false},
     {"FinalIssue", ftInteger, 0, "Last issue", false},
     {"Subscribed", ftBoolean, 0, "Subscription?", false},
     {"Anthology", ftBoolean, 0, "Anthology series?", false},
     {"CurrentCover", ftFloat, 0, "Current cover price", false},
     {"DisplayTitle", ftString, 250, "Display title", false},
     {"Comments", ftMemo, 0, "Remarks", false},
     {"DefaultThumb", ftString, 250, "", false}},
    {{"", "ID", kPrimary}, {"main", "Books;Volume", ixCaseInsensitive}, {"Stats", "Books;Publisher;Volume", 0}}};

void FillDefinitions(TVantrelTable& table, const TableDefinition& definition) {
    table.FieldDefs().Clear();
    for (const FieldDefinition& f : definition.fields) table.FieldDefs().Add(f.name, f.type, f.size, f.required);
    table.IndexDefs().Clear();
    for (const IndexDefinition& i : definition.indexes) table.IndexDefs().Add(i.name, i.fields, i.options);
}

void FillRestructureLists(TVantrelTable& table, const TableDefinition& definition, TSchemaIndexSet indexes) {
    table.RestructureFieldDefs().Clear();
    std::int32_t number = 0;
    for (const FieldDefinition& f : definition.fields)
        table.RestructureFieldDefs().Add(f.name, f.type, f.size, f.required, {}, {}, {}, f.description, 0, ++number);
    table.RestructureIndexDefs().Clear();
    for (const IndexDefinition& i : definition.indexes)
        if (indexes == TSchemaIndexSet::All || (i.options & ixPrimary) != 0)
            table.RestructureIndexDefs().Add(i.name, i.fields, i.options, vantrel::kCompressBoth);
}

// Restructures the table to its lists with the schema's table settings; no
// backup files are left behind.
void AlterToSchema(TVantrelTable& table, const TableDefinition& definition, std::int32_t lastAutoInc) {
    table.AlterTable({.LanguageID = 0,
                      .SortID = 0,
                      .UserMajorVersion = 4,
                      .UserMinorVersion = definition.minorVersion,
                      .Encrypted = false,
                      .Password = {},
                      .Description = definition.description,
                      .BlobBlockSize = 512,
                      .LastAutoInc = lastAutoInc,
                      .NoBackup = true});
}

// The definition of "comic.dat", "books.dat" or "trades.dat", in any letter case.
const TableDefinition* FindDefinition(const std::string& fileName) {
    for (const TableDefinition* definition : {&kTrades, &kIssues, &kTitles})
        if (vantrel::SameTextIgnoreCase(fileName, definition->fileName)) return definition;
    return nullptr;
}

constexpr const char* kExtensions[] = {".BLB", ".IDX", ".DAT"};

// The staging table of `fileName`: "comic.dat" is built as "~comic.dat".
std::string StagingName(const std::string& fileName) { return "~" + fileName; }

std::string Stem(const std::string& fileName) { return fileName.substr(0, fileName.rfind('.')); }

// Moves the staging files over the final names, the data file last: the
// table exists once its data file does, and by then the rest is in place.
// Index or BLOB files of the final name without a data file are leftovers
// of an interrupted move and are replaced.
void MoveIntoPlace(const std::string& directory, const std::string& fileName) {
    const std::string stem = directory + Stem(fileName);
    const std::string staging = directory + Stem(StagingName(fileName));
    for (const char* ext : kExtensions) {
        const std::string from = staging + ext;
        const std::string to = stem + ext;
        if (!os::FileExists(from)) continue;
        if (const int error = os::ReplaceFile(from, to); error != 0)
            rtl::DatabaseError("Cannot move " + from + " to " + to + ": " + std::strerror(error));
    }
}

void CreateTable(TVantrelTable& table, const std::string& databaseName, const std::string& directory,
                 const TableDefinition& definition) {
    table.SetDatabaseName(databaseName);
    table.SetTableName(definition.fileName);
    table.SetExclusive(true);
    FillDefinitions(table, definition);
    if (table.Exists()) return;

    // A staging table left by an interrupted start is rebuilt from scratch.
    table.SetTableName(StagingName(definition.fileName));
    if (table.Exists()) table.DeleteTable();
    FillDefinitions(table, definition);
    table.CreateTable();
    FillRestructureLists(table, definition, TSchemaIndexSet::All);
    AlterToSchema(table, definition, definition.lastAutoInc);
    MoveIntoPlace(directory, definition.fileName);
    table.SetTableName(definition.fileName);
}

}  // namespace

std::vector<TSchemaField> IssueSchemaFields() {
    std::vector<TSchemaField> fields;
    for (const FieldDefinition& f : kIssues.fields)
        fields.push_back({f.name, f.type, f.size, f.description, f.required});
    return fields;
}

std::vector<TSchemaIndex> SchemaIndexes(const std::string& fileName) {
    std::vector<TSchemaIndex> indexes;
    if (const TableDefinition* definition = FindDefinition(fileName))
        for (const IndexDefinition& i : definition->indexes) indexes.push_back({i.name, i.fields, i.options});
    return indexes;
}

void RestructureSchemaIndexes(TVantrelTable& table, TSchemaIndexSet indexes) {
    const TableDefinition* definition = FindDefinition(table.TableName());
    if (definition == nullptr)
        rtl::DatabaseError("Table '" + table.TableName() + "' is not one of the collection's tables");
    FillRestructureLists(table, *definition, indexes);
    // -1 keeps the counter, past the ids the records took meanwhile.
    AlterToSchema(table, *definition, -1);
}

void CreateDataTables(const std::string& databaseName) {
    // The database stays open for the whole run, so every step works in the
    // one directory whose path the files are moved in.
    vantrel::TVantrelSession& session = *vantrel::DefaultSessionComponent();
    vantrel::TVantrelDatabase* database = session.OpenDatabase(databaseName);
    try {
        const std::string directory = database->EngineDirectoryPath();
        TComponentPtr<TVantrelTable> table = MakeComponent<TVantrelTable>();
        for (const TableDefinition* definition : {&kTrades, &kIssues, &kTitles})
            CreateTable(*table, databaseName, directory, *definition);
    } catch (...) {
        session.CloseDatabase(database);
        throw;
    }
    session.CloseDatabase(database);
}

}  // namespace panelvault
