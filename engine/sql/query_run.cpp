#include "engine/sql/query_run.h"

#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "platform/os/file_system.h"

namespace vantrel {

TQueryRun::TQueryRun(TDataQuery& query, TQueryPlan& plan) : query_(query), plan_(plan) {}

TQueryRun::~TQueryRun() { CloseResult(); }

void TQueryRun::ResetFilters() {
    ReleaseQuietly([this] { DropResidualScreens(); });
    for (auto it = InstalledFilters.rbegin(); it != InstalledFilters.rend(); ++it) {
        const TInstalledFilter installed = *it;
        ReleaseQuietly([installed] { installed.Cursor->DropFilter(installed.Filter); });
    }
    InstalledFilters.clear();
    for (const auto& table : plan_.SourceTables)
        for (const auto& join : table->Joins) {
            TTableJoin* edge = join.get();
            ReleaseQuietly([edge] { edge->DropFilter(); });
        }
    WhereFilter = nullptr;
    // A live result's IN (SELECT ...) filter sits on the source cursor.
    if (plan_.LiveResult && ResultFilter && plan_.DrivingTable && plan_.DrivingTable->Cursor) {
        TFilter* filter = ResultFilter;
        ReleaseQuietly([this, filter] { plan_.DrivingTable->Cursor->DropFilter(filter); });
    }
    ResultFilter = nullptr;
    SingleTableResiduals.reset();
    HasSingleTableResiduals = false;
    // Their filters, which call back into them, went above.
    for (auto& screen : ResidualScreens)
        if (screen->Filter) RetiredScreens.push_back(std::move(screen));
    ResidualScreens.clear();
    for (const auto& table : plan_.SourceTables) table->RowsReadInExecution = 0;
}

void TQueryRun::DropResidualScreens() {
    for (const auto& screen : ResidualScreens) {
        if (!screen->Filter) continue;
        TFilter* filter = screen->Filter;
        screen->Table->Cursor->DropFilter(filter);
        screen->Filter = nullptr;
        std::erase_if(InstalledFilters, [filter](const TInstalledFilter& installed) { return installed.Filter == filter; });
    }
}

void TQueryRun::CloseResult() {
    if (ResultCursor) {
        // A temporary result's files go with it, also a BLOB file reserved
        // with its name that the table did not use.
        const bool temporary = query_.TargetTableName.empty() && !query_.Memory && ResultDirectory && plan_.ResultBlobReserved;
        const std::string blobFile =
            temporary ? ResultDirectory->Path() + RemoveFileExt(ResultCursor->TableName()) + ".BLB" : std::string();
        const std::string tableName = ResultCursor->TableName();
        ReleaseQuietly([this] { ResultCursor->Close(true); });
        ResultCursor.reset();
        if (temporary && os::FileExists(blobFile)) os::DeleteFile(blobFile);
        if (plan_.ResultInMemory) ReleaseQuietly([&tableName] { DeleteMemoryResultFiles(tableName); });
    }
    if (ResultDirectory) {
        if (TDataSession* session = ResultDirectory->Session()) session->CloseDirectory(ResultDirectory);
        ResultDirectory = nullptr;
    }
}

void TQueryRun::DeleteMemoryResultFiles(const std::string& tableName) {
    TFileList& files = RequireFileList();
    const std::string base = RemoveFileExt(tableName);
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
        if (files.FileExists(base + extension, true)) files.DeleteFile(base + extension, true);
    }
}

void TQueryRun::NotifyProgress(std::int32_t row, std::int32_t percent, bool& abort) {
    if (ProgressRoutine) ProgressRoutine(ProgressContext, row, percent, abort);
}

void TQueryRun::NotifyRowProgress(std::int32_t ordinal, std::int32_t total, bool& abort) {
    NotifyProgress(ordinal, total > 0 ? static_cast<std::int32_t>(ordinal * 100LL / total) : 100, abort);
}

void TQueryRun::SourceRowReached(std::int32_t ordinal, std::int32_t total, std::int32_t& reported, bool& abort) {
    if (readLocks_) readLocks_->LetWaitingWriterIn();
    if (ordinal == reported) return;
    reported = ordinal;
    NotifyRowProgress(ordinal, total, abort);
}

}  // namespace vantrel
