#pragma once
// TVantrelTable: the data set over one table of a database. It opens a
// cursor on the table with its options and index, reads the framework's
// field and index definitions from the table, follows a master data set
// through a range on its own index (TVantrelMasterDataLink), and carries
// the maintenance calls the programs use: create, delete, rename, empty,
// index changes, restructure and repair, each through a private cursor that
// lives only for the call.
//
// Owns its index definitions, restructure lists, master link and the
// lookup cursor (a clone of its cursor on an index that serves a Locate).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_set/restructure_defs.h"
#include "engine/components/data_set/vantrel_data_set.h"
#include "platform/dataset/data_set/data_link.h"
#include "platform/dataset/definitions/index_defs.h"

namespace vantrel {

class TVantrelTable;

using TProgressEvent = std::function<void(TVantrelTable& sender, std::int32_t currentRecord, std::int16_t percent)>;
using TLogEvent = std::function<void(TVantrelTable& sender, const std::string& message)>;
using TUpgradeProgressEvent =
    std::function<void(TVantrelTable& sender, const std::string& upgradeStep, std::int16_t percent)>;
// The engine's data-loss cause of a restructure, passed through unchanged.
using TDataLossCause = std::int32_t;
using TDataLostEvent = std::function<void(TVantrelTable& sender, TDataLossCause cause, const std::string& context,
                                          bool& continueRestructure, bool& stopAsking)>;

// The link of a detail table to its master: the master fields named by
// MasterFields, and the table's handlers for a master change and for the
// master going away.
class TVantrelMasterDataLink : public dataset::TDataLink {
public:
    explicit TVantrelMasterDataLink(TVantrelTable& table) : table_(table) {}

    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& names);
    const std::vector<dataset::TField*>& Fields() const { return fields_; }

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(dataset::TField* field) override;

private:
    TVantrelTable& table_;
    std::string fieldNames_;
    std::vector<dataset::TField*> fields_;  // the master's, not owned
};

// The arguments of AlterTable besides the restructure lists.
struct TAlterTableArgs {
    std::uint16_t LanguageID = 0;
    std::uint16_t SortID = 0;
    std::uint16_t UserMajorVersion = 1;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password{};
    std::string Description{};
    std::uint16_t BlobBlockSize = 512;
    std::int32_t LastAutoInc = -1;  // -1 keeps the table's counter
    bool NoBackup = false;
};

class TVantrelTable : public TVantrelDBDataSet {
public:
    explicit TVantrelTable(dataset::TComponent* owner);
    ~TVantrelTable() override;

    // The engine generation the table files belong to; writing it changes
    // nothing.
    static std::string EngineVersion() { return "2.08"; }
    void SetEngineVersion(const std::string&) {}
    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& name);
    std::string IndexName() const { return byFieldNames_ ? std::string() : indexText_; }
    void SetIndexName(const std::string& name) { SetIndex(name, false); }
    std::string IndexFieldNames() const { return byFieldNames_ ? indexText_ : std::string(); }
    void SetIndexFieldNames(const std::string& names) { SetIndex(names, !names.empty()); }
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool InMemory() const { return inMemory_; }
    void SetInMemory(bool value);

    dataset::TIndexDefs& IndexDefs() { return indexDefs_; }
    // Reads the index definitions from the table unless they are current.
    void UpdateIndexDefs();
    // Reads the field definitions from the table: through the data set's
    // cursor while open, otherwise through a shared maintenance cursor.
    // FieldDefs().Update() calls it when the definitions are not current.
    void InitFieldDefs();
    // Whether the field and index definitions belong to the component's
    // stored settings; any change of either list turns it on, reading them
    // from the table included.
    bool StoreDefs() const { return storeDefs_; }
    void SetStoreDefs(bool value) { storeDefs_ = value; }
    TRestructureFieldDefs& RestructureFieldDefs() { return restructureFields_; }
    TRestructureIndexDefs& RestructureIndexDefs() { return restructureIndexes_; }

    // --- maintenance; all but Exists need a closed table
    bool Exists();
    void CreateTable();
    void DeleteTable();
    void EmptyTable();
    void RenameTable(const std::string& newName);
    void AddIndex(const std::string& name, const std::string& fields, dataset::TIndexOptions options);
    void DeleteIndex(const std::string& name);
    void RepairTable();
    // Restructures the table to the restructure lists.
    void AlterTable(const TAlterTableArgs& args);
    std::uint16_t GetUserMajorVersion();
    std::uint16_t GetUserMinorVersion();
    // The table's auto-increment counter: the last id it has handed out.
    std::int32_t GetLastRecordId();
    // The table's description, as a restructure keeps it.
    std::string GetDescription();

    // --- master and detail
    dataset::TDataSource* MasterSource() const { return masterLink_->DataSource(); }
    void SetMasterSource(dataset::TDataSource* source);
    const std::string& MasterFields() const { return masterLink_->FieldNames(); }
    void SetMasterFields(const std::string& names) { masterLink_->SetFieldNames(names); }
    dataset::TDataSource* GetDataSource() const override { return MasterSource(); }

    TProgressEvent OnRepairProgress, OnRestructureProgress;
    TLogEvent OnRepairLog;
    TDataLostEvent OnDataLost;
    // Kept for the programs that assign them; the engine has no upgrade,
    // index-build, copy or optimize step that reports through them.
    TProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress;
    TLogEvent OnUpgradeLog;
    TUpgradeProgressEvent OnUpgradeProgress;

protected:
    friend class TVantrelMasterDataLink;

    std::unique_ptr<TDataCursor> CreateCursor() override;
    void DestroyCursor() override;
    void ResetLookupCursor() override;
    TDataCursor* GetLookupCursor(const std::string& keyFields, bool caseInsensitive) override;
    void AfterCursorOpen() override;
    void DataEvent(dataset::TDataEvent event, std::intptr_t info) override;
    void DoOnNewRecord() override;
    void DefChanged() { storeDefs_ = true; }
    bool GetCanModify() override { return TVantrelDBDataSet::GetCanModify() && !readOnly_; }

    void MasterChanged();
    void MasterDisabled();
    void CheckMasterRange();

private:
    std::unique_ptr<TDataCursor> NewMaintenanceCursor(bool exclusive);
    std::string ResolveIndexName(const std::string& text, bool byFieldNames);
    void SetIndex(const std::string& text, bool byFieldNames);
    void ReadIndexDefs(TDataCursor& cursor);
    // Calls `body` with the database held open under the use flag.
    void Maintain(TDBFlag flag, const std::function<void()>& body);
    // The definitions with the one marked primary moved first, and whether
    // there is one.
    static std::vector<int> PrimaryFirst(const std::vector<dataset::TIndexOptions>& options, bool& hasPrimary);

    static void DoRepairProgress(void* context, std::int32_t current, std::int32_t percent);
    static void DoRepairLog(void* context, const std::string& line);
    static void DoRestructureProgress(void* context, std::int32_t current, std::int32_t percent);
    static void DoDataLost(void* context, std::int32_t cause, const std::string& text, bool& continueWork,
                           bool& stopAsking);

    bool storeDefs_ = false;
    dataset::TIndexDefs indexDefs_;
    bool indexDefsLoaded_ = false;
    std::unique_ptr<TVantrelMasterDataLink> masterLink_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool inMemory_ = false;
    bool byFieldNames_ = false;
    std::string tableName_;
    std::string indexText_;
    std::unique_ptr<TDataCursor> lookupCursor_;
    std::string lookupFields_;
    bool lookupCaseInsensitive_ = false;
    bool lookupKnown_ = false;
    TRestructureFieldDefs restructureFields_;
    TRestructureIndexDefs restructureIndexes_;
};

}  // namespace vantrel
