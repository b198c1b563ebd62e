// The cursor's life: options, opening and closing, table properties,
// descriptor copies and the read and write brackets.
#include "engine/storage/cursor/data_cursor.h"

#include <cstring>

#include "engine/storage/cursor/cursor_filters.h"

#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/index/index_file.h"
#include "engine/support/text/collation.h"
#include "engine/support/core/engine_settings.h"
#include "engine/support/files/file_handler.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/files/scrambler.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {
// The qualified name lives in the reserved area of the cursor's copies.
constexpr std::size_t kQualifiedNameRoom = 100;

void WriteQualifiedName(TFieldDescriptor& d, const std::string& tableName) {
    std::string name = FileBaseName(RemoveFileExt(tableName)) + "." + d.Name.Get();
    if (name.size() > kQualifiedNameRoom) name.resize(kQualifiedNameRoom);
    d.Reserved[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(d.Reserved + 1, name.data(), name.size());
}
// A text of a header read directly, unscrambled when the table is encrypted.
template <std::size_t N>
std::string HeaderText(TShortString<N> text, bool scrambled) {
    if (text.Length > N) text.Length = N;
    if (scrambled) UnscrambleBuffer(text.Chars, text.Length, EngineSettings().TextSeeds);
    return text.Get();
}
}  // namespace

TDataCursor::TDataCursor(TDataDirectory* directory)
    : TCursorState(directory), filterEngine_(std::make_unique<TCursorFilters>(static_cast<TCursorState&>(*this), *this)) {
    visibleSet_ = NewRecordsBitmap();
    liveSet_ = NewRecordsBitmap();
    layout_.LoadPhysicalOrder();
}

TDataCursor::~TDataCursor() {
    try {
        Close(true);
    } catch (...) {
        // A destructor cannot report; the table's use is released all the same.
    }
    FreeFilters();
    FreeRecordsBitmap(visibleSet_);
    FreeRecordsBitmap(liveSet_);
}

// ---------------------------------------------------------------- options

void TDataCursor::CheckClosed() const {
    if (isOpen_) Raise(err::TableInUse);
}

void TDataCursor::CheckExclusive() const {
    if (!exclusive_) Raise(err::NeedsExclusive);
}

void TDataCursor::CheckNotReadOnly() const {
    if (readOnly_) Raise(err::AccessDenied);
}

void TDataCursor::SetTableName(const std::string& name) {
    const std::string value = RemoveFileExt(name) == name ? name + ".DAT" : name;
    if (value == tableName_) return;
    CheckClosed();
    tableName_ = value;
}

void TDataCursor::SetExclusive(bool value) {
    CheckClosed();
    exclusive_ = value;
}

void TDataCursor::SetIgnoreExclusive(bool value) {
    CheckClosed();
    ignoreExclusive_ = value;
}

void TDataCursor::SetReadOnly(bool value) {
    CheckClosed();
    readOnly_ = value;
}

void TDataCursor::SetInMemory(bool value) {
    CheckClosed();
    inMemory_ = value;
}

void TDataCursor::SetPhysicalOrder(bool value) {
    if (value == physicalOrder_) return;
    CheckClosed();
    physicalOrder_ = value;
}

void TDataCursor::SetTemporary(bool value) {
    if (value == temporary_) return;
    CheckClosed();
    temporary_ = value;
}

void TDataCursor::SetSequentialAccess(bool value) {
    if (value == sequentialAccess_) return;
    CheckClosed();
    sequentialAccess_ = value;
}

bool TDataCursor::HasCallbacks() const {
    return password_.Routine_ || verifyProgress_.Routine_ || verifyLog_.Routine_ || copyProgress_.Routine_ ||
           alterProgress_.Routine_ || alterNotice_.Routine_;
}

bool TDataCursor::AskPassword() { return password_.Routine_ != nullptr && password_.Routine_(password_.Context); }

void TDataCursor::RequirePassword(const std::string& password) {
    TDataSession* session = Session();
    while (session == nullptr || !session->HasPassword(password)) {
        if (!AskPassword()) Raise(err::PasswordRequired);
    }
}

// ---------------------------------------------------------------- open and close

void TDataCursor::Open() {
    if (isOpen_) return;
    fieldDescriptors_.clear();
    TTableOpenOptions options;
    options.Exclusive = exclusive_;
    options.ShareExclusive = ignoreExclusive_;
    options.InMemory = inMemory_;
    options.Temporary = temporary_;
    options.Sequential = sequentialAccess_;
    options.QueryResult = queryResult_;
    options.PhysicalOrder = physicalOrder_;
    TDataTable* table = nullptr;
    std::int32_t result = 0;
    try {
        result = directory_->OpenTable(tableName_, table, options);
    } catch (EVantrelEngineError& e) {
        // The files' own errors name the file; the cursor's name the table.
        const std::uint16_t code = e.GetError(0).ErrorCode;
        Raise(code);
    }
    RaiseResult(result);
    table_ = table;
    filesReadOnly_ = table_->FilesReadOnly() || table_->ReadOnly;
    readOnlyAsSet_ = readOnly_;
    if (filesReadOnly_) readOnly_ = true;
    isOpen_ = true;
    try {
        TDataFile& data = Data();
        if (data.Encrypted()) RequirePassword(data.GetPassword());
        // A repair checks nothing before it mends; a table's first open checks
        // its files before anything is read through them.
        if (!repairing_) RunFirstOpenChecks();
        languageId_ = static_cast<std::uint16_t>(data.LanguageID());
        sortId_ = static_cast<std::uint16_t>(data.SortID());
        GetCharMap(languageId_, sortId_, collationMap_.data());
        SaveChangeCounters();
        LoadDescriptorCopies();
        currentKey_.assign(kMaxKeySize, 0);
        rangeStartKey_.assign(kMaxKeySize, 0);
        rangeEndKey_.assign(kMaxKeySize, 0xFF);
        rangeActive_ = false;
        filterActive_ = false;
        visibleCount_ = 0;
        ClearPosition();
        atBOF_ = atEOF_ = false;
        // A lost index file was made again when the table opened: the first
        // cursor lists the records again so that physical order sees them.
        if (!repairing_) {
            if (table_->IndexesMustBeRebuilt() && !readOnly_) RebuildDeletedIndex();
            LoadIndex(physicalOrder_ ? kPhysicalOrderSlot : 0);
            RecomputeRangeRanks();
            First();
        }
    } catch (...) {
        Close(true);
        throw;
    }
}

void TDataCursor::LoadDescriptorCopies() {
    TDataFile& data = Data();
    tableFieldCount_ = data.FieldCount();
    recordSize_ = data.RecordLength();
    hasValidation_ = hasDefaults_ = hasComputedFields_ = hasAutoInc_ = false;
    fieldDescriptors_.clear();
    fieldDescriptors_.reserve(static_cast<std::size_t>(tableFieldCount_));
    for (std::int32_t i = 1; i <= tableFieldCount_; ++i) {
        TFieldDescriptor d{};
        data.GetFieldDescriptor(i, d);
        WriteQualifiedName(d, tableName_);
        if (IsAutoIncrementField(d)) hasAutoInc_ = true;
        if (d.Required != 0 || d.MinValue.Length != 0 || d.MaxValue.Length != 0) hasValidation_ = true;
        if (d.DefaultValue.Length != 0) hasDefaults_ = true;
        fieldDescriptors_.push_back(d);
    }
    workRecord_.assign(static_cast<std::size_t>(recordSize_), 0);
}

void TDataCursor::Close(bool discardTemporary) {
    if (!isOpen_) return;
    FreeAllBlobs(true);
    FreeFilters();
    while (!lockedRecords_.empty()) {
        try {
            UnlockRecord(lockedRecords_.back());
        } catch (...) {
            lockedRecords_.pop_back();
        }
    }
    filterActive_ = false;
    visibleSet_->ClearAll();
    liveSet_->ClearAll();
    rangeActive_ = false;
    rangeStartKey_.clear();
    rangeEndKey_.clear();
    currentKey_.clear();
    workRecord_.clear();
    ClearPosition();
    visibleCount_ = 0;
    rangeFirstRank_ = rangeLastRank_ = 0;
    hasValidation_ = hasDefaults_ = hasComputedFields_ = hasAutoInc_ = false;
    preserveAutoInc_ = false;
    fieldDescriptors_.clear();
    languageId_ = sortId_ = 0;
    tableFieldCount_ = 0;
    recordSize_ = 0;
    TDataTable* table = table_;
    table_ = nullptr;
    // Callbacks belong to one opening: they are set again before the next.
    password_ = {};
    verifyProgress_ = {};
    verifyLog_ = {};
    copyProgress_ = {};
    alterProgress_ = {};
    alterNotice_ = {};
    isOpen_ = false;
    // Read-only files bound this opening only; the option stays as it was set.
    readOnly_ = readOnlyAsSet_;
    filesReadOnly_ = false;
    RaiseResult(directory_->CloseTable(table, discardTemporary));
}

void TDataCursor::Refresh() {
    if (!isOpen_) return;
    if (!BeginLockedRead()) Resynchronise(Bookmark());
    EndRead();
}

// ---------------------------------------------------------------- properties

std::string TDataCursor::TablePath() const {
    if (inMemory_ || IsPathQualified(tableName_)) return tableName_;
    return directory_->Path() + tableName_;
}

TDataFileHeader TDataCursor::ReadClosedHeader() {
    TFileHandler file;
    file.InMemory = inMemory_;
    file.SetFileName(ForceFileExt(TablePath(), ".DAT"));
    TDataFileHeader header{};
    try {
        file.Open();
        file.BeginAccess();
        try {
            file.Seek(0, 0);
            file.Read(&header, kDataFileHeaderSize, false);
        } catch (...) {
            file.EndAccess();
            throw;
        }
        file.EndAccess();
        file.Close();
    } catch (EVantrelEngineError& e) {
        Raise(e.GetError(0).ErrorCode);
    }
    if (header.Encrypted != 0) {
        RequirePassword(HeaderText(header.Password, true));
    }
    return header;
}

std::uint16_t TDataCursor::GetLanguageID() {
    return static_cast<std::uint16_t>(isOpen_ ? Data().LanguageID() : ReadClosedHeader().LanguageId);
}

std::uint16_t TDataCursor::GetSortID() {
    return static_cast<std::uint16_t>(isOpen_ ? Data().SortID() : ReadClosedHeader().SortId);
}

std::uint32_t TDataCursor::GetBlobBlockSize() {
    if (isOpen_) return Data().BlobBlockSize();
    const std::uint32_t size = ReadClosedHeader().BlobBlockSize;
    return size == 0 ? 512 : size;
}

std::uint16_t TDataCursor::GetUserMajorVersion() {
    return isOpen_ ? Data().UserMajorVersion() : ReadClosedHeader().UserMajorVersion;
}

std::uint16_t TDataCursor::GetUserMinorVersion() {
    return isOpen_ ? Data().UserMinorVersion() : ReadClosedHeader().UserMinorVersion;
}

void TDataCursor::GetDescription(std::string& text) {
    if (isOpen_) {
        text = Data().GetDescription();
        return;
    }
    const TDataFileHeader header = ReadClosedHeader();
    text = HeaderText(header.Description, header.Encrypted != 0);
}

bool TDataCursor::IsEncrypted() { return isOpen_ ? Data().Encrypted() : ReadClosedHeader().Encrypted != 0; }

void TDataCursor::GetTablePassword(std::string& text) {
    if (isOpen_) {
        text = Data().GetPassword();
        return;
    }
    const TDataFileHeader header = ReadClosedHeader();
    text = header.Encrypted != 0 ? HeaderText(header.Password, true) : std::string();
}

std::int32_t TDataCursor::GetLastRecordId() {
    if (isOpen_) {
        TDataFileHeader header;
        Data().GetHeader(header);
        return header.LastRecordId;
    }
    return ReadClosedHeader().LastRecordId;
}

std::int32_t TDataCursor::GetFieldCount() const { return isOpen_ ? Data().FieldCount() : 0; }
std::int32_t TDataCursor::GetPhysicalRecordSize() const { return isOpen_ ? Data().RecordLength() : 0; }
std::int32_t TDataCursor::GetTableRecordCount() const { return isOpen_ ? Index().RecordCount() : 0; }
std::int32_t TDataCursor::GetPhysicalRecordCount() const { return isOpen_ ? Data().NextRecordNumber() - 1 : 0; }
std::int32_t TDataCursor::GetIndexCount() const { return isOpen_ ? Index().SecondaryCount() : 0; }
bool TDataCursor::HasNoPrimaryIndex() const { return isOpen_ && Index().NoPrimaryIndex(); }

// ---------------------------------------------------------------- descriptors

void TDataCursor::GetFieldDescByNumber(std::int32_t number, TFieldDescriptor& desc) const {
    if (number < 1 || number > static_cast<std::int32_t>(fieldDescriptors_.size())) {
        Raise(err::InvalidFieldName, std::to_string(number));
    }
    desc = fieldDescriptors_[static_cast<std::size_t>(number - 1)];
}

void TDataCursor::GetFieldDesc(std::int32_t fieldNo, TFieldDescriptor& desc) const {
    GetFieldDescByNumber(fieldNo, desc);
}

void TDataCursor::GetTableFieldDesc(std::int32_t fieldNo, TFieldDescriptor& desc) const {
    if (isOpen_) Data().GetFieldDescriptor(fieldNo, desc);
}

void TDataCursor::FindFieldDesc(const std::string& name, TFieldDescriptor& desc) const {
    if (isOpen_) Data().GetFieldDescriptorByName(name, desc);
}

void TDataCursor::GetIndexDesc(std::int32_t indexNo, TIndexDescriptor& desc) const {
    if (indexNo == kPhysicalOrderSlot) {
        std::memset(&desc, 0, sizeof desc);
        return;
    }
    Index().GetIndexDescriptor(indexNo, desc);
}

void TDataCursor::SetFieldDescriptors(std::int32_t count, const TFieldDescriptor* descriptors) {
    std::vector<TFieldDescriptor> copies(descriptors, descriptors + count);
    ValidateFieldDescriptors(static_cast<std::int16_t>(languageId_), static_cast<std::int16_t>(sortId_), copies.data(),
                             count, false);
    hasComputedFields_ = false;
    for (std::int32_t i = 0; i < count; ++i) {
        TFieldDescriptor& d = copies[static_cast<std::size_t>(i)];
        if (d.ExpressionColumn != 0 || i >= tableFieldCount_) {
            if (d.ExpressionColumn != 0) hasComputedFields_ = true;
            d.Offset = static_cast<std::uint16_t>(recordSize_);
            recordSize_ += d.PhysicalSize + 1;
        }
        WriteQualifiedName(d, tableName_);
    }
    fieldDescriptors_ = std::move(copies);
    workRecord_.resize(static_cast<std::size_t>(recordSize_), 0);
}

// ---------------------------------------------------------------- brackets

std::int32_t TDataCursor::BlobChangeCounter() const {
    const TBlobFile* blob = table_->BlobFile();
    return blob ? blob->ChangeCounter() : 0;
}

void TDataCursor::SaveChangeCounters() {
    savedChangeCounters_ = {Data().ChangeCounter(), Index().ChangeCounter(), BlobChangeCounter()};
}

bool TDataCursor::CheckChanged() {
    if (exclusive_ || filesReadOnly_) return false;
    const std::array<std::int32_t, 3> now = {Data().ChangeCounter(), Index().ChangeCounter(), BlobChangeCounter()};
    if (now == savedChangeCounters_) return false;
    savedChangeCounters_ = now;
    return true;
}

void TDataCursor::BeginRead() {
    TDataSession* session = Session();
    if (session != nullptr && session->StrictChangeDetection) {
        BeginLockedRead();
    } else if (table_->MissSawChange()) {
        // A miss found the files changed and left the check to this bracket.
        ResyncAfterMiss();
    } else {
        ResyncIfChanged();
    }
}

void TDataCursor::EndRead() { table_->EndRead(); }

// The bookmark is taken only once a change is seen: the change check moves
// only the table's caches and counters, never the cursor's position.
void TDataCursor::ResyncIfChanged() {
    if (exclusive_ || filesReadOnly_) return;
    if (CheckChanged()) Resynchronise(Bookmark());
}

// After the table's own check (`tableChanged`): a change by another cursor
// of the session shows in the counters; either re-positions the cursor.
bool TDataCursor::ResyncAfterLocking(bool tableChanged) {
    const bool changed = tableChanged || CheckChanged();
    if (changed) {
        SaveChangeCounters();
        Resynchronise(Bookmark());
    }
    return changed;
}

// A re-positioning that fails gives the locks it took back: the caller sees
// the failure and holds nothing.
bool TDataCursor::BeginLockedRead() {
    const bool had = table_->ReadLocksHeld();
    const bool tableChanged = table_->BeginRead();
    try {
        return ResyncAfterLocking(tableChanged);
    } catch (...) {
        if (!had) ReleaseQuietly([&] { table_->EndRead(); });
        throw;
    }
}

void TDataCursor::BeginWrite() {
    const bool tableChanged = table_->BeginWrite();
    try {
        ResyncAfterLocking(tableChanged);
    } catch (...) {
        ReleaseQuietly([&] { table_->EndWrite(); });
        throw;
    }
}

void TDataCursor::EndWrite() { table_->EndWrite(); }

TDataCursor::TWriteBracket::~TWriteBracket() {
    if (held_) ReleaseQuietly([&] { cursor_.EndWrite(); });
}

void TDataCursor::TWriteBracket::End() {
    held_ = false;
    cursor_.EndWrite();
}

void TDataCursor::Resynchronise(const std::vector<std::uint8_t>& bookmark) {
    RecomputeRangeRanks();
    // A set computation that is running starts over, and its caller
    // re-positions once the sets are whole again.
    if (filterEngine_->Busy()) return;
    if (filterActive_) RecomputeSets();
    GotoBookmark(bookmark.data(), true, true);
}

void TDataCursor::ResyncAfterMiss() {
    const bool had = table_->ReadLocksHeld();
    BeginLockedRead();
    if (!had) EndRead();
}

// ---------------------------------------------------------------- filters and sets

void TDataCursor::AddFilter(const TFilterParams& params, TFilter*& filter) { filterEngine_->AddFilter(params, filter); }
void TDataCursor::DropFilter(TFilter* filter) { filterEngine_->DropFilter(filter); }
void TDataCursor::ActivateFilter(TFilter* filter) { filterEngine_->ActivateFilter(filter); }
void TDataCursor::DeactivateFilter(TFilter* filter) { filterEngine_->DeactivateFilter(filter); }
void TDataCursor::UpdateFilter(TExpToken* expression, TFilter* filter) {
    filterEngine_->UpdateFilter(expression, filter);
}
std::uint8_t TDataCursor::CanOptimizeFilter(std::uint8_t parentCode, TExpToken* node, bool estimate) {
    return filterEngine_->CanOptimizeFilter(parentCode, node, estimate);
}
std::int32_t TDataCursor::FilterCount() const {
    return static_cast<std::int32_t>(filterEngine_->Filters().size());
}
void TDataCursor::EvaluateFilter(TFilter& filter) { filterEngine_->EvaluateFilter(filter); }
bool TDataCursor::FiltersActive() const { return filterEngine_->FiltersActive(); }
void TDataCursor::RecomputeSets() { filterEngine_->RecomputeSets(); }
void TDataCursor::UpdateSetsForRecord(std::int32_t physicalNo, const std::uint8_t* record, bool removed) {
    filterEngine_->UpdateSetsForRecord(physicalNo, record, removed);
}
void TDataCursor::FreeFilters() { filterEngine_->FreeFilters(); }

}  // namespace vantrel
