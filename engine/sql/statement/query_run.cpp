/*
 * Keeps the state of a query's executions over its plan: the filters installed on source cursors
 * and join edges, the residual conditions, the result cursor with its directory, and the progress
 * and evaluation settings. ResetFilters takes off what an execution installed, so the next one
 * starts from none. OpenResult names and places the result cursor. TakeResult hands that cursor
 * and its directory to the caller, who then owns them. Otherwise CloseResult (also run by the
 * destructor) closes the result and removes a temporary result's files. Row progress passes from
 * SourceRowReached through NotifyRowProgress to NotifyProgress and the caller's routine.
 */
#include "engine/sql/statement/query_run.h"

#include <algorithm>
#include <utility>

#include "engine/sql/statement/query_plan.h"
#include "engine/sql/statement/table_join.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "platform/os/file_system.h"
#include "platform/rtl/heartbeat.h"

namespace vantrel {

// Holds only a reference: the plan must outlive the run, as in TQueryParts, where run_ is declared
// after plan_.
TQueryRun::TQueryRun(TQueryPlan& plan) : plan_(plan) {}

TQueryRun::~TQueryRun() { CloseResult(); }

void TQueryRun::ResetFilters() {
    // Screens go first: DropResidualScreens also takes their filters out of installedFilters_, so
    // the reverse walk below does not drop them twice.
    ReleaseQuietly([this] { DropResidualScreens(); });
    // Filters are dropped in the reverse of their install order.
    for (auto it = installedFilters_.rbegin(); it != installedFilters_.rend(); ++it) {
        const TInstalledFilter installed = *it;
        ReleaseQuietly([installed] { installed.Cursor->DropFilter(installed.Filter); });
    }
    installedFilters_.clear();
    for (const auto& table : plan_.SourceTables)
        for (const auto& join : table->Joins) {
            TTableJoin* edge = join.get();
            ReleaseQuietly([edge] { edge->DropFilter(); });
        }
    // A live result's IN (SELECT ...) filter sits on the source cursor.
    if (plan_.LiveResult && resultFilter_ && plan_.DrivingTable && plan_.DrivingTable->Cursor) {
        TFilter* filter = resultFilter_;
        ReleaseQuietly([this, filter] { plan_.DrivingTable->Cursor->DropFilter(filter); });
    }
    resultFilter_ = nullptr;
    singleTableResiduals_.reset();
    // Their filters, which call back into them, went above.
    for (auto& screen : residualScreens_)
        if (screen->Filter) retiredScreens_.push_back(std::move(screen));
    residualScreens_.clear();
    // The per-execution read counts start again from zero.
    for (const auto& table : plan_.SourceTables) table->RowsReadInExecution = 0;
}

void TQueryRun::DropResidualScreens() {
    for (const auto& screen : residualScreens_) {
        if (!screen->Filter) continue;
        TFilter* filter = screen->Filter;
        screen->Table->Cursor->DropFilter(filter);
        // Nulled so that a later call skips this screen.
        screen->Filter = nullptr;
        std::erase_if(installedFilters_, [filter](const TInstalledFilter& installed) { return installed.Filter == filter; });
    }
}

void TQueryRun::CloseResult() {
    if (resultCursor_) {
        // A temporary result's files go with it, also a BLOB file reserved
        // with its name that the table did not use.
        const bool temporary = resultTemporary_ && resultDirectory_ && plan_.ResultBlobReserved;
        // The BLOB name comes from the open cursor's table name, so it is worked out before the
        // close: table Q1.DAT in the result directory gives Q1.BLB there.
        const std::string blobFile =
            temporary ? resultDirectory_->Path() + RemoveFileExt(resultCursor_->TableName()) + ".BLB" : std::string();
        const std::string tableName = resultCursor_->TableName();
        ReleaseQuietly([this] { resultCursor_->Close(true); });
        resultCursor_.reset();
        if (temporary && os::FileExists(blobFile)) os::DeleteFile(blobFile);
        // The name was copied before the reset, since the cursor is gone by then.
        if (plan_.ResultInMemory) ReleaseQuietly([&tableName] { DeleteMemoryResultFiles(tableName); });
    }
    if (resultDirectory_) {
        // The directory is closed through its session when it has one; either way it is forgotten.
        if (TDataSession* session = resultDirectory_->Session()) session->CloseDirectory(resultDirectory_);
        resultDirectory_ = nullptr;
    }
}

void TQueryRun::DeleteMemoryResultFiles(const std::string& tableName) {
    TFileList& files = RequireFileList();
    const std::string base = RemoveFileExt(tableName);
    // Each of the three files is deleted only when the list holds it.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
        if (files.FileExists(base + extension, true)) files.DeleteFile(base + extension, true);
    }
}

void TQueryRun::ClearOutcome() {
    rowCount_ = 0;
    executionTime_ = 0;
}

void TQueryRun::SetProgressCallback(void* context, TProgressRoutine routine) {
    progressContext_ = context;
    progressRoutine_ = routine;
}

void TQueryRun::SetEvaluation(const TColumnValue& sourceColumns, std::uint16_t language, std::uint16_t sort) {
    sourceColumns_ = sourceColumns;
    language_ = language;
    sort_ = sort;
}

void TQueryRun::OpenResult(TDataDirectory* directory, const std::string& tableName, bool inMemory, bool temporary) {
    resultDirectory_ = directory;
    resultTemporary_ = temporary;
    // The cursor is only made, named and placed in or out of memory here; nothing opens its table.
    resultCursor_ = std::make_unique<TDataCursor>(directory);
    resultCursor_->SetTableName(tableName);
    resultCursor_->SetInMemory(inMemory);
}

TQueryRun::TTakenResult TQueryRun::TakeResult() {
    TTakenResult taken{std::move(resultCursor_), resultDirectory_};
    // The directory is cleared too, so a later CloseResult closes neither the taken cursor nor its
    // directory.
    resultDirectory_ = nullptr;
    return taken;
}

void TQueryRun::EmptyResultForFilling() {
    if (resultFilter_) {
        TFilter* filter = resultFilter_;
        resultFilter_ = nullptr;
        resultCursor_->DropFilter(filter);
    }
    // A freshly made table skips one emptying; the flag is then cleared, so later executions empty
    // it.
    if (!resultTableFresh_) resultCursor_->EmptyTable();
    resultTableFresh_ = false;
}

void TQueryRun::FilterResult(TDataCursor& cursor, TExpTokenPtr condition) {
    SetLastFilter(cursor, std::move(condition), resultFilter_);
}

void TQueryRun::InstallFilter(TDataCursor& cursor, TExpTokenPtr condition) {
    TFilter* filter = nullptr;
    TFilterParams params;
    params.Expression = condition.get();
    params.OwnsExpression = true;
    cursor.AddFilter(params, filter);
    // Released only after AddFilter, as the filter owns the expression through OwnsExpression; the
    // filter is recorded for ResetFilters.
    condition.release();  // the filter holds it now
    installedFilters_.push_back({&cursor, filter});
    cursor.ActivateFilter(filter);
}

void TQueryRun::KeepResidual(TExpTokenPtr condition) {
    // Each residual is ANDed onto the earlier ones; the first stands alone.
    singleTableResiduals_ = TQueryPlan::AndOf(std::move(singleTableResiduals_), std::move(condition));
}

void TQueryRun::NotifyProgress(std::int32_t row, std::int32_t percent, bool& abort) {
    if (progressRoutine_) progressRoutine_(progressContext_, row, percent, abort);
}

void TQueryRun::NotifyRowProgress(std::int32_t ordinal, std::int32_t total, bool& abort) {
    // The percent is worked out in 64 bits: row 3 of 8 gives 37; a total of 0 or less reports 100.
    NotifyProgress(ordinal, total > 0 ? static_cast<std::int32_t>(ordinal * 100LL / total) : 100, abort);
}

void TQueryRun::SourceRowReached(std::int32_t ordinal, std::int32_t total, std::int32_t& reported, bool& abort) {
    if (readLocks_) readLocks_->LetWaitingWriterIn();
    // At every row: the figure below moves once per driving row at most.
    rtl::Heartbeat();
    // The heartbeat runs at every call, but the caller's routine only when the ordinal changes
    // from the one last reported.
    if (ordinal == reported) return;
    reported = ordinal;
    NotifyRowProgress(ordinal, total, abort);
}

}  // namespace vantrel
