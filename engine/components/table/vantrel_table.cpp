// TVantrelTable: opening a table, its definitions, maintenance and the
// master link.
#include "engine/components/table/vantrel_table.h"

#include <algorithm>
#include <cstring>

#include "engine/components/data_set/field_type_mapping.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/rtl/database_error.h"

namespace vantrel {

using namespace dataset;

namespace {
// Size of the field descriptor buffer that CreateTable and AlterTable hand to the engine, and the
// most fields either call accepts before raising "Too many fields".
constexpr std::size_t kMaxFieldDescriptors = 1024;
// Size of the index descriptor buffer, counting slot 0, which the primary index takes or which
// stays empty when there is none; the "Too many indexes" checks count that slot.
constexpr std::size_t kMaxIndexDescriptors = 33;
}  // namespace

// ---------------------------------------------------------------- master link

void TVantrelMasterDataLink::SetFieldNames(const std::string& names) {
    // An unchanged list returns early, so assigning the same names does not rebuild the field list
    // or re-run the master handlers.
    if (names == fieldNames_) return;
    fieldNames_ = names;
    ActiveChanged();
}

// Rebuilds the linked master fields from the names, then tells the table either to follow the
// master again or to drop its range.
void TVantrelMasterDataLink::ActiveChanged() {
    fields_.clear();
    if (Active()) {
        // If the master cannot resolve a name, the list is emptied before the error goes on, so
        // the link is never left with only some of the fields.
        try {
            DataSet()->GetFieldList(fields_, fieldNames_);
        } catch (...) {
            fields_.clear();
            throw;
        }
    }
    // A detail that is closed, or open but still inactive, has no range to change yet;
    // AfterCursorOpen applies it later through CheckMasterRange.
    if (!table_.Active() || table_.State() == dsInactive) return;
    // A link with no resolved fields counts as disabled, so the detail cancels its range instead
    // of filtering on nothing.
    if (Active() && !fields_.empty()) table_.MasterChanged();
    else table_.MasterDisabled();
}

// Only an open detail table has pending state to settle when the master asks its links to enter
// browse mode.
void TVantrelMasterDataLink::CheckBrowseMode() {
    if (table_.Active()) table_.CheckBrowseMode();
}

void TVantrelMasterDataLink::RecordChanged(TField* field) {
    // Changes are ignored while the master is in key-entry state, while the detail is closed, or
    // when no master fields are linked.
    if (DataSource() == nullptr || DataSource()->State() == dsSetKey || !table_.Active() || fields_.empty()) return;
    // A null field means the whole master record changed; a named field only matters when it is
    // one of the linked master fields.
    if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    table_.MasterChanged();
}

// ---------------------------------------------------------------- lifetime

TVantrelTable::TVantrelTable(TComponent* owner)
    : TVantrelDBDataSet(owner), masterLink_(std::make_unique<TVantrelMasterDataLink>(*this)) {
    // Field definitions that are out of date are refilled from the table on demand; any change to
    // either definition list marks the definitions for storing (DefChanged).
    FieldDefs().OnUpdate = [this] { InitFieldDefs(); };
    FieldDefs().OnChange = [this] { DefChanged(); };
    indexDefs_.OnChange = [this] { DefChanged(); };
    // Loads the restructure field list from the table's own descriptors, which are numbered from
    // 1, under dbfTable, and then marks the list loaded so it is not read again until a property
    // change resets it.
    restructureFields_.OnUpdate = [this] {
        Maintain(dbfTable, [&] {
            std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(false);
            cursor->OpenForDescriptors();
            restructureFields_.Clear();
            for (std::int32_t no = 1; no <= cursor->GetFieldCount(); ++no) {
                TFieldDescriptor d;
                cursor->GetFieldDesc(no, d);
                restructureFields_.AddFromDescriptor(d, d.Required != 0, no, d.CharCase, d.DefaultValue.Get(),
                                                     d.MinValue.Get(), d.MaxValue.Get(), d.Description.Get());
            }
            cursor->Close(false);
        });
        restructureFields_.SetLoaded(true);
    };
    // Read from the descriptors, not the framework's index definitions: a
    // restructure of the reloaded list must keep each index's compression.
    restructureIndexes_.OnUpdate = [this] {
        Maintain(dbfIndexList, [&] {
            std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(false);
            cursor->OpenForDescriptors();
            // Maps field number to name, so names[0] holds field 1; a negative field count gives
            // an empty map.
            std::vector<std::string> names(static_cast<std::size_t>(std::max(cursor->GetFieldCount(), 0)));
            for (std::int32_t no = 1; no <= cursor->GetFieldCount(); ++no) {
                TFieldDescriptor d;
                cursor->GetFieldDesc(no, d);
                names[static_cast<std::size_t>(no - 1)] = d.Name.Get();
            }
            restructureIndexes_.Clear();
            // Slot 0 is the primary index and is skipped when the table has none; GetIndexCount
            // counts only the secondary indexes, hence the inclusive bound. For example, a primary
            // index and two secondaries give i = 0, 1, 2.
            for (std::int32_t i = cursor->HasNoPrimaryIndex() ? 1 : 0; i <= cursor->GetIndexCount(); ++i) {
                TIndexDescriptor d;
                cursor->GetIndexDesc(i, d);
                TIndexOptions options = 0;
                if (i == 0) options |= ixPrimary;
                if (d.Descending) options |= ixDescending;
                if (d.CaseInsensitive) options |= ixCaseInsensitive;
                if (d.Unique) options |= ixUnique;
                std::string fields;
                for (int f = 0; f < d.FieldCount; ++f) {
                    // Field numbers outside the table's fields are dropped rather than indexing
                    // past the map.
                    if (d.FieldNumbers[f] < 1 || d.FieldNumbers[f] > static_cast<int>(names.size())) continue;
                    if (!fields.empty()) fields += ';';
                    fields += names[static_cast<std::size_t>(d.FieldNumbers[f] - 1)];
                }
                // Unlike ReadIndexDefs, this passes the descriptor's compression on, so AlterTable
                // rebuilds each index with the same setting.
                restructureIndexes_.Add(d.Name.Get(), fields, options, d.Compression);
            }
            cursor->Close(false);
        });
        restructureIndexes_.SetLoaded(true);
    };
}

TVantrelTable::~TVantrelTable() {
    // Detaching the master source after Destroying keeps master events from reaching MasterChanged
    // while the table's members are being torn down.
    Destroying();
    masterLink_->SetDataSource(nullptr);
}

// ---------------------------------------------------------------- properties

void TVantrelTable::SetTableName(const std::string& name) {
    if (name == tableName_) return;
    CheckInactive();
    // Splits at the last '/' or ':'. For example, "data/orders" sets the database name "data/" and
    // the table name "orders". An in-memory table keeps its "Memory" database, and only the
    // directory part is dropped.
    const std::size_t slash = name.find_last_of("/:");
    if (slash != std::string::npos) {
        if (!inMemory_) SetDatabaseName(name.substr(0, slash + 1));
        tableName_ = name.substr(slash + 1);
    } else {
        tableName_ = name;
    }
    // Goes through the DataEvent override, which marks the cached index and restructure
    // definitions stale for the new table.
    DataEvent(dePropertyChange, 0);
}

void TVantrelTable::SetExclusive(bool value) {
    CheckInactive();
    exclusive_ = value;
}

void TVantrelTable::SetReadOnly(bool value) {
    CheckInactive();
    readOnly_ = value;
}

void TVantrelTable::SetInMemory(bool value) {
    CheckInactive();
    inMemory_ = value;
    // An in-memory table always uses the "Memory" database. Turning the option off leaves the
    // database name as it is.
    if (value) SetDatabaseName("Memory");
}

void TVantrelTable::SetMasterSource(TDataSource* source) {
    // The master's own chain of masters must not lead back here.
    TDataSource* step = source;
    // Walks up the chain of masters from the new source. The walk ends at a source with no data
    // set, or after 1000 steps, so a loop that does not pass through this table cannot hang it.
    for (int steps = 0; step != nullptr && steps < 1000; ++steps) {
        if (step->DataSet() == this) rtl::DatabaseError("Circular datalinks are not allowed");
        step = step->DataSet() != nullptr ? step->DataSet()->GetDataSource() : nullptr;
    }
    masterLink_->SetDataSource(source);
}

void TVantrelTable::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == dePropertyChange) {
        // Any property change, such as table name, index or structure, invalidates all three
        // cached definition lists, so each one is read again from the table on next use.
        indexDefsLoaded_ = false;
        restructureFields_.SetLoaded(false);
        restructureIndexes_.SetLoaded(false);
    }
    TVantrelDBDataSet::DataEvent(event, info);
}

// ---------------------------------------------------------------- cursor

std::unique_ptr<TDataCursor> TVantrelTable::NewMaintenanceCursor(bool exclusive) {
    // Creates a cursor but does not open it. The caller chooses Open, OpenForDescriptors, or a
    // table-level call such as DeleteTable, and the cursor lives only as long as the returned
    // pointer.
    if (tableName_.empty()) rtl::DatabaseError("Missing table name.");
    auto cursor = std::make_unique<TDataCursor>(Database()->EngineDirectory());
    // Table names longer than 255 characters are cut to 255 before they reach the engine;
    // CreateCursor and CreateTable do the same.
    cursor->SetTableName(tableName_.substr(0, 255));
    cursor->SetExclusive(exclusive);
    cursor->SetReadOnly(readOnly_);
    cursor->SetInMemory(inMemory_);
    // Maintenance cursors read in sequence only; the data set's own cursor in CreateCursor does
    // not set this.
    cursor->SetSequentialAccess(true);
    cursor->SetPasswordCallback(Database()->Session(), &TVantrelSession::SessionPasswordCallback);
    return cursor;
}

// Runs `body` with `flag` set, and clears the flag afterwards even when `body` throws, through
// THold's destructor.
void TVantrelTable::Maintain(TDBFlag flag, const std::function<void()>& body) {
    // A nested call under the same flag leaves it to the outer one.
    struct THold {
        TVantrelTable& table;
        TDBFlag flag;
        bool taken;
        ~THold() {
            if (taken) table.SetDBFlag(flag, false);
        }
    } hold{*this, flag, !DBFlag(flag)};
    if (hold.taken) SetDBFlag(flag, true);
    // The engine call guard is held for the whole body and released before THold clears the flag,
    // because locals are destroyed in reverse order.
    TEngineCall call(*this);
    body();
}

std::unique_ptr<TDataCursor> TVantrelTable::CreateCursor() {
    if (tableName_.empty()) rtl::DatabaseError("Missing table name.");
    // An in-memory table is made and dropped around opening only in a
    // designer, and there is none here: it is created with CreateTable.
    indexDefsLoaded_ = false;
    // The index is resolved before the cursor opens, so an IndexFieldNames value is turned into an
    // index name, or into empty for the primary index.
    const std::string index = ResolveIndexName(indexText_, byFieldNames_);
    auto cursor = std::make_unique<TDataCursor>(Database()->EngineDirectory());
    cursor->SetTableName(tableName_.substr(0, 255));
    cursor->SetExclusive(exclusive_);
    cursor->SetReadOnly(readOnly_);
    cursor->SetInMemory(inMemory_);
    cursor->SetPasswordCallback(Database()->Session(), &TVantrelSession::SessionPasswordCallback);
    cursor->Open();
    // The engine can open the table read-only even when read-write was asked for. Keeping its
    // answer makes GetCanModify and ReadOnly() report what the cursor really allows.
    readOnly_ = cursor->ReadOnly();
    cursor->SwitchToIndex(index);
    return cursor;
}

void TVantrelTable::DestroyCursor() {
    // A clone made for Locate must not outlive the cursor it was cloned from.
    ResetLookupCursor();
    TVantrelDBDataSet::DestroyCursor();
}

// Also clears the cached key, so the next GetLookupCursor builds a fresh choice.
void TVantrelTable::ResetLookupCursor() {
    lookupCursor_.reset();
    lookupFields_.clear();
    lookupKnown_ = false;
}

TDataCursor* TVantrelTable::GetLookupCursor(const std::string& keyFields, bool caseInsensitive) {
    // The last answer is cached per key fields and case mode, including a null answer, so a
    // repeated call with the same arguments does not search the index definitions again.
    if (lookupKnown_ && keyFields == lookupFields_ && caseInsensitive == lookupCaseInsensitive_)
        return lookupCursor_.get();
    lookupCursor_.reset();
    lookupFields_ = keyFields;
    lookupCaseInsensitive_ = caseInsensitive;
    lookupKnown_ = true;
    // A clone would not see the range: Locate must stay inside it.
    if (Cursor()->RangeActive()) return nullptr;
    UpdateIndexDefs();
    TIndexDef* def = indexDefs_.GetIndexForFields(keyFields, caseInsensitive);
    // The index must match the case mode exactly. A case-insensitive Locate cannot use a
    // case-sensitive index, and the reverse is also refused.
    if (def == nullptr || HasOption(def->Options, ixCaseInsensitive) != caseInsensitive) return nullptr;
    std::unique_ptr<TDataCursor> clone = Cursor()->Clone();
    // The engine selects the primary index by an empty name.
    clone->SwitchToIndex(HasOption(def->Options, ixPrimary) ? std::string() : def->Name);
    lookupCursor_ = std::move(clone);
    return lookupCursor_.get();
}

void TVantrelTable::AfterCursorOpen() {
    // Index definitions must be current before the master range is set, since the range is built
    // on the fields of the current index.
    UpdateIndexDefs();
    CheckMasterRange();
}

std::string TVantrelTable::ResolveIndexName(const std::string& text, bool byFieldNames) {
    // An index name, or an empty text, is passed through unchanged; only field lists are looked
    // up.
    if (text.empty() || !byFieldNames) return text;
    UpdateIndexDefs();
    const TIndexDef& def = indexDefs_.FindIndexForFields(text);
    // Gives an empty name for the primary index, the form SwitchToIndex expects.
    return HasOption(def.Options, ixPrimary) ? std::string() : def.Name;
}

void TVantrelTable::SetIndex(const std::string& text, bool byFieldNames) {
    // Runs on every call while open, even when the index does not change.
    if (Active()) CheckBrowseMode();
    if (text == indexText_ && byFieldNames == byFieldNames_) return;
    if (Active()) {
        // The switch comes first, so if the index cannot be resolved or switched, the stored index
        // text keeps its old value.
        SwitchIndex(ResolveIndexName(text, byFieldNames));
        indexText_ = text;
        byFieldNames_ = byFieldNames;
        // The lookup clone was tied to the old index choice, and the master range must be rebuilt
        // on the new index's fields before the cursor resyncs.
        ResetLookupCursor();
        CheckMasterRange();
        Resync({});
        return;
    }
    // While closed, only the text is stored; CreateCursor resolves it when the table opens.
    indexText_ = text;
    byFieldNames_ = byFieldNames;
}

void TVantrelTable::InitFieldDefs() {
    if (tableName_.empty()) rtl::DatabaseError("Missing table name.");
    // While open, the definitions come from the data set's own cursor; otherwise a temporary
    // cursor is opened and closed under dbfFieldList.
    if (Cursor() != nullptr) {
        InitFieldDefsFrom(*Cursor());
        return;
    }
    Maintain(dbfFieldList, [&] {
        std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(false);
        cursor->Open();
        InitFieldDefsFrom(*cursor);
        cursor->Close(false);
    });
}

void TVantrelTable::UpdateIndexDefs() {
    if (indexDefsLoaded_) return;
    // ReadIndexDefs names index fields through the field definitions, so those must be current
    // first.
    FieldDefs().Update();
    if (Cursor() != nullptr) {
        ReadIndexDefs(*Cursor());
    } else {
        Maintain(dbfIndexList, [&] {
            std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(false);
            cursor->Open();
            ReadIndexDefs(*cursor);
            cursor->Close(false);
        });
    }
    // Marked only after a successful read; if reading throws, the next call tries again.
    indexDefsLoaded_ = true;
}

void TVantrelTable::ReadIndexDefs(TDataCursor& cursor) {
    // Field numbers name the field definitions that carry them (a hidden
    // field has none and is left out).
    std::vector<std::string> names(static_cast<std::size_t>(std::max(cursor.GetFieldCount(), 0)));
    // Only definitions whose FieldNo falls within the cursor's fields fill a slot. Slots for
    // fields with no definition stay empty, and their index fields are skipped below.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& def = FieldDefs()[i];
        if (def.FieldNo >= 1 && def.FieldNo <= static_cast<int>(names.size()))
            names[static_cast<std::size_t>(def.FieldNo - 1)] = def.Name;
    }
    indexDefs_.Clear();
    for (std::int32_t i = cursor.HasNoPrimaryIndex() ? 1 : 0; i <= cursor.GetIndexCount(); ++i) {
        TIndexDescriptor d;
        cursor.GetIndexDesc(i, d);
        TIndexOptions options = 0;
        if (i == 0) options |= ixPrimary;
        if (d.Descending) options |= ixDescending;
        if (d.CaseInsensitive) options |= ixCaseInsensitive;
        if (d.Unique) options |= ixUnique;
        std::string fields;
        // Joins the names with ';'. For example, field numbers {2, 1} on fields A and B give
        // "B;A". An index whose fields are all skipped gets an empty field list.
        for (int f = 0; f < d.FieldCount; ++f) {
            if (d.FieldNumbers[f] < 1 || d.FieldNumbers[f] > static_cast<int>(names.size()) ||
                names[static_cast<std::size_t>(d.FieldNumbers[f] - 1)].empty())
                continue;
            if (!fields.empty()) fields += ';';
            fields += names[static_cast<std::size_t>(d.FieldNumbers[f] - 1)];
        }
        indexDefs_.Add(d.Name.Get(), fields, options);
    }
}

// ---------------------------------------------------------------- master and detail

void TVantrelTable::DoOnNewRecord() {
    // Copies each master field into the matching field of the current index, in order, so a new
    // detail record falls inside the master range before the user's OnNewRecord handler runs.
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        const std::vector<TField*>& master = masterLink_->Fields();
        for (std::size_t i = 0; i < master.size(); ++i) IndexField(static_cast<int>(i)).Assign(*master[i]);
    }
    TVantrelDBDataSet::DoOnNewRecord();
}

void TVantrelTable::MasterChanged() {
    // Settles the detail's own state before its range moves to the new master record.
    CheckBrowseMode();
    SetLinkRanges(masterLink_->Fields());
    // Moves to the first record only when ApplyKeyRange reports true; otherwise the position is
    // left alone.
    if (ApplyKeyRange()) First();
}

void TVantrelTable::MasterDisabled() { CancelRange(); }

void TVantrelTable::CheckMasterRange() {
    // Runs after open and after an index switch. It applies the range without moving to the first
    // record, which MasterChanged does.
    if (!masterLink_->Active() || masterLink_->Fields().empty()) return;
    SetLinkRanges(masterLink_->Fields());
    ApplyKeyRange();
}

// ---------------------------------------------------------------- maintenance

bool TVantrelTable::Exists() {
    // An open table exists by definition. An empty name answers false without calling the engine.
    if (Active()) return true;
    if (tableName_.empty()) return false;
    bool exists = false;
    Maintain(dbfTable, [&] { exists = Database()->EngineDirectory()->TableExists(tableName_, inMemory_); });
    return exists;
}

// Only the first definition marked primary is moved to the front; any later one keeps its place
// among the rest. For example, options {none, primary, none} give the order {1, 0, 2} with
// hasPrimary true.
std::vector<int> TVantrelTable::PrimaryFirst(const std::vector<TIndexOptions>& options, bool& hasPrimary) {
    std::vector<int> order;
    int primary = -1;
    for (std::size_t i = 0; i < options.size() && primary < 0; ++i)
        if (HasOption(options[i], ixPrimary)) primary = static_cast<int>(i);
    hasPrimary = primary >= 0;
    if (hasPrimary) order.push_back(primary);
    for (int i = 0; i < static_cast<int>(options.size()); ++i)
        if (i != primary) order.push_back(i);
    return order;
}

void TVantrelTable::CreateTable() {
    CheckInactive();
    // With no field definitions, they are built from the data set's data fields; calculated and
    // lookup fields have no column and are left out.
    if (FieldDefs().Count() == 0) {
        for (int i = 0; i < FieldCount(); ++i) {
            TField& field = *Fields(i);
            if (field.FieldKind() != fkData) continue;
            FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
        }
    }
    Maintain(dbfTable, [&] {
        // The buffer always holds kMaxFieldDescriptors entries; the engine reads only the first
        // params.FieldCount of them.
        std::vector<TFieldDescriptor> fields(kMaxFieldDescriptors);
        const int fieldCount = FieldDefs().Count();
        if (fieldCount > static_cast<int>(kMaxFieldDescriptors)) rtl::DatabaseError("Too many fields");
        for (int i = 0; i < fieldCount; ++i) {
            TFieldDescriptor& d = fields[static_cast<std::size_t>(i)];
            FillFieldDescriptor(d, FieldDefs()[i].Name, FieldDefs()[i].Size, FieldDefs()[i].DataType);
            // The engine numbers fields from 1, in definition order.
            d.FieldNumber = static_cast<std::uint16_t>(i + 1);
            d.Required = FieldDefs()[i].Required ? 1 : 0;
        }
        std::vector<TIndexOptions> options;
        for (int i = 0; i < indexDefs_.Count(); ++i) options.push_back(indexDefs_[i].Options);
        bool hasPrimary = false;
        const std::vector<int> order = PrimaryFirst(options, hasPrimary);
        // Without a primary index, slot 0 stays empty and the definitions start at slot 1, so they
        // need one more slot. For example, 33 definitions with no primary need 34 slots and raise
        // "Too many indexes".
        if (static_cast<std::size_t>(indexDefs_.Count()) + (hasPrimary ? 0 : 1) > kMaxIndexDescriptors)
            rtl::DatabaseError("Too many indexes");
        // The primary definition goes first in the definitions too.
        if (hasPrimary && order.front() != 0) {
            TIndexDefs sorted;
            for (int i : order) sorted.Add(indexDefs_[i].Name, indexDefs_[i].Fields, indexDefs_[i].Options);
            indexDefs_.Clear();
            for (int i = 0; i < sorted.Count(); ++i) indexDefs_.Add(sorted[i].Name, sorted[i].Fields, sorted[i].Options);
        }
        std::vector<TIndexDescriptor> indexes(kMaxIndexDescriptors);
        for (int i = 0; i < indexDefs_.Count(); ++i) {
            const std::size_t slot = static_cast<std::size_t>(hasPrimary ? i : i + 1);
            FillIndexDescriptor(indexes[slot], indexDefs_[i].Name, indexDefs_[i].Options, indexDefs_[i].Fields,
                                FieldDefs());
        }
        TDataCursor cursor(Database()->EngineDirectory());
        cursor.SetTableName(tableName_.substr(0, 255));
        cursor.SetInMemory(inMemory_);
        cursor.SetReadOnly(false);
        cursor.SetExclusive(true);
        TCreateTableParams params;
        params.UserMajorVersion = 1;
        params.BlobBlockSize = 512;
        params.FieldCount = fieldCount;
        params.Fields = fields.data();
        // IndexCount counts only the secondary indexes. For example, three definitions with one
        // primary give slot 0 for the primary, slots 1 and 2 for the others, and IndexCount 2.
        params.IndexCount = hasPrimary ? indexDefs_.Count() - 1 : indexDefs_.Count();
        params.Indexes = indexes.data();
        params.AllowNoPrimaryIndex = true;
        cursor.CreateTable(params);
    });
    // The new table's indexes may differ from the definitions held, so they are read again on next
    // use.
    indexDefsLoaded_ = false;
}

void TVantrelTable::DeleteTable() {
    CheckInactive();
    // The cursor is exclusive and never opened; the engine removes the table through it.
    Maintain(dbfTable, [&] { NewMaintenanceCursor(true)->DeleteTable(); });
}

void TVantrelTable::RenameTable(const std::string& newName) {
    CheckInactive();
    Maintain(dbfTable, [&] { NewMaintenanceCursor(true)->RenameTable(newName); });
    // The new name is stored only after the engine has renamed the table. If the rename throws,
    // the component keeps the old name.
    tableName_ = newName;
    DataEvent(dePropertyChange, 0);
}

void TVantrelTable::EmptyTable() {
    CheckInactive();
    Maintain(dbfTable, [&] {
        // Emptying needs the table open and held exclusively.
        std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(true);
        cursor->Open();
        cursor->EmptyTable();
        cursor->Close(false);
    });
}

void TVantrelTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options) {
    CheckInactive();
    // FillIndexDescriptor turns field names into field numbers through the field definitions, so
    // these are refreshed first.
    FieldDefs().Update();
    TIndexDescriptor descriptor;
    FillIndexDescriptor(descriptor, name, options, fields, FieldDefs());
    Maintain(dbfTable, [&] {
        std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(true);
        cursor->Open();
        cursor->AddIndex(descriptor);
        cursor->Close(false);
    });
    // Marks the cached index definitions stale, so the new index shows up in IndexDefs on next
    // use.
    DataEvent(dePropertyChange, 0);
}

void TVantrelTable::DeleteIndex(const std::string& name) {
    CheckInactive();
    Maintain(dbfTable, [&] {
        std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(true);
        cursor->Open();
        cursor->DeleteIndex(name, true);
        cursor->Close(false);
    });
    DataEvent(dePropertyChange, 0);
}

void TVantrelTable::RepairTable() {
    CheckInactive();
    Maintain(dbfTable, [&] {
        std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(true);
        // Both callbacks get this table as their context, and the static handlers below cast it
        // back.
        cursor->SetVerifyProgressCallback(this, &TVantrelTable::DoRepairProgress);
        cursor->SetVerifyLogCallback(this, &TVantrelTable::DoRepairLog);
        cursor->VerifyTable();
    });
}

void TVantrelTable::AlterTable(const TAlterTableArgs& args) {
    CheckInactive();
    Maintain(dbfTable, [&] {
        // Takes its fields and indexes from the restructure lists, which the OnUpdate handlers in
        // the constructor fill from the table.
        const int fieldCount = restructureFields_.Count();
        if (fieldCount > static_cast<int>(kMaxFieldDescriptors)) rtl::DatabaseError("Too many fields");
        std::vector<TFieldDescriptor> fields(kMaxFieldDescriptors);
        for (int i = 0; i < fieldCount; ++i)
            FillRestructureFieldDescriptor(fields[static_cast<std::size_t>(i)], restructureFields_.Items(i));
        std::vector<TIndexOptions> options;
        for (int i = 0; i < restructureIndexes_.Count(); ++i) options.push_back(restructureIndexes_.Items(i).Options);
        bool hasPrimary = false;
        const std::vector<int> order = PrimaryFirst(options, hasPrimary);
        if (static_cast<std::size_t>(order.size()) + (hasPrimary ? 0 : 1) > kMaxIndexDescriptors)
            rtl::DatabaseError("Too many indexes");
        std::vector<TIndexDescriptor> indexes(kMaxIndexDescriptors);
        // Unlike CreateTable, this places the primary index first through `order` alone and leaves
        // the restructure list in its own order.
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::size_t slot = hasPrimary ? i : i + 1;
            FillRestructureIndexDescriptor(indexes[slot], restructureIndexes_.Items(order[i]), restructureFields_);
        }
        std::unique_ptr<TDataCursor> cursor = NewMaintenanceCursor(true);
        cursor->SetAlterProgressCallback(this, &TVantrelTable::DoRestructureProgress);
        cursor->SetAlterNoticeCallback(this, &TVantrelTable::DoDataLost);
        TAlterTableParams params;
        params.LanguageID = static_cast<std::int16_t>(args.LanguageID);
        params.SortID = static_cast<std::int16_t>(args.SortID);
        params.UserMajorVersion = args.UserMajorVersion;
        params.UserMinorVersion = args.UserMinorVersion;
        params.Encrypted = args.Encrypted;
        params.Password = args.Password.substr(0, 255);
        params.Description = args.Description.substr(0, 255);
        params.BlobBlockSize = args.BlobBlockSize;
        params.FieldCount = fieldCount;
        params.Fields = fields.data();
        params.IndexCount = hasPrimary ? static_cast<std::int32_t>(order.size()) - 1
                                       : static_cast<std::int32_t>(order.size());
        params.Indexes = indexes.data();
        params.AllowNoPrimaryIndex = true;
        // The default of -1 keeps the table's own auto-increment counter.
        params.LastAutoInc = args.LastAutoInc;
        params.NoBackup = args.NoBackup;
        cursor->AlterTable(params);
    });
    // After the restructure, every cached definition list is stale.
    DataEvent(dePropertyChange, 0);
}

std::uint16_t TVantrelTable::GetUserMajorVersion() {
    // An open table answers from its own cursor; a closed one opens nothing and reads through a
    // temporary maintenance cursor, as the getters below also do.
    if (Active()) return Cursor()->GetUserMajorVersion();
    std::uint16_t version = 0;
    Maintain(dbfTable, [&] { version = NewMaintenanceCursor(false)->GetUserMajorVersion(); });
    return version;
}

std::uint16_t TVantrelTable::GetUserMinorVersion() {
    if (Active()) return Cursor()->GetUserMinorVersion();
    std::uint16_t version = 0;
    Maintain(dbfTable, [&] { version = NewMaintenanceCursor(false)->GetUserMinorVersion(); });
    return version;
}

std::int32_t TVantrelTable::GetLastRecordId() {
    if (Active()) return Cursor()->GetLastRecordId();
    std::int32_t id = 0;
    Maintain(dbfTable, [&] { id = NewMaintenanceCursor(false)->GetLastRecordId(); });
    return id;
}

std::string TVantrelTable::GetDescription() {
    std::string text;
    if (Active()) {
        Cursor()->GetDescription(text);
        return text;
    }
    Maintain(dbfTable, [&] { NewMaintenanceCursor(false)->GetDescription(text); });
    return text;
}

// Each callback goes on whether or not a handler is assigned.
void TVantrelTable::DoRepairProgress(void* context, std::int32_t current, std::int32_t percent) {
    auto* table = static_cast<TVantrelTable*>(context);
    // The engine's percent is narrowed to 16 bits for the event.
    if (table->OnRepairProgress) table->OnRepairProgress(*table, current, static_cast<std::int16_t>(percent));
}

void TVantrelTable::DoRepairLog(void* context, const std::string& line) {
    auto* table = static_cast<TVantrelTable*>(context);
    if (table->OnRepairLog) table->OnRepairLog(*table, line);
}

void TVantrelTable::DoRestructureProgress(void* context, std::int32_t current, std::int32_t percent) {
    auto* table = static_cast<TVantrelTable*>(context);
    if (table->OnRestructureProgress)
        table->OnRestructureProgress(*table, current, static_cast<std::int16_t>(percent));
}

// With no OnDataLost handler, continueWork and stopAsking keep whatever the engine passed in.
void TVantrelTable::DoDataLost(void* context, std::int32_t cause, const std::string& text, bool& continueWork,
                               bool& stopAsking) {
    auto* table = static_cast<TVantrelTable*>(context);
    if (table->OnDataLost) table->OnDataLost(*table, cause, text, continueWork, stopAsking);
}

}  // namespace vantrel
