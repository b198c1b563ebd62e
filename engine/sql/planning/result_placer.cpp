#include "engine/sql/planning/result_placer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"

namespace vantrel {
namespace {

constexpr const char* kHiddenCountPrefix = "Sys__Avg__Count";

}  // namespace

std::string LastChars(const std::string& text, std::size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}

// The type of a result column that is not a copied source column.
void SetResultType(const TResultField& field, TFieldDescriptor& d) {
    TEngineFieldType type = field.ResultType;
    std::uint8_t subType = field.ResultSubType;
    if (field.Aggregate == TAggregateKind::Avg) {
        type = eftFloat;
        subType = 0;
    } else if (field.Aggregate == TAggregateKind::Sum && (type == eftSmallInt || type == eftWord)) {
        type = eftInteger;
    }
    d.FieldType = static_cast<std::uint8_t>(type);
    d.SubType = subType;
    if (type == eftString) d.Size = static_cast<std::uint8_t>(std::max(field.ResultSize - 1, 1));
    if (type == eftBytes || type == eftVarBytes) d.Size = static_cast<std::uint8_t>(field.ResultSize);
    if (type == eftBCD) d.Decimals = field.ResultScale;
}

TResultPlacer::TResultPlacer(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), plan_(query.Plan()), run_(query.Run()) {}

void TResultPlacer::Open(bool forSelect) {
    TDataSession* session = query_.Session();
    if (!session) FailSql("No session for the statement's database");
    std::string directoryPath;
    std::string tableName = parsed_.TargetTableName;
    if (!parsed_.TargetTableName.empty() && !parsed_.Memory) {
        std::string path = parsed_.TargetTableName;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::size_t slash = path.rfind('/');
        const bool hasDrive = path.size() >= 2 && path[1] == ':';
        if (slash != std::string::npos) {
            directoryPath = path.substr(hasDrive ? 2 : 0, slash + 1 - (hasDrive ? 2 : 0));
            tableName = path.substr(slash + 1);
        } else if (hasDrive) {
            tableName = path.substr(2);
        }
        if (directoryPath.empty())
            directoryPath = forSelect ? session->GetPrivateDir() : query_.Statement()->Directory()->Path();
    } else if (parsed_.Memory && !parsed_.TargetTableName.empty()) {
        std::string path = parsed_.TargetTableName;
        std::replace(path.begin(), path.end(), '\\', '/');
        tableName = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    } else if (!parsed_.Memory) {
        directoryPath = session->GetPrivateDir();
    }
    plan_.ResultInMemory = forSelect && MayStayInMemory();
    TDataDirectory* directory = parsed_.Memory || plan_.ResultInMemory
                                    ? session->OpenDirectory(kMemoryDatabaseName, {})
                                    : session->OpenDirectory(directoryPath, directoryPath);
    // A result without a name takes a fresh one whose files are made
    // exclusively and privately: nothing planted there is written through.
    // Its BLOB file is made only for BLOB columns.
    plan_.ResultBlobReserved = false;
    if (plan_.ResultInMemory) {
        tableName = directory->GetTempTableName(true);
    } else if (tableName.empty()) {
        plan_.ResultBlobReserved = !parsed_.Memory && (!forSelect || plan_.HasBlobColumns);
        tableName = directory->ReserveTempTableName(parsed_.Memory, plan_.ResultBlobReserved);
    }
    run_.OpenResult(directory, tableName, parsed_.Memory || plan_.ResultInMemory,
                   parsed_.TargetTableName.empty() && !parsed_.Memory);
}

// Only the main query's own temporary result: a sub-select's result cursor
// is bound into the query using it, and a BLOB's size is not known ahead.
bool TResultPlacer::MayStayInMemory() const {
    return parsed_.TargetTableName.empty() && !parsed_.Memory && !query_.IsSubSelect() && !plan_.HasBlobColumns &&
           !plan_.ResultOnDisk && query_.Statement() && query_.Statement()->QueryCount() == 1;
}

void TResultPlacer::PlaceForRows() {
    if (!plan_.ResultInMemory || run_.Executed()) return;
    // At most one row per row of the one source table (after the WHERE
    // parts installed as filters), one in all for aggregates alone; a
    // join's count is not known before it is made.
    constexpr std::int64_t kMemoryResultBytes = 1 << 20;
    const std::int64_t rows = plan_.AllAggregates ? 1
                              : parsed_.HasJoin   ? -1
                                                  : plan_.DrivingTable->Cursor->GetRecordCount();
    if (rows >= 0 && rows * run_.ResultCursor()->RecordSize() <= kMemoryResultBytes) return;
    MoveToDisk();
    // It is filled now: the next execution empties it first.
    run_.SetResultFresh(false);
}

void TResultPlacer::MoveToDisk() {
    // The result in memory is closed and deleted however this ends.
    struct TFreeHeld {
        TQueryRun::TTakenResult Held;
        ~TFreeHeld() {
            const std::string name = Held.Cursor->TableName();
            ReleaseQuietly([this] { Held.Cursor->Close(true); });
            Held.Cursor.reset();
            ReleaseQuietly([&name] { TQueryRun::DeleteMemoryResultFiles(name); });
            if (TDataSession* session = Held.Directory->Session()) session->CloseDirectory(Held.Directory);
        }
    } freeHeld{run_.TakeResult()};
    plan_.ResultOnDisk = true;
    Open(true);
    CreateTable();
}

void TResultPlacer::CreateTable() {
    std::vector<TFieldDescriptor> fields;
    fields.reserve(plan_.ResultFields.size());
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        TFieldDescriptor d{};
        const bool plain = !field.IsExpression && field.Aggregate == TAggregateKind::None;
        if (plain && field.SourceTable && field.SourceTable->Cursor) {
            field.SourceTable->Cursor->GetTableFieldDesc(field.SourceFieldNumber, d);
        } else {
            SetResultType(field, d);
        }
        // NULL stays NULL, and a counter keeps the numbers its rows had.
        MakeResultColumn(d);
        d.FieldNumber = field.ResultColumnNumber;
        d.Name.Set(LastChars(field.ResultName, kMaxResultNameLength));
        fields.push_back(d);
    }
    plan_.HiddenColumnCount = 0;
    for (const auto& item : plan_.ResultFields) {
        if (item->Aggregate != TAggregateKind::Avg) continue;
        const auto number = static_cast<std::uint16_t>(fields.size() + 1);
        TFieldDescriptor d = MakeField(number, kHiddenCountPrefix + std::to_string(number), eftInteger);
        d.Hidden = 1;
        item->HiddenCountColumn = number;
        fields.push_back(d);
        ++plan_.HiddenColumnCount;
    }

    plan_.OrderBySatisfied = false;
    const bool plainOrder =
        parsed_.OrderByGiven && !parsed_.OrderByNoCase &&
        std::none_of(parsed_.OrderBy.begin(), parsed_.OrderBy.end(), [](const auto& o) { return o->Descending; });
    if (plainOrder && parsed_.Grouped && !plan_.AllAggregates && parsed_.OrderBy.size() == parsed_.GroupBy.size()) {
        plan_.OrderBySatisfied = true;
        for (std::size_t i = 0; i < parsed_.OrderBy.size(); ++i)
            plan_.OrderBySatisfied =
                plan_.OrderBySatisfied && parsed_.OrderBy[i]->ColumnNumber == parsed_.GroupBy[i]->ColumnNumber;
    } else if (plainOrder && parsed_.Distinct && parsed_.OrderBy.size() == plan_.ResultFields.size()) {
        plan_.OrderBySatisfied = true;
        for (std::size_t i = 0; i < parsed_.OrderBy.size(); ++i)
            plan_.OrderBySatisfied = plan_.OrderBySatisfied && parsed_.OrderBy[i]->ColumnNumber == i + 1;
    }

    TIndexDescriptor primary{};
    TDataCursor& cursor = *run_.ResultCursor();
    cursor.SetExclusive(true);
    cursor.SetInMemory(parsed_.Memory || plan_.ResultInMemory);
    // A temporary in-memory file would go with the close that ends the
    // creation; the result's files are deleted when it is closed.
    cursor.SetTemporary(parsed_.TargetTableName.empty() && !plan_.ResultInMemory);
    cursor.SetQueryResult(true);
    try {
        TCreateTableParams params;
        params.LanguageID = parsed_.LanguageID;
        params.SortID = parsed_.SortID;
        params.UserMajorVersion = parsed_.UserMajorVersion;
        params.UserMinorVersion = parsed_.UserMinorVersion;
        params.Encrypted = parsed_.Encrypted;
        params.Password = parsed_.Password;
        params.Description = parsed_.Description;
        params.BlobBlockSize = parsed_.BlobBlockSize;
        params.FieldCount = static_cast<std::int32_t>(fields.size());
        params.Fields = fields.data();
        params.Indexes = &primary;
        params.AllowNoPrimaryIndex = true;
        params.Overwrite = true;
        // A result in memory is made open: no close and open again.
        params.OpenAfter = plan_.ResultInMemory;
        cursor.CreateTable(params);
    } catch (...) {
        // The names reserved for the result go with the failure.
        if (parsed_.TargetTableName.empty()) {
            try {
                cursor.DeleteTable();
            } catch (...) {
                // The creation's failure is the one reported.
            }
        }
        throw;
    }
    if (cursor.IsOpen()) {
        run_.SetResultFresh(true);
        return;
    }
    TDataSession* session = query_.Session();
    const bool addPassword = parsed_.Encrypted && session && !session->HasPassword(parsed_.Password);
    if (addPassword) session->AddPassword(parsed_.Password);
    try {
        cursor.Open();
    } catch (...) {
        if (addPassword) session->RemovePassword(parsed_.Password);
        throw;
    }
    if (addPassword) session->RemovePassword(parsed_.Password);
    run_.SetResultFresh(true);
}

}  // namespace vantrel
