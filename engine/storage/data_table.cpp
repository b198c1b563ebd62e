/*
 * Base versions of TDataTable's virtual operations that keep only the open, use-count and
 * transaction marks. Open and CreateTable set one use, and Close keeps the table open while uses
 * or a transaction remain. The transaction calls do nothing on a read-only table.
 */
#include "engine/storage/data_table.h"

#include "engine/storage/data_directory.h"
#include "engine/support/path_utils.h"
#include "engine/support/string_utils.h"

namespace vantrel {

TDataSession* TDataTable::Session() const { return directory_ ? directory_->Session() : nullptr; }

void TDataTable::SetTableName(const std::string& name) {
    const std::string trimmed = TrimBlanks(name);
    // A name left unchanged by RemoveFileExt gets ".DAT", e.g. " orders " becomes "orders.DAT".
    tableName_ = RemoveFileExt(trimmed) == trimmed ? trimmed + ".DAT" : trimmed;
}

void TDataTable::Open() {
    useCount_ = 1;
    opened_ = true;
}

void TDataTable::Close(bool /*dropTemporary*/) {
    if (!opened_) return;
    if (useCount_ > 0) --useCount_;
    if (transactionActive_ || useCount_ > 0) return;
    opened_ = false;
    writtenTo_ = false;
}

void TDataTable::CreateTable(const TCreateTableArgs& /*args*/) {
    useCount_ = 1;
    opened_ = true;
}

void TDataTable::RenameFiles(const std::string& /*newName*/, bool /*asBackup*/) {}

void TDataTable::StartTransaction() {
    if (ReadOnly || transactionActive_) return;
    transactionActive_ = true;
}

void TDataTable::Commit(bool endTransaction) {
    if (ReadOnly || !transactionActive_) return;
    if (endTransaction) transactionActive_ = false;
}

void TDataTable::Rollback() {
    if (ReadOnly || !transactionActive_) return;
    transactionActive_ = false;
}

}  // namespace vantrel
