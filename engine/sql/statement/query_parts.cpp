/*
 * Handles one query's parsed statement, plan and run. Reset returns the flags and table options to
 * the defaults the parsed-statement fields start with. Result picks the live table cursor or the
 * run's result. The session, language and sort come through the owning statement's directory.
 */
#include "engine/sql/statement/query_parts.h"

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"

namespace vantrel {

// Raises err::SqlError carrying only the message text.
void FailSql(const std::string& message) { RaiseEngineError(err::SqlError, {}, {}, {}, message); }

TQueryParts::~TQueryParts() {
    // Source tables are released before the result cursor is closed.
    plan_.SourceTables.clear();
    run_.CloseResult();
}

// Resets flags, names and table options but leaves the lists and expression trees alone; 255 in
// OrderByIndexNumber means no index chosen yet.
void TQueryParts::Reset() {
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

TDataCursor* TQueryParts::Result() const {
    // A live result is the driving table's own cursor, null without a driving table; otherwise it
    // is the run's result cursor.
    if (plan_.LiveResult) return plan_.DrivingTable ? plan_.DrivingTable->Cursor.get() : nullptr;
    return run_.ResultCursor();
}

// The main query is always the statement's parts at index 0.
bool TQueryParts::IsMainQuery() const { return Statement() && &Statement()->Parts(0) == this; }

TDataSession* TQueryParts::Session() const {
    const TDataDirectory* directory = Statement() ? Statement()->Directory() : nullptr;
    return directory ? directory->Session() : nullptr;
}

std::uint16_t TQueryParts::LanguageForEvaluation() const {
    const TDataSession* session = Session();
    // With a session its language wins over the statement's LANGUAGE option; without one the
    // parsed value is used.
    return static_cast<std::uint16_t>(session ? session->LanguageID : parsed_.LanguageID);
}

std::uint16_t TQueryParts::SortForEvaluation() const {
    const TDataSession* session = Session();
    return static_cast<std::uint16_t>(session ? session->SortID : parsed_.SortID);
}

}  // namespace vantrel
