// The cursor's life: options, opening and closing, table properties,
// descriptor copies and the read and write brackets; the rest of its calls
// are carried out by its parts.
#include "engine/storage/cursor/data_cursor.h"

#include "engine/storage/cursor/cursor_brackets.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/cursor/cursor_blobs.h"
#include "engine/storage/cursor/cursor_editing.h"
#include "engine/storage/cursor/cursor_filters.h"
#include "engine/storage/cursor/cursor_maintenance.h"
#include "engine/storage/cursor/cursor_navigation.h"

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
#include "engine/support/core/records_bitmap.h"
#include "engine/support/expression/exp_token.h"

namespace vantrel {
namespace {
// The qualified name lives in the reserved area of the cursor's copies.
constexpr std::size_t kQualifiedNameRoom = 100;

// Stores "<table base name>.<field name>" in the descriptor's reserved bytes as a length-prefixed
// text: byte 0 holds the length and the characters follow from byte 1, with no terminator. The
// table name loses its extension before FileBaseName is applied to it.
void WriteQualifiedName(TFieldDescriptor& d, const std::string& tableName) {
    std::string name = FileBaseName(RemoveFileExt(tableName)) + "." + d.Name.Get();
    // The cut keeps the length within the single length byte and the copy within the reserved
    // room. For example, a 130-character qualified name keeps its first 100 characters, and byte 0
    // becomes 100.
    if (name.size() > kQualifiedNameRoom) name.resize(kQualifiedNameRoom);
    d.Reserved[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(d.Reserved + 1, name.data(), name.size());
}
// A text of a header read directly, unscrambled when the table is encrypted.
template <std::size_t N>
std::string HeaderText(TShortString<N> text, bool scrambled) {
    // A stored length above the capacity N is clamped, so the unscramble and Get work on at most N
    // characters. A header claiming 300 characters for N = 255 is read as 255.
    if (text.Length > N) text.Length = N;
    // The text arrives by value, so unscrambling in place changes only this copy and never the
    // caller's header.
    if (scrambled) UnscrambleBuffer(text.Chars, text.Length, EngineSettings().TextSeeds);
    return text.Get();
}
}  // namespace

// Each part receives the cursor twice, once as its shared TCursorState and once as the cursor
// itself. The parts are built after the base, so the state they share already exists. Both record
// bitmaps are allocated here, not on open: Close only clears them, and the destructor frees them.
TDataCursor::TDataCursor(TDataDirectory* directory)
    : TCursorState(directory),
      navigation_(std::make_unique<TCursorNavigation>(static_cast<TCursorState&>(*this), *this)),
      editing_(std::make_unique<TCursorEditing>(static_cast<TCursorState&>(*this), *this)),
      blobs_(std::make_unique<TCursorBlobs>(static_cast<TCursorState&>(*this), *this)),
      filterEngine_(std::make_unique<TCursorFilters>(static_cast<TCursorState&>(*this), *this)),
      maintenance_(std::make_unique<TCursorMaintenance>(static_cast<TCursorState&>(*this), *this)) {
    visibleSet_ = NewRecordsBitmap();
    liveSet_ = NewRecordsBitmap();
    layout_.LoadPhysicalOrder();
}

// The table's use is returned with discardTemporary true. This happens before the filters and
// bitmaps are freed.
TDataCursor::~TDataCursor() {
    try {
        Close(true);
    } catch (...) {
        // A destructor cannot report; the table's use is released all the same.
    }
    // This runs even when the cursor was never opened, because Close returns at once for a closed
    // cursor. After a normal Close it repeats the freeing Close already did.
    filterEngine_->FreeFilters();
    // The two bitmaps are freed only here, matching their allocation in the constructor.
    FreeRecordsBitmap(visibleSet_);
    FreeRecordsBitmap(liveSet_);
}

// ---------------------------------------------------------------- options

void TDataCursor::CheckClosed() const {
    // Every option setter calls this, so options change only while the table is closed. An open
    // cursor raises TableInUse.
    if (isOpen_) Raise(err::TableInUse);
}

void TDataCursor::CheckExclusive() const {
    // Raises NeedsExclusive unless the cursor's exclusive option is set.
    if (!exclusive_) Raise(err::NeedsExclusive);
}

void TDataCursor::CheckNotReadOnly() const {
    if (readOnly_) Raise(err::AccessDenied);
}

// A name without an extension gets ".DAT": "Orders" becomes "Orders.DAT", while "Orders.tmp" is
// kept as given. The default is applied before the comparison, so setting the same name on an open
// cursor passes without error.
void TDataCursor::SetTableName(const std::string& name) {
    const std::string value = RemoveFileExt(name) == name ? name + ".DAT" : name;
    if (value == tableName_) return;
    CheckClosed();
    tableName_ = value;
}

void TDataCursor::SetExclusive(bool value) {
    // Unlike the setters that compare first, this one raises on an open cursor even when the value
    // does not change.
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
    // Setting the value the cursor already has is allowed while open. Only a real change needs the
    // cursor closed.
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

// True when any of the six callbacks has a routine. Close clears all six, so after a close this is
// false until they are set again.
bool TDataCursor::HasCallbacks() const {
    return password_.Routine_ || verifyProgress_.Routine_ || verifyLog_.Routine_ || copyProgress_.Routine_ ||
           alterProgress_.Routine_ || alterNotice_.Routine_;
}

// With no routine there is no one to ask, so this returns false, and RequirePassword then raises
// PasswordRequired.
bool TDataCursor::AskPassword() { return password_.Routine_ != nullptr && password_.Routine_(password_.Context); }

void TDataCursor::RequirePassword(const std::string& password) {
    TDataSession* session = Session();
    // Checks the session again after each routine call that returns true, and stops once the
    // session knows the password. With no session at all, the loop can only end by the routine
    // returning false, which raises PasswordRequired.
    while (session == nullptr || !session->HasPassword(password)) {
        if (!AskPassword()) Raise(err::PasswordRequired);
    }
}

// ---------------------------------------------------------------- open and close

void TDataCursor::Open() {
    // Opening an open cursor does nothing. Because the setters refuse changes while open, the
    // options copied below are exactly the ones in force.
    if (isOpen_) return;
    TTableOpenOptions options;
    options.Exclusive = exclusive_;
    // The ignore-exclusive option travels to the directory as ShareExclusive.
    options.ShareExclusive = ignoreExclusive_;
    options.InMemory = inMemory_;
    options.Temporary = temporary_;
    options.Sequential = sequentialAccess_;
    options.QueryResult = queryResult_;
    options.PhysicalOrder = physicalOrder_;
    TDataTable* table = nullptr;
    std::int32_t result = 0;
    try {
        // The directory fills table and returns a result code. A failing code is raised after the
        // try by RaiseResult, so only errors the directory throws are renamed here.
        result = directory_->OpenTable(tableName_, table, options);
    } catch (EVantrelEngineError& e) {
        // The files' own errors name the file; the cursor's name the table.
        // A write that failed while opening (the journal) keeps the name of
        // the file it could not write.
        const std::uint16_t code = e.GetError(0).ErrorCode;
        // A write error is rethrown unchanged.
        if (code == err::WriteError) throw;
        // A refused swap record says in its extra message which file it is,
        // why and what to do.
        if (code == err::FileSwap) RaiseEngineError(code, tableName_, {}, {}, e.Names().ExtraMessage);
        // Any other thrown code is raised again by the cursor, which names the table.
        Raise(code);
    }
    RaiseResult(result);
    // Only a table that opened without a failing result is taken over.
    TakeOpenTable(table);
}

void TDataCursor::OpenForDescriptors() {
    if (isOpen_) return;
    // TakeOpenTable reads this flag to skip loading an index and moving to the first record,
    // leaving only the descriptors ready. The flag is reset on success and on failure, so later
    // Open calls position the cursor as usual.
    descriptorsOnly_ = true;
    try {
        Open();
    } catch (...) {
        descriptorsOnly_ = false;
        throw;
    }
    descriptorsOnly_ = false;
}

void TDataCursor::TakeOpenTable(TDataTable* table) {
    fieldDescriptors_.clear();
    table_ = table;
    // Read-only files force the cursor read-only for this opening. readOnlyAsSet_ keeps the option
    // as the caller set it, so Close can put it back.
    filesReadOnly_ = table_->FilesReadOnly() || table_->ReadOnly;
    readOnlyAsSet_ = readOnly_;
    if (filesReadOnly_) readOnly_ = true;
    // isOpen_ is set before the try so that Close(true) in the handler does the full teardown and
    // hands the table back to the directory. If it were set after the try, Close would return at
    // once and the table would stay open.
    isOpen_ = true;
    try {
        TDataFile& data = Data();
        // The session must know an encrypted table's password before anything else is read from
        // it.
        if (data.Encrypted()) RequirePassword(data.GetPassword());
        // A repair checks nothing before it mends; a table's first open checks
        // its files before anything is read through them.
        if (!repairing_) maintenance_->RunFirstOpenChecks();
        // The language and sort ids are kept as 16-bit values, and GetCharMap fills collationMap_
        // from them.
        languageId_ = static_cast<std::uint16_t>(data.LanguageID());
        sortId_ = static_cast<std::uint16_t>(data.SortID());
        GetCharMap(languageId_, sortId_, collationMap_.data());
        // The counters saved here are the baseline that CheckChanged compares against on later
        // reads.
        SaveChangeCounters();
        LoadDescriptorCopies();
        // The key buffers are kMaxKeySize bytes each. The range starts as all-zero up to all-0xFF,
        // the widest possible range, with rangeActive_ false.
        currentKey_.assign(kMaxKeySize, 0);
        rangeStartKey_.assign(kMaxKeySize, 0);
        rangeEndKey_.assign(kMaxKeySize, 0xFF);
        rangeActive_ = false;
        filterActive_ = false;
        visibleCount_ = 0;
        navigation_->ClearPosition();
        atBOF_ = atEOF_ = false;
        // A lost index file was made again when the table opened: the first
        // cursor lists the records again so that physical order sees them.
        if (!repairing_) {
            // Whatever the cursor's own read-only option: a file left half made
            // would show no records to every later opener.
            if (table_->IndexesMustBeRebuilt() && !filesReadOnly_) RebuildDeletedIndex();
            if (!descriptorsOnly_) {
                // Physical order loads kPhysicalOrderSlot, and any other opening loads index 0.
                // Range ranks are then computed before First, so First works on the loaded index.
                navigation_->LoadIndex(physicalOrder_ ? kPhysicalOrderSlot : 0);
                navigation_->RecomputeRangeRanks();
                navigation_->First();
            }
        }
    } catch (...) {
        // On any failure after the table was taken, Close(true) resets the cursor, returns the
        // table to the directory, and discards it if temporary. The original error is then
        // rethrown.
        Close(true);
        throw;
    }
}

// Fills the cursor's descriptor copies from the data file, using field numbers from 1 to
// FieldCount. Each copy gets its qualified name, and the validation, default and auto-increment
// flags are derived from the copies. tableFields_ keeps the table's own layout;
// SetFieldDescriptors later replaces only fieldDescriptors_.
void TDataCursor::LoadDescriptorCopies() {
    TDataFile& data = Data();
    tableFieldCount_ = data.FieldCount();
    recordSize_ = data.RecordLength();
    // hasComputedFields_ stays false for the table's own fields; only SetFieldDescriptors can set
    // it.
    hasValidation_ = hasDefaults_ = hasComputedFields_ = hasAutoInc_ = false;
    fieldDescriptors_.clear();
    expressionTrees_.clear();
    fieldDescriptors_.reserve(static_cast<std::size_t>(tableFieldCount_));
    for (std::int32_t i = 1; i <= tableFieldCount_; ++i) {
        TFieldDescriptor d{};
        data.GetFieldDescriptor(i, d);
        WriteQualifiedName(d, tableName_);
        if (IsAutoIncrementField(d)) hasAutoInc_ = true;
        // A field counts as validated when it is required or has a minimum or a maximum. A field
        // with a MaxValue and Required 0 still sets hasValidation_.
        if (d.Required != 0 || d.MinValue.Length != 0 || d.MaxValue.Length != 0) hasValidation_ = true;
        if (d.DefaultValue.Length != 0) hasDefaults_ = true;
        fieldDescriptors_.push_back(d);
    }
    tableFields_ = fieldDescriptors_;
    // The work record is zero-filled at the table's record length.
    workRecord_.assign(static_cast<std::size_t>(recordSize_), 0);
}

void TDataCursor::Close(bool discardTemporary) {
    // Closing a closed cursor does nothing.
    if (!isOpen_) return;
    // Blobs, filters and record locks are released first, while table_ still points at the table
    // they belong to.
    blobs_->FreeAllBlobs(true);
    filterEngine_->FreeFilters();
    editing_->UnlockAllRecords();
    filterActive_ = false;
    visibleSet_->ClearAll();
    liveSet_->ClearAll();
    rangeActive_ = false;
    rangeStartKey_.clear();
    rangeEndKey_.clear();
    currentKey_.clear();
    workRecord_.clear();
    navigation_->ClearPosition();
    navigation_->DropScanRun();
    visibleCount_ = 0;
    rangeFirstRank_ = rangeLastRank_ = 0;
    hasValidation_ = hasDefaults_ = hasComputedFields_ = hasAutoInc_ = false;
    preserveAutoInc_ = false;
    fieldDescriptors_.clear();
    tableFields_.clear();
    expressionTrees_.clear();
    languageId_ = sortId_ = 0;
    tableFieldCount_ = 0;
    recordSize_ = 0;
    // table_ is cleared and every field reset before CloseTable runs. If CloseTable reports a
    // failure, the cursor is already closed when RaiseResult raises it.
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
    // The bracket takes a locked read for the length of the refresh.
    TReadBracket bracket(*this, TReadBracket::TKind::Locked);
    // When the bracket reports no change, the cursor is still re-positioned at its own bookmark.
    // Ranks, filter sets and position are therefore recomputed on every refresh of an open cursor.
    if (!bracket.Changed()) Resynchronise(navigation_->Bookmark());
    bracket.End();
}

// ---------------------------------------------------------------- properties

std::string TDataCursor::TablePath() const {
    // In-memory tables and path-qualified names are used as given. Any other name is appended to
    // the directory's path with no separator added here.
    if (inMemory_ || IsPathQualified(tableName_)) return tableName_;
    return directory_->Path() + tableName_;
}

// Reads the raw header straight from the .DAT file without opening the table through the
// directory. Property getters use it while the cursor is closed.
TDataFileHeader TDataCursor::ReadClosedHeader() {
    TFileHandler file;
    file.InMemory = inMemory_;
    file.SetFileName(ForceFileExt(TablePath(), ".DAT"));
    TDataFileHeader header{};
    try {
        file.Open();
        file.BeginAccess();
        // The inner handler makes sure EndAccess still runs when the seek or read fails. The outer
        // handler raises any engine error again under the cursor.
        try {
            file.Seek(0, 0);
            // Reads kDataFileHeaderSize bytes from offset 0 into the zero-initialised header.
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
    // An encrypted header demands the password before any value is returned. Even the language id
    // of a closed encrypted table therefore needs it.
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
    // When the table is closed, a block size of 0 in the header is reported as 512. When open, the
    // data file's value is returned as it is.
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
    // A closed table that is not encrypted reports an empty password rather than its header bytes.
    text = header.Encrypted != 0 ? HeaderText(header.Password, true) : std::string();
}

std::int32_t TDataCursor::GetLastRecordId() {
    if (isOpen_) {
        TDataFileHeader header;
        // The open path takes a full header copy from the data file just to read LastRecordId.
        Data().GetHeader(header);
        return header.LastRecordId;
    }
    return ReadClosedHeader().LastRecordId;
}

// These counts need an open table and return 0 (or false) when closed, without reading the header.
std::int32_t TDataCursor::GetFieldCount() const { return isOpen_ ? Data().FieldCount() : 0; }
std::int32_t TDataCursor::GetPhysicalRecordSize() const { return isOpen_ ? Data().RecordLength() : 0; }
std::int32_t TDataCursor::GetTableRecordCount() const { return isOpen_ ? Index().RecordCount() : 0; }
// The next record number less one: a next number of 11 reports 10.
std::int32_t TDataCursor::GetPhysicalRecordCount() const { return isOpen_ ? Data().NextRecordNumber() - 1 : 0; }
std::int32_t TDataCursor::GetIndexCount() const { return isOpen_ ? Index().SecondaryCount() : 0; }
bool TDataCursor::HasNoPrimaryIndex() const { return isOpen_ && Index().NoPrimaryIndex(); }

// ---------------------------------------------------------------- descriptors

void TDataCursor::GetFieldDescByNumber(std::int32_t number, TFieldDescriptor& desc) const {
    // Field numbers are 1-based over the cursor's copies, which can differ from the table's fields
    // after SetFieldDescriptors. Both 0 and count + 1 raise InvalidFieldName with the number as
    // text.
    if (number < 1 || number > static_cast<std::int32_t>(fieldDescriptors_.size())) {
        Raise(err::InvalidFieldName, std::to_string(number));
    }
    desc = fieldDescriptors_[static_cast<std::size_t>(number - 1)];
}

void TDataCursor::GetFieldDesc(std::int32_t fieldNo, TFieldDescriptor& desc) const {
    GetFieldDescByNumber(fieldNo, desc);
}

void TDataCursor::GetTableFieldDesc(std::int32_t fieldNo, TFieldDescriptor& desc) const {
    // Reads the table's own descriptor, bypassing the cursor's copies. On a closed cursor desc is
    // left untouched.
    if (isOpen_) Data().GetFieldDescriptor(fieldNo, desc);
}

void TDataCursor::FindFieldDesc(const std::string& name, TFieldDescriptor& desc) const {
    if (isOpen_) Data().GetFieldDescriptorByName(name, desc);
}

void TDataCursor::GetIndexDesc(std::int32_t indexNo, TIndexDescriptor& desc) const {
    // The physical-order slot has no descriptor, so an all-zero one is returned.
    if (indexNo == kPhysicalOrderSlot) {
        std::memset(&desc, 0, sizeof desc);
        return;
    }
    Index().GetIndexDescriptor(indexNo, desc);
}

void TDataCursor::SetFieldDescriptors(std::int32_t count, const TFieldDescriptor* descriptors,
                                      const std::vector<const TExpToken*>& expressions) {
    // The caller's descriptors are copied and then validated without assigning offsets. The
    // caller's array is never changed.
    std::vector<TFieldDescriptor> copies(descriptors, descriptors + count);
    ValidateFieldDescriptors(static_cast<std::int16_t>(languageId_), static_cast<std::int16_t>(sortId_), copies.data(),
                             count, false);
    hasComputedFields_ = false;
    for (std::int32_t i = 0; i < count; ++i) {
        TFieldDescriptor& d = copies[static_cast<std::size_t>(i)];
        // Only a computed column gets room of its own after the record: a
        // column of the table reads the table's bytes wherever it stands,
        // also repeated beyond the table's field count.
        if (d.ExpressionColumn != 0) {
            hasComputedFields_ = true;
            // Computed columns are appended one after another past the current record size. For
            // example, with recordSize_ 40 and computed columns of physical size 8 and 4, the
            // first gets offset 40 and the size becomes 49. The second then gets offset 49 and the
            // size becomes 54.
            d.Offset = static_cast<std::uint16_t>(recordSize_);
            recordSize_ += d.PhysicalSize + 1;
        }
        WriteQualifiedName(d, tableName_);
    }
    fieldDescriptors_ = std::move(copies);
    // expressionTrees_ is indexed like fieldDescriptors_. Entries stay null for table columns, and
    // for every column when none is computed. Expressions beyond count are ignored.
    expressionTrees_.assign(static_cast<std::size_t>(count), nullptr);
    if (hasComputedFields_) {
        for (std::size_t i = 0; i < expressions.size() && i < expressionTrees_.size(); ++i)
            if (fieldDescriptors_[i].ExpressionColumn != 0) expressionTrees_[i] = expressions[i];
    }
    // Resizing keeps the bytes already present and zero-fills only the room added for computed
    // columns.
    workRecord_.resize(static_cast<std::size_t>(recordSize_), 0);
}

// ---------------------------------------------------------------- brackets

std::int32_t TDataCursor::BlobChangeCounter() const {
    const TBlobFile* blob = table_->BlobFile();
    // A table without a blob file counts as 0, so the three counters always compare as a triple.
    return blob ? blob->ChangeCounter() : 0;
}

void TDataCursor::SaveChangeCounters() {
    // The order is data, index, blob, which matches the array CheckChanged builds.
    savedChangeCounters_ = {Data().ChangeCounter(), Index().ChangeCounter(), BlobChangeCounter()};
}

bool TDataCursor::CheckChanged() {
    // With exclusive use or read-only files, no other writer can change the files. No change is
    // reported, and the baseline is left as it was.
    if (exclusive_ || filesReadOnly_) return false;
    const std::array<std::int32_t, 3> now = {Data().ChangeCounter(), Index().ChangeCounter(), BlobChangeCounter()};
    if (now == savedChangeCounters_) return false;
    // The new counters become the baseline, so the same change is reported only once.
    savedChangeCounters_ = now;
    return true;
}

void TDataCursor::BeginRead() {
    TDataSession* session = Session();
    // Strict change detection takes read locks on every bracket and resynchronises under them.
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
    // Repeats CheckChanged's early exit so that no bookmark is built for a cursor that cannot see
    // changes.
    if (exclusive_ || filesReadOnly_) return;
    if (CheckChanged()) Resynchronise(navigation_->Bookmark());
}

// After the table's own check (`tableChanged`): a change by another cursor
// of the session shows in the counters; either re-positions the cursor.
bool TDataCursor::ResyncAfterLocking(bool tableChanged) {
    // When the table already reported a change, CheckChanged is skipped. SaveChangeCounters then
    // sets the baseline in its place.
    const bool changed = tableChanged || CheckChanged();
    if (changed) {
        SaveChangeCounters();
        Resynchronise(navigation_->Bookmark());
    }
    return changed;
}

// A re-positioning that fails gives the locks it took back: the caller sees
// the failure and holds nothing.
bool TDataCursor::BeginLockedRead() {
    // Only read locks that this call took itself are given back on failure. Locks the caller
    // already held stay held.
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
    // Unlike the read path, a failed re-positioning always gives the write lock back.
    const bool tableChanged = table_->BeginWrite();
    try {
        ResyncAfterLocking(tableChanged);
    } catch (...) {
        ReleaseQuietly([&] { table_->EndWrite(); });
        throw;
    }
}

void TDataCursor::EndWrite() { table_->EndWrite(); }

void TDataCursor::Resynchronise(const std::vector<std::uint8_t>& bookmark) {
    // Ranks are recomputed first, even when a set computation is running and the rest is skipped.
    navigation_->RecomputeRangeRanks();
    // A set computation that is running starts over, and its caller
    // re-positions once the sets are whole again.
    if (filterEngine_->Busy()) return;
    // The filter sets are recomputed before the jump, so GotoBookmark works on the current sets.
    if (filterActive_) filterEngine_->RecomputeSets();
    navigation_->GotoBookmark(bookmark.data(), true, true);
}

void TDataCursor::ResyncAfterMiss() {
    // Takes a locked read just to resynchronise, then releases it only if it was not held before.
    // The caller's lock state stays as it was.
    const bool had = table_->ReadLocksHeld();
    BeginLockedRead();
    if (!had) EndRead();
}

void TDataCursor::RaiseStillChanging() const { Raise(err::RecordChanged); }

// The navigation part serves as the context through which records are read.
TRecordReadContext* TDataCursor::Reader() const { return navigation_.get(); }

// ---------------------------------------------------------------- indexes and moves

void TDataCursor::SwitchToIndex(const std::string& name) { navigation_->SwitchToIndex(name); }
void TDataCursor::SwitchToIndexNumber(std::int32_t number) { navigation_->SwitchToIndexNumber(number); }
void TDataCursor::GetCurrentKey(std::uint8_t* key) const { navigation_->GetCurrentKey(key); }
void TDataCursor::SetKeyOnlyReads(bool on) {
    keyOnlyReads_ = on;
    // Neither a record made from a key nor one read before stands for the
    // current record once the mode changes.
    std::fill(workRecord_.begin(), workRecord_.end(), 0);
    // Turning key-only reads off also clears the position, so the next move reads full records.
    // Turning them on keeps the position.
    if (!on) navigation_->ClearPosition();
}

// Moves, ranges, keys and bookmarks are all carried out by the navigation part on the state it
// shares with the cursor.
void TDataCursor::First() { navigation_->First(); }
void TDataCursor::Last() { navigation_->Last(); }
std::int32_t TDataCursor::Next(std::uint8_t* recordOut) { return navigation_->Next(recordOut); }
std::int32_t TDataCursor::Prior(std::uint8_t* recordOut) { return navigation_->Prior(recordOut); }
void TDataCursor::MoveBy(std::int32_t count) { navigation_->MoveBy(count); }
void TDataCursor::MoveToRecordNumber(std::int32_t number) { navigation_->MoveToRecordNumber(number); }
bool TDataCursor::FindKey(bool keyIsBuilt, const std::uint8_t* buffer, std::int32_t fieldCount, bool nearest,
                          std::int32_t partialLength, std::uint8_t* recordOut) {
    return navigation_->FindKey(keyIsBuilt, buffer, fieldCount, nearest, partialLength, recordOut);
}
bool TDataCursor::GotoBookmark(const std::uint8_t* bookmark, bool keepState, bool insideRead) {
    return navigation_->GotoBookmark(bookmark, keepState, insideRead);
}
std::int32_t TDataCursor::SyncToCursor(TDataCursor& other) { return navigation_->SyncToCursor(other); }
std::int32_t TDataCursor::GetRecordCount() const { return navigation_->GetRecordCount(); }
std::int32_t TDataCursor::GetRecordNumber() const { return navigation_->GetRecordNumber(); }
void TDataCursor::SetRange(bool keysAreBuilt, const std::uint8_t* startBuffer, std::int32_t startFieldCount,
                           const std::uint8_t* endBuffer, std::int32_t endFieldCount) {
    navigation_->SetRange(keysAreBuilt, startBuffer, startFieldCount, endBuffer, endFieldCount);
}
void TDataCursor::CancelRange() { navigation_->CancelRange(); }
void TDataCursor::GetBookmark(std::uint8_t* bookmark) const { navigation_->GetBookmark(bookmark); }
int TDataCursor::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
    return navigation_->CompareBookmarks(a, b);
}

// ---------------------------------------------------------------- records and locks

std::int32_t TDataCursor::GetCurrentRecord(std::uint8_t* record, bool lock) {
    // Record reads, edits and locks are carried out by the editing part. Close relies on it to
    // release every record lock.
    return editing_->GetCurrentRecord(record, lock);
}
std::int32_t TDataCursor::CopyCurrentRecord(std::uint8_t* record) { return editing_->CopyCurrentRecord(record); }
void TDataCursor::InsertRecord(const std::uint8_t* record, bool reposition) {
    editing_->InsertRecord(record, reposition);
}
void TDataCursor::ModifyRecord(const std::uint8_t* record, bool unlock, bool reposition) {
    editing_->ModifyRecord(record, unlock, reposition);
}
void TDataCursor::DeleteRecord(const std::uint8_t* recordSeen, bool reposition) {
    editing_->DeleteRecord(recordSeen, reposition);
}
void TDataCursor::LockRecord(std::int32_t physicalNo) { editing_->LockRecord(physicalNo); }
void TDataCursor::UnlockRecord(std::int32_t physicalNo) { editing_->UnlockRecord(physicalNo); }
bool TDataCursor::LockForRead() { return editing_->LockForRead(); }
void TDataCursor::UnlockForRead() { editing_->UnlockForRead(); }
void TDataCursor::FlushChanges(const TFlushParams& params) { editing_->FlushChanges(params); }

// ---------------------------------------------------------------- BLOB values

bool TDataCursor::OpenBlobSize(std::int32_t handle, std::int32_t& size) const {
    // Blob access goes through the blobs part. Close frees all open blobs through it with all set
    // to true.
    return blobs_->OpenBlobSize(handle, size);
}
std::uint16_t TDataCursor::OpenBlob(std::int32_t fieldNo, std::uint8_t* record, std::int32_t mode,
                                    bool useTableNumbers, bool freeWithRecord) {
    return blobs_->OpenBlob(fieldNo, record, mode, useTableNumbers, freeWithRecord);
}
std::uint16_t TDataCursor::FreeBlob(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers) {
    return blobs_->FreeBlob(fieldNo, record, useTableNumbers);
}
std::uint16_t TDataCursor::ReadBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset,
                                    void* buffer, std::int32_t count, std::int32_t& bytesRead,
                                    bool useTableNumbers) {
    return blobs_->ReadBlob(fieldNo, record, offset, buffer, count, bytesRead, useTableNumbers);
}
std::uint16_t TDataCursor::WriteBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset,
                                     const void* buffer, std::int32_t count, bool useTableNumbers) {
    return blobs_->WriteBlob(fieldNo, record, offset, buffer, count, useTableNumbers);
}
std::uint16_t TDataCursor::TruncateBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t newSize,
                                        bool useTableNumbers) {
    return blobs_->TruncateBlob(fieldNo, record, newSize, useTableNumbers);
}
std::uint16_t TDataCursor::GetBlobSize(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t& size,
                                       bool useTableNumbers) {
    return blobs_->GetBlobSize(fieldNo, record, size, useTableNumbers);
}
void TDataCursor::FreeAllBlobs(bool all) { blobs_->FreeAllBlobs(all); }
void TDataCursor::WriteBlobFields(std::uint8_t* record, bool useTableNumbers) {
    blobs_->WriteBlobFields(record, useTableNumbers);
}
std::int32_t TDataCursor::GetBlobLink(std::int32_t fieldNo, const std::uint8_t* record, bool useTableNumbers) const {
    return blobs_->GetBlobLink(fieldNo, record, useTableNumbers);
}
void TDataCursor::SetBlobLink(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers, std::int32_t id) {
    blobs_->SetBlobLink(fieldNo, record, useTableNumbers, id);
}
std::int32_t TDataCursor::OpenBlobCount() const { return blobs_->OpenBlobCount(); }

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
    // Counts the filters in the filter part's list. Close and the destructor free that list.
    return static_cast<std::int32_t>(filterEngine_->Filters().size());
}
void TDataCursor::EvaluateFilter(TFilter& filter) { filterEngine_->EvaluateFilter(filter); }

// ---------------------------------------------------------------- tables and maintenance

void TDataCursor::RebuildDeletedIndex() { maintenance_->RebuildDeletedIndex(); }
void TDataCursor::CreateTable(const TCreateTableParams& params) { maintenance_->CreateTable(params); }
void TDataCursor::DeleteTable() { maintenance_->DeleteTable(); }
void TDataCursor::RenameTable(const std::string& newName) { maintenance_->RenameTable(newName); }
void TDataCursor::BackupTable() { maintenance_->BackupTable(); }
void TDataCursor::ValidateCreateArguments(std::int16_t languageId, std::int16_t sortId, bool encrypted,
                                          const std::string& password, std::uint32_t blobBlockSize,
                                          std::int32_t lastAutoInc, std::int32_t fieldCount,
                                          TFieldDescriptor* fieldDescriptors, std::int32_t indexCount,
                                          TIndexDescriptor* indexDescriptors, bool allowNoPrimaryIndex) {
    maintenance_->ValidateCreateArguments(languageId, sortId, encrypted, password, blobBlockSize, lastAutoInc,
                                          fieldCount, fieldDescriptors, indexCount, indexDescriptors,
                                          allowNoPrimaryIndex);
}
void TDataCursor::ValidateFieldDescriptors(std::int16_t languageId, std::int16_t sortId,
                                           TFieldDescriptor* descriptors, std::int32_t count, bool assignOffsets) {
    maintenance_->ValidateFieldDescriptors(languageId, sortId, descriptors, count, assignOffsets);
}
void TDataCursor::ValidateIndexDescriptors(const TFieldDescriptor* fieldDescriptors, std::int32_t fieldCount,
                                           TIndexDescriptor* indexDescriptors, std::int32_t indexCount,
                                           bool allowNoPrimaryIndex) {
    maintenance_->ValidateIndexDescriptors(fieldDescriptors, fieldCount, indexDescriptors, indexCount,
                                           allowNoPrimaryIndex);
}
void TDataCursor::AlterTable(const TAlterTableParams& params) { maintenance_->AlterTable(params); }
void TDataCursor::AddIndex(const TIndexDescriptor& descriptor) { maintenance_->AddIndex(descriptor); }
void TDataCursor::DeleteIndex(const std::string& name, bool compact) { maintenance_->DeleteIndex(name, compact); }
void TDataCursor::EmptyTable() { maintenance_->EmptyTable(); }
void TDataCursor::CopyTable(const std::string& destName, bool copyIndexes, TCopyPlacement placement,
                            TCopyRows rows) {
    // The placement is passed on as a flag that is true only for OnDisk.
    maintenance_->CopyTable(destName, copyIndexes, placement == TCopyPlacement::OnDisk, rows);
}
void TDataCursor::SortRecords(const TSortParams& params) { maintenance_->SortRecords(params); }
// The copy is made by the maintenance part and is owned by the caller.
std::unique_ptr<TDataCursor> TDataCursor::Clone() { return maintenance_->Clone(); }
void TDataCursor::VerifyTable() { maintenance_->VerifyTable(); }

// Record views are switched and read through the navigation part.
void TDataCursor::SetRecordViews(bool on) { navigation_->SetRecordViews(on); }

const std::uint8_t* TDataCursor::CurrentRecordView() const { return navigation_->CurrentRecordView(); }

}  // namespace vantrel
