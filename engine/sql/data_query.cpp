#include "engine/sql/data_query.h"

#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/release_quietly.h"

namespace vantrel {

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {}

TDataQuery::~TDataQuery() {
    SourceTables.clear();
    CloseResult();
}

void TDataQuery::Reset() {
    Kind = TStatementKind::None;
    Distinct = HasAvg = HasExpressionColumns = false;
    HiddenColumnCount = 0;
    HasCrossTableResiduals = HasSingleTableResiduals = HasJoin = NoJoinOptimize = false;
    HasWhereOrOnConditions = HavingGiven = OrderByGiven = OrderByIndexed = OrderByExpression = false;
    OrderByIndexNumber = 255;
    OrderByNoCase = Grouped = false;
    OrderBySatisfied = AllAggregates = SingleTableCount = HavingPresent = false;
    LiveWritable = LiveResult = Memory = InsertSelect = false;
    HasBlobColumns = WithLocks = false;
    TargetTableName.clear();
    IndexName.clear();
    RowCount = 0;
    ExecutionTime = 0;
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

void TDataQuery::CloseResult() {
    if (ResultCursor) {
        ReleaseQuietly([this] { ResultCursor->Close(false); });
        ResultCursor.reset();
    }
    if (ResultDirectory) {
        if (TDataSession* session = ResultDirectory->Session()) session->CloseDirectory(ResultDirectory);
        ResultDirectory = nullptr;
    }
}

std::int32_t TDataQuery::ResultColumnCount() {
    return ResultCursor && ResultCursor->IsOpen() ? ResultCursor->GetFieldCount() : 0;
}

bool TDataQuery::ResolveColumnToken(TExpToken*) { return false; }

void TDataQuery::SetResultFilter(TExpToken*) {}

std::int32_t TDataQuery::ResultRecordCount() { return 0; }

}  // namespace vantrel
