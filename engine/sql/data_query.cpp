#include "engine/sql/data_query.h"

#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "platform/os/file_system.h"

namespace vantrel {

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {}

TDataQuery::~TDataQuery() {
    plan_.SourceTables.clear();
    run_.CloseResult();
}

void TDataQuery::Reset() {
    Kind = TStatementKind::None;
    Distinct = HasAvg = HasExpressionColumns = false;
    plan_.HiddenColumnCount = 0;
    HasJoin = NoJoinOptimize = false;
    HasWhereOrOnConditions = HavingGiven = OrderByGiven = plan_.OrderByIndexed = plan_.OrderByExpression = false;
    plan_.OrderByIndexNumber = 255;
    OrderByNoCase = Grouped = false;
    plan_.OrderBySatisfied = plan_.AllAggregates = plan_.SingleTableCount = HavingPresent = false;
    plan_.LiveWritable = plan_.LiveResult = Memory = InsertSelect = false;
    plan_.HasBlobColumns = WithLocks = false;
    TargetTableName.clear();
    IndexName.clear();
    run_.ClearOutcome();
    Encrypted = false;
    Password.clear();
    LanguageID = SortID = 0;
    BlobBlockSize = 512;
    Description.clear();
    UserMajorVersion = 1;
    UserMinorVersion = 0;
    LastAutoInc = -1;
    NoAutoInc = NoBackup = false;
    CommitInterval = 0;
    EncryptedGiven = LanguageGiven = SortGiven = BlobBlockSizeGiven = DescriptionGiven = false;
    UserMajorVersionGiven = UserMinorVersionGiven = CommitIntervalGiven = false;
}

TDataCursor* TDataQuery::Result() const {
    if (plan_.LiveResult) return plan_.DrivingTable ? plan_.DrivingTable->Cursor.get() : nullptr;
    return run_.ResultCursor();
}

std::int32_t TDataQuery::ResultColumnCount() {
    // A live cursor shows the result columns but counts the table's fields.
    if (plan_.LiveResult) return static_cast<std::int32_t>(plan_.ResultFields.size());
    const TDataCursor* cursor = Result();
    return cursor && cursor->IsOpen() ? cursor->GetFieldCount() : 0;
}

}  // namespace vantrel
