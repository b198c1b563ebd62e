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
    Plan.SourceTables.clear();
    Run.CloseResult();
}

void TDataQuery::Reset() {
    Kind = TStatementKind::None;
    Distinct = HasAvg = HasExpressionColumns = false;
    Plan.HiddenColumnCount = 0;
    Plan.HasCrossTableResiduals = HasJoin = NoJoinOptimize = false;
    HasWhereOrOnConditions = HavingGiven = OrderByGiven = Plan.OrderByIndexed = Plan.OrderByExpression = false;
    Plan.OrderByIndexNumber = 255;
    OrderByNoCase = Grouped = false;
    Plan.OrderBySatisfied = Plan.AllAggregates = Plan.SingleTableCount = HavingPresent = false;
    Plan.LiveWritable = Plan.LiveResult = Memory = InsertSelect = false;
    Plan.HasBlobColumns = WithLocks = false;
    TargetTableName.clear();
    IndexName.clear();
    Run.ClearOutcome();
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
    if (Plan.LiveResult) return Plan.DrivingTable ? Plan.DrivingTable->Cursor.get() : nullptr;
    return Run.ResultCursor();
}

std::int32_t TDataQuery::ResultColumnCount() {
    // A live cursor shows the result columns but counts the table's fields.
    if (Plan.LiveResult) return static_cast<std::int32_t>(Plan.ResultFields.size());
    const TDataCursor* cursor = Result();
    return cursor && cursor->IsOpen() ? cursor->GetFieldCount() : 0;
}

}  // namespace vantrel
