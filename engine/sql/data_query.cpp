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

TDataQuery::TDataQuery(TQueryStatement* statement) : statement_(statement) {}

TDataQuery::~TDataQuery() {
    plan_.SourceTables.clear();
    run_.CloseResult();
}

void TDataQuery::Reset() {
    parsed_.Kind = TStatementKind::None;
    parsed_.Distinct = parsed_.HasAvg = parsed_.HasExpressionColumns = false;
    plan_.HiddenColumnCount = 0;
    parsed_.HasJoin = parsed_.NoJoinOptimize = false;
    parsed_.HasWhereOrOnConditions = parsed_.HavingGiven = parsed_.OrderByGiven = plan_.OrderByIndexed =
        plan_.OrderByExpression = false;
    plan_.OrderByIndexNumber = 255;
    parsed_.OrderByNoCase = parsed_.Grouped = false;
    plan_.OrderBySatisfied = plan_.AllAggregates = plan_.SingleTableCount = parsed_.HavingPresent = false;
    plan_.LiveWritable = plan_.LiveResult = parsed_.Memory = parsed_.InsertSelect = false;
    plan_.HasBlobColumns = parsed_.WithLocks = false;
    parsed_.TargetTableName.clear();
    parsed_.IndexName.clear();
    run_.ClearOutcome();
    parsed_.Encrypted = false;
    parsed_.Password.clear();
    parsed_.LanguageID = parsed_.SortID = 0;
    parsed_.BlobBlockSize = 512;
    parsed_.Description.clear();
    parsed_.UserMajorVersion = 1;
    parsed_.UserMinorVersion = 0;
    parsed_.LastAutoInc = -1;
    parsed_.NoAutoInc = parsed_.NoBackup = false;
    parsed_.CommitInterval = 0;
    parsed_.EncryptedGiven = parsed_.LanguageGiven = parsed_.SortGiven = parsed_.BlobBlockSizeGiven =
        parsed_.DescriptionGiven = false;
    parsed_.UserMajorVersionGiven = parsed_.UserMinorVersionGiven = parsed_.CommitIntervalGiven = false;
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
