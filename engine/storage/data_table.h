#pragma once
// One open table of a database directory, shared by every cursor of the
// session that opens the same name with the same in-memory setting. This is
// the part of the open table that the directory and the data file rely on:
// its name, open flags, use count, transaction mark and the facts the record
// cache asks about (write lock, written-to, primary index). Owning and
// opening the table's files is the open-table layer's work and plugs into
// the virtual operations below. Owned by its directory's table list.
#include <cstdint>
#include <string>

#include "engine/support/engine_heap.h"

namespace vantrel {

class TDataDirectory;
class TDataSession;
struct TFieldDescriptor;
struct TIndexDescriptor;

// The arguments of a table's creation, in the order the engine passes them.
struct TCreateTableArgs {
    std::int16_t LanguageID = 0;
    std::int16_t SortID = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    std::uint32_t BlobBlockSize = 0;
    std::int32_t FieldCount = 0;
    const TFieldDescriptor* Fields = nullptr;
    std::int32_t IndexCount = 0;
    const TIndexDescriptor* Indexes = nullptr;
};

class TDataTable : public TEngineObject {
public:
    explicit TDataTable(TDataDirectory* directory) : directory_(directory) {}
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;
    virtual ~TDataTable() = default;

    TDataDirectory* Directory() const { return directory_; }
    // The session of the directory; nullptr for a table without one.
    TDataSession* Session() const;

    // Adds ".DAT" when the name has no extension.
    void SetTableName(const std::string& name);
    const std::string& TableName() const { return tableName_; }

    std::int32_t UseCount() const { return useCount_; }
    void AddUse() { ++useCount_; }
    bool Opened() const { return opened_; }
    bool InTransaction() const { return transactionActive_; }
    // The table lock or a transaction: dirty records must stay in memory.
    bool WriteLocked() const { return TableLockHeld || transactionActive_; }
    bool WrittenTo() const { return writtenTo_; }
    void MarkWrittenTo() { writtenTo_ = true; }

    virtual void Open();
    // Lowers the use count (never below 0); the table stays open while it
    // is in use or in a transaction.
    virtual void Close(bool dropTemporary);
    virtual void CreateTable(const TCreateTableArgs& args);
    virtual void DeleteFiles() {}
    virtual void RenameFiles(const std::string& newName, bool asBackup);
    virtual void StartTransaction();
    virtual void Commit(bool endTransaction);
    virtual void Rollback();

    // What the index file will answer: whether the table has a primary
    // index, and its count of live records (set after a sort).
    virtual bool HasPrimaryIndex() const { return !NoPrimaryIndex; }
    virtual void SetIndexRecordCount(std::int32_t count) { IndexRecordCount = count; }

    bool Exclusive = false;
    bool ReadOnly = false;
    bool InMemory = false;
    bool Temporary = false;
    bool Sequential = false;
    bool QueryResult = false;
    bool PhysicalOrder = false;
    bool TableLockHeld = false;
    bool NoPrimaryIndex = false;
    std::int32_t IndexRecordCount = 0;

protected:
    TDataDirectory* directory_;
    std::string tableName_;
    std::int32_t useCount_ = 0;
    bool opened_ = false;
    bool transactionActive_ = false;
    bool writtenTo_ = false;
};

}  // namespace vantrel
