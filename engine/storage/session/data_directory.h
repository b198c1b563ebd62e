#pragma once
// One database: a disk directory or the in-memory store "MEMORY", with the
// list of its open tables so that all cursors of the session share one table
// object per table. It creates, renames, deletes and lists tables, names
// temporary tables, and runs transactions over all its open tables together.
// Owned by its session, found there by the canonical form of its path and
// shared by reference count; it owns its table objects.
// Table operations return 0 or a negated engine code; callers raise them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table/data_table.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/core/owning_list.h"

namespace vantrel {

class TDataSession;

// The database name that selects the in-memory store (any letter case).
inline constexpr const char* kMemoryDatabaseName = "MEMORY";

struct TTableOpenOptions {
    bool Exclusive = false;
    // Set only by a cursor cloned from one that holds the table exclusively.
    bool ShareExclusive = false;
    bool InMemory = false;
    bool Temporary = false;
    bool Sequential = false;
    bool QueryResult = false;
    bool PhysicalOrder = false;
};

class TDataDirectory : public TEngineObject {
public:
    explicit TDataDirectory(TDataSession* session) : session_(session) {}
    TDataDirectory(const TDataDirectory&) = delete;
    TDataDirectory& operator=(const TDataDirectory&) = delete;
    // Rolls back, then frees every table object.
    virtual ~TDataDirectory();

    TDataSession* Session() const { return session_; }
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    const std::string& Key() const { return key_; }
    bool IsMemory() const;
    void SetIdentity(const std::string& name, const std::string& path, const std::string& key);
    void AddRef() { ++refCount_; }
    void Release() { --refCount_; }
    std::int32_t RefCount() const { return refCount_; }
    bool InTransaction() const { return inTransaction_; }
    std::int32_t TableCount() const { return tables_.Count(); }
    TDataTable* Table(std::int32_t index) const { return tables_.Get(index); }

    std::int32_t OpenTable(const std::string& name, TDataTable*& table, const TTableOpenOptions& options);
    std::int32_t CreateTable(const std::string& name, const TCreateTableArgs& args, bool inMemory, bool temporary,
                             TDataTable*& table);
    std::int32_t CloseTable(TDataTable* table, bool dropTemporary);
    std::int32_t RenameTable(const std::string& name, const std::string& newName, bool inMemory, bool asBackup);
    std::int32_t DeleteTable(const std::string& name, bool inMemory);
    bool TableExists(const std::string& name, bool inMemory);
    // The ".DAT" files of the directory, names with their extension.
    void GetTableNames(std::vector<std::string>& strings);
    // Thread-id digits, a counter and ".DAT": the first name not in use.
    std::string GetTempTableName(bool inMemory);
    // A name like GetTempTableName's for a table the caller creates at once.
    // On disk its data, index and BLOB files are reserved as sort runs are:
    // created empty, exclusively, never through a link, private to this
    // user; a number with any of the three names taken is passed over. A
    // table without BLOB columns never opens its BLOB file: withBlobFile
    // false leaves that name free (but still unused). The caller deletes
    // the table (or the BLOB file it reserved and does not use).
    std::string ReserveTempTableName(bool inMemory, bool withBlobFile = true);

    // Raises the engine error of a table that cannot start, after rolling
    // back every table; the directory is then not in a transaction.
    void StartTransaction();
    void Commit(bool endTransaction);
    void Rollback();

protected:
    // The one place table objects are made (the open-table layer plugs in
    // here); the directory owns what it returns.
    virtual TDataTable* NewTable();

private:
    std::int32_t FindTable(const std::string& name, bool inMemory) const;
    TDataTable* TransientTable(const std::string& name, bool inMemory);

    TDataSession* session_;
    std::string name_;
    std::string path_;
    std::string key_;
    TOwningList<TDataTable> tables_;
    std::int32_t refCount_ = 0;
    bool inTransaction_ = false;
};

}  // namespace vantrel
