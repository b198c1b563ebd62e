#include "engine/storage/session/data_directory.h"

#include <memory>

#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/text/string_utils.h"
#include "platform/os/thread.h"

namespace vantrel {
namespace {
const char* const kDataExt = ".DAT";

// Tables are matched by their trimmed name with the ".DAT" extension forced.
std::string TableKey(const std::string& name) { return ForceFileExt(TrimBlanks(name), kDataExt); }
}  // namespace

TDataDirectory::~TDataDirectory() {
    try {
        Rollback();
    } catch (...) {
        // A destructor cannot report; the tables are freed all the same.
    }
    tables_.Clear();
}

bool TDataDirectory::IsMemory() const { return SameTextIgnoreCase(TrimBlanks(name_), kMemoryDatabaseName); }

void TDataDirectory::SetIdentity(const std::string& name, const std::string& path, const std::string& key) {
    name_ = name;
    path_ = path;
    key_ = key;
}

TDataTable* TDataDirectory::NewTable() { return new TDataTable(this); }

std::int32_t TDataDirectory::FindTable(const std::string& name, bool inMemory) const {
    const std::string key = TableKey(name);
    for (std::int32_t i = 0; i < tables_.Count(); ++i) {
        const TDataTable* t = Table(i);
        if (t->InMemory == inMemory && SameTextIgnoreCase(TableKey(t->TableName()), key)) return i;
    }
    return -1;
}

TDataTable* TDataDirectory::TransientTable(const std::string& name, bool inMemory) {
    TDataTable* table = NewTable();
    table->SetTableName(name);
    table->InMemory = inMemory;
    return table;
}

std::int32_t TDataDirectory::OpenTable(const std::string& name, TDataTable*& table,
                                       const TTableOpenOptions& options) {
    auto applyOptions = [&options](TDataTable* t) {
        t->Exclusive = options.Exclusive;
        t->InMemory = options.InMemory;
        t->Temporary = options.Temporary;
        t->Sequential = options.Sequential;
        t->QueryResult = options.QueryResult;
        t->PhysicalOrder = options.PhysicalOrder;
    };
    const std::int32_t index = FindTable(name, options.InMemory);
    if (index >= 0) {
        TDataTable* found = Table(index);
        if (found->UseCount() > 0) {
            if ((found->Exclusive || options.Exclusive) && !options.ShareExclusive) return -err::AccessDenied;
            found->AddUse();
            table = found;
            return 0;
        }
        applyOptions(found);
        found->Open();
        if (inTransaction_) found->StartTransaction();
        table = found;
        return 0;
    }
    std::unique_ptr<TDataTable> created(NewTable());
    created->SetTableName(name);
    applyOptions(created.get());
    created->Open();
    if (inTransaction_) created->StartTransaction();
    table = created.get();
    tables_.Add(std::move(created));
    return 0;
}

std::int32_t TDataDirectory::CreateTable(const std::string& name, const TCreateTableArgs& args, bool inMemory,
                                         bool temporary, TDataTable*& table) {
    if (TrimBlanks(FileBaseName(TrimBlanks(name))).empty()) return -err::InvalidPath;
    const std::int32_t index = FindTable(name, inMemory);
    TDataTable* target = nullptr;
    if (index >= 0) {
        target = Table(index);
        if (target->UseCount() > 0) return -err::AccessDenied;
    } else {
        target = NewTable();
        tables_.Add(std::unique_ptr<TDataTable>(target));
    }
    target->SetTableName(name);
    target->Exclusive = true;
    target->InMemory = inMemory;
    target->Temporary = temporary;
    target->CreateTable(args);
    table = target;
    return 0;
}

std::int32_t TDataDirectory::CloseTable(TDataTable* table, bool dropTemporary) {
    const std::int32_t index = tables_.IndexOf(table);
    if (index < 0) return -err::InvalidPath;
    if (table->UseCount() > 0) table->Close(dropTemporary);
    if (table->UseCount() == 0 && !table->InTransaction()) tables_.Delete(index);
    return 0;
}

std::int32_t TDataDirectory::RenameTable(const std::string& name, const std::string& newName, bool inMemory,
                                         bool asBackup) {
    const std::int32_t index = FindTable(name, inMemory);
    if (index >= 0) {
        if (Table(index)->UseCount() > 0) return -err::AccessDenied;
        Table(index)->RenameFiles(newName, asBackup);
        return 0;
    }
    std::unique_ptr<TDataTable> transient(TransientTable(name, inMemory));
    transient->RenameFiles(newName, asBackup);
    return 0;
}

std::int32_t TDataDirectory::DeleteTable(const std::string& name, bool inMemory) {
    const std::int32_t index = FindTable(name, inMemory);
    if (index >= 0) {
        TDataTable* table = Table(index);
        if (table->UseCount() > 0) return -err::AccessDenied;
        table->DeleteFiles();
        tables_.Delete(index);
        return 0;
    }
    std::unique_ptr<TDataTable> transient(TransientTable(name, inMemory));
    transient->DeleteFiles();
    return 0;
}

bool TDataDirectory::TableExists(const std::string& name, bool inMemory) {
    if (FindTable(name, inMemory) >= 0) return true;
    return EngineFileExists(path_ + TableKey(name), inMemory);
}

void TDataDirectory::GetTableNames(std::vector<std::string>& strings) {
    ListFiles(strings, path_ + "*.DAT", IsMemory());
}

std::string TDataDirectory::GetTempTableName(bool inMemory) {
    const std::string prefix = TempNamePrefix(os::CurrentThreadId());
    for (std::uint32_t n = 0; n <= 0xFFFF; ++n) {
        std::string name = prefix + std::to_string(n) + kDataExt;
        if (!TableExists(name, inMemory)) return name;
    }
    RaiseEngineError(err::OsError);
}

std::string TDataDirectory::ReserveTempTableName(bool inMemory, bool withBlobFile) {
    if (inMemory) return GetTempTableName(inMemory);
    const std::string base = MakeTempFileBase(path_, {kDataExt, ".IDX", ".BLB"}, false, withBlobFile ? 3 : 2);
    return base.substr(base.rfind('/') + 1) + kDataExt;
}

void TDataDirectory::StartTransaction() {
    if (inTransaction_) return;
    for (std::int32_t i = 0; i < tables_.Count(); ++i) {
        try {
            Table(i)->StartTransaction();
        } catch (...) {
            // Leave no table in a transaction the directory does not hold.
            for (std::int32_t j = 0; j < tables_.Count(); ++j) {
                try {
                    Table(j)->Rollback();
                } catch (...) {
                    // The first failure is the one reported.
                }
            }
            throw;
        }
    }
    inTransaction_ = true;
}

void TDataDirectory::Commit(bool endTransaction) {
    for (std::int32_t i = tables_.Count() - 1; i >= 0; --i) {
        TDataTable* table = Table(i);
        table->Commit(endTransaction);
        if (table->UseCount() == 0) CloseTable(table, true);
    }
    inTransaction_ = false;
}

void TDataDirectory::Rollback() {
    for (std::int32_t i = tables_.Count() - 1; i >= 0; --i) {
        TDataTable* table = Table(i);
        table->Rollback();
        if (table->UseCount() == 0) CloseTable(table, true);
    }
    inTransaction_ = false;
}

}  // namespace vantrel
