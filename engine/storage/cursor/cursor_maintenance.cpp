// Maintenance through the cursor: restructuring a table (properties only,
// changed indexes only, or a full rebuild into a new table that then takes
// the old one's place), adding and deleting indexes, emptying, copying and
// sorting a table, and cloning a cursor.
#include "engine/storage/cursor/cursor_maintenance.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_buffer.h"
#include "engine/storage/blob/blob_file.h"
#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/cursor/cursor_brackets.h"
#include "engine/storage/cursor/cursor_editing.h"
#include "engine/storage/cursor/cursor_filters.h"
#include "engine/storage/cursor/cursor_navigation.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/record_key_builds.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/table/record_runs.h"
#include "engine/storage/cursor/filter.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_tree.h"
#include "engine/storage/table/rebuild/rebuild_files.h"
#include "engine/storage/table/rebuild/table_file_swap.h"
#include "engine/storage/session/temporary_password.h"
#include "engine/support/text/field_conversion.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/text/field_types.h"
#include "engine/support/files/file_list.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/text/string_utils.h"
#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {
// Upper bound, checked in AddIndex, for an index key's field part: the sum over its fields of each
// field's physical size plus one. It is checked before the four bytes a non-unique index adds.
constexpr std::int32_t kMaxIndexKeySize = 524;

// Alter notice codes.
enum : std::int32_t {
    // Codes handed to the notice routine. A duplicate key comes with the index's name, a validity
    // failure with the field's name, a dropped field or lost value with the field's name, and any
    // other append failure with an empty name.
    kNoticeOther = 0,
    kNoticeDuplicate = 1,
    kNoticeValidity = 2,
    kNoticeDropped = 3,
    kNoticeLost = 4
};

// Slot 0 is reported as "Primary" whatever name its descriptor holds; every other slot is reported
// by its stored name.
std::string IndexName(std::int32_t slot, const TIndexDescriptor& d) { return slot == 0 ? "Primary" : d.Name.Get(); }

// Any difference here sends AlterTable to a full rebuild. Names and descriptions are not compared,
// so changing only those takes the property path. Texts are compared ignoring case, so changing
// only the case of a default, minimum or maximum does not count as a change.
bool SameFieldDefinition(const TFieldDescriptor& a, const TFieldDescriptor& b) {
    return a.FieldNumber == b.FieldNumber && a.FieldType == b.FieldType && a.SubType == b.SubType &&
           a.PhysicalSize == b.PhysicalSize && a.Decimals == b.Decimals && a.Required == b.Required &&
           a.CharCase == b.CharCase && SameTextIgnoreCase(a.DefaultValue.Get(), b.DefaultValue.Get()) &&
           SameTextIgnoreCase(a.MinValue.Get(), b.MinValue.Get()) &&
           SameTextIgnoreCase(a.MaxValue.Get(), b.MaxValue.Get());
}

// Index names are not compared: they are written by SetIndexNameAndFields on the cheaper paths.
// The field arrays are compared whole, so entries past FieldCount count as well.
bool SameIndexDefinition(const TIndexDescriptor& a, const TIndexDescriptor& b) {
    return a.KeySize == b.KeySize && a.FieldCount == b.FieldCount && a.Descending == b.Descending &&
           a.CaseInsensitive == b.CaseInsensitive && a.Unique == b.Unique && a.Compression == b.Compression &&
           std::memcmp(a.FieldNumbers, b.FieldNumbers, sizeof a.FieldNumbers) == 0 &&
           std::memcmp(a.FieldDescending, b.FieldDescending, sizeof a.FieldDescending) == 0;
}

// The notices of one restructure: Continue false aborts, StopReporting
// silences the rest.
class TNotices {
public:
    // Context and routine may be null. With a null routine Notify always returns true, so a copy
    // made without notices is never aborted by one and loses values silently.
    TNotices(void* context, TDataCursor::TNoticeRoutine routine) : context_(context), routine_(routine) {}
    // False when the caller asked to abort.
    bool Notify(std::int32_t code, const std::string& name) {
        // Once the routine has asked to stop reporting, every later notice returns true without
        // calling it, so the work runs on to the end unreported.
        if (routine_ == nullptr || stopped_) return true;
        bool continueWork = true;
        bool stopReporting = false;
        // The routine starts from "continue, keep reporting"; a routine that leaves both flags
        // alone lets the work go on.
        routine_(context_, code, name, continueWork, stopReporting);
        if (stopReporting) stopped_ = true;
        return continueWork;
    }

private:
    void* context_;
    TDataCursor::TNoticeRoutine routine_;
    bool stopped_ = false;
};

// The directory a restructure builds its new table in, released at the end.
class TWorkDirectory {
public:
    // Opens the session's private directory, or the memory database when inMemory, and closes it
    // when destroyed. Tables opened through it must be closed before then.
    TWorkDirectory(TDataSession* session, bool inMemory)
        : session_(session),
          directory_(session->OpenDirectory(inMemory ? kMemoryDatabaseName : "", session->GetPrivateDir())) {
        // Only a directory set aside for the purpose: a start directory may
        // hold tables of anyone's naming.
        if (!inMemory && session->HasOwnPrivateDir()) RemoveLeftoverRebuildFiles(session->GetPrivateDir());
    }
    // A directory opened by name and path as given; CopyTable uses it for the destination folder.
    TWorkDirectory(TDataSession* session, const std::string& name, const std::string& path)
        : session_(session), directory_(session->OpenDirectory(name, path)) {}
    // Closing here is why a cursor on a table in this directory has to be declared after the
    // TWorkDirectory: it is then destroyed first.
    ~TWorkDirectory() { session_->CloseDirectory(directory_); }
    TWorkDirectory(const TWorkDirectory&) = delete;
    TWorkDirectory& operator=(const TWorkDirectory&) = delete;
    TDataDirectory* Get() const { return directory_; }

private:
    TDataSession* session_;
    TDataDirectory* directory_;
};
}  // namespace

// ---------------------------------------------------------------- copying records

bool TCursorMaintenance::CopyRecordsTo(TDataCursor& target, const std::vector<std::int32_t>& fieldMap, bool notices,
                                const TDataCursor::TCallback<TDataCursor::TProgressRoutine>& progress,
                                TDataCursor* shown) {
    // With notices false both parts are null, so every Notify below returns true and the copy can
    // only finish or throw.
    TNotices notice(notices ? cursor_.alterNotice_.Context : nullptr,
                    notices ? cursor_.alterNotice_.Routine_ : nullptr);
    TDataFile& data = state_.Data();
    // Of the rows shown, the count only measures the progress: the walk goes
    // on to the last.
    const std::int32_t count = shown ? shown->GetRecordCount() : data.RecordCount();
    // The fields as the records are read: computed columns stand after the
    // stored record.
    const std::vector<TFieldDescriptor>& fields = shown ? shown->fieldDescriptors_ : state_.fieldDescriptors_;
    // An auto-increment field that takes an old field's values takes over
    // the record ids; otherwise each record keeps its own.
    bool idFromField = false;
    // Any mapped target field that is auto-increment makes idFromField true; its converted value
    // is then written into the record id slot (see the slot choice below).
    for (const std::int32_t t : fieldMap) {
        if (t >= 0 && IsAutoIncrementField(target.fieldDescriptors_[static_cast<std::size_t>(t)])) idFromField = true;
    }
    target.preserveAutoInc_ = true;
    // The records go to the end of the new table's data file and their keys
    // into memory; the indexes are made from them at the end, bottom up, so
    // that each index page is written about once whatever the records' order.
    TAppendedKeys appended(target);
    // Conversions and key building run under the source table's language and sort settings for the
    // whole copy.
    TLanguageSettingsSwitch use(static_cast<TLanguageID>(state_.languageId_), static_cast<TSortID>(state_.sortId_));
    // Sized to the shown cursor's record when walking shown rows, since its computed columns stand
    // past the stored record; otherwise to the table's record.
    std::vector<std::uint8_t> source(static_cast<std::size_t>(shown ? shown->recordSize_ : state_.recordSize_));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(target.recordSize_));
    if (shown) shown->First();
    // With a shown cursor the loop ends only when Next returns nonzero; n then only numbers rows
    // for progress. Without one, n walks physical record numbers 1..count.
    for (std::int32_t n = 1; shown || n <= count; ++n) {
        if (shown) {
            if (shown->Next(source.data()) != 0) break;
        } else {
            TPinnedRecord record;
            // The record is copied out and its pin released at once, so no pinned buffer is held
            // across conversion and the append.
            data.GetRecord(cursor_.Reader(), n, true, false, true, record);
            std::memcpy(source.data(), record->Buffer(), static_cast<std::size_t>(data.RecordLength()));
            record.Release();
            // A record whose first byte is set is skipped, the same test RebuildIndexSlots
            // applies. n still advances, so progress counts these slots too.
            if (source[0] != 0) continue;
            // Fills the computed columns behind the stored record, so fields whose offsets lie
            // past it read real values.
            cursor_.ComputeExpressionColumns(source.data());
        }
        // Each output record starts from InitRecord; fields left untouched below keep what it set.
        // The source record id goes in first.
        target.InitRecord(out.data());
        std::memcpy(out.data() + kRecordIdOffset, source.data() + kRecordIdOffset, 4);
        // Position p in the source field list pairs with target field fieldMap[p], or with nothing
        // when fieldMap[p] is -1.
        for (std::size_t p = 0; p < fieldMap.size(); ++p) {
            const TFieldDescriptor& from = fields[p];
            if (fieldMap[p] < 0) {
                // Raised once per record for each unmapped field; the routine can silence the
                // repeats through StopReporting.
                if (!notice.Notify(kNoticeDropped, from.Name.Get())) return false;
                continue;
            }
            const TFieldDescriptor& to = target.fieldDescriptors_[static_cast<std::size_t>(fieldMap[p])];
            const bool fromAuto = IsAutoIncrementField(from);
            const std::uint8_t* value = source.data() + from.Offset;
            // The first byte of a field is its null flag, and a null source leaves the target as
            // initialised. An auto-increment source is read anyway: its four bytes are taken
            // without a flag byte.
            if (!fromAuto && value[0] == 0) continue;
            // A target auto-increment field is stored in the record id slot rather than at its own
            // offset.
            std::uint8_t* slot = IsAutoIncrementField(to) ? out.data() + kRecordIdOffset : out.data() + to.Offset + 1;
            if (from.FieldType == eftBlob) {
                // BLOBs go only BLOB to BLOB, into a new BLOB in the target's file. A non-BLOB
                // target or a failed copy reports a lost value and leaves the target field null.
                if (to.FieldType != eftBlob || !CopyBlobValue(value + 1, target, slot)) {
                    if (!notice.Notify(kNoticeLost, to.Name.Get())) return false;
                    continue;
                }
                out[to.Offset] = 1;
                continue;
            }
            // Zero-filled, so a shorter value is terminated and the conversion can work in place.
            std::uint8_t buffer[kConversionBufferSize] = {};
            // An auto-increment source is converted as a four-byte integer from its unflagged
            // value.
            std::memcpy(buffer, fromAuto ? value : value + 1, fromAuto ? 4 : from.PhysicalSize);
            const bool converted =
                to.FieldType != eftBlob &&
                ConvertFieldValue(fromAuto ? eftInteger : static_cast<TEngineFieldType>(from.FieldType),
                                  fromAuto ? 4 : from.PhysicalSize, static_cast<TEngineFieldType>(to.FieldType),
                                  to.PhysicalSize, to.Decimals, buffer);
            // A text longer than the new size is cut. A damaged record may
            // fill the whole buffer without a terminator.
            const bool whole = to.FieldType != eftString ||
                               strnlen(reinterpret_cast<const char*>(buffer), sizeof buffer) <= to.Size;
            // A failed conversion is reported and the field is left null. An over-long text is
            // reported but still stored, cut to the new size. Example: a 14-character text into a
            // field of Size 10 gives a notice, then buffer[10] = 0 keeps the first 10 characters.
            if (!converted || !whole) {
                if (!notice.Notify(kNoticeLost, to.Name.Get())) return false;
                if (!converted) continue;
            }
            if (to.FieldType == eftString) buffer[to.Size] = 0;
            // An auto-increment target takes four bytes into the record id slot, with no null flag
            // set.
            if (IsAutoIncrementField(to)) {
                std::memcpy(slot, buffer, 4);
            } else {
                out[to.Offset] = 1;
                std::memcpy(slot, buffer, to.PhysicalSize);
            }
        }
        if (!idFromField) std::memcpy(out.data() + kRecordIdOffset, source.data() + kRecordIdOffset, 4);
        // A failed append skips this record only; the copy goes on unless the notice routine
        // answers abort. The notice chosen depends on the error code: a duplicate key names the
        // index, a range or required-value failure names the field, and anything else gives an
        // empty name.
        try {
            target.editing_->AppendRecord(out.data(), appended);
        } catch (const EVantrelEngineError& e) {
            const TEngineErrorCode code = e.GetError(0).ErrorCode;
            bool go = true;
            if (code == err::DuplicateKey) {
                go = notice.Notify(kNoticeDuplicate, e.Names().IndexName);
            } else if (code == err::BelowMinimum || code == err::AboveMaximum || code == err::RequiredValue) {
                go = notice.Notify(kNoticeValidity, e.Names().FieldName);
            } else {
                go = notice.Notify(kNoticeOther, {});
            }
            if (!go) return false;
        }
        // The percentage is computed in 64 bits, and max keeps a shown walk that runs past its
        // count at 100. Example: count 200 gives 25 at n = 50; at n = 250 it gives 250*100/250 =
        // 100.
        if (progress.Routine_) {
            progress.Routine_(progress.Context, n, static_cast<std::int32_t>(std::int64_t{n} * 100 / std::max(count, n)));
        }
    }
    // The indexes are made from the gathered keys only after the whole walk; an aborted copy
    // returns above without making them.
    target.editing_->MakeAppendedIndexes(appended);
    return true;
}

// False when either table lacks a BLOB file or any engine error occurs while reading or writing;
// the caller then reports the value as lost.
bool TCursorMaintenance::CopyBlobValue(const std::uint8_t* reference, TDataCursor& target,
                                       std::uint8_t* targetReference) {
    TBlobFile* from = state_.table_->BlobFile();
    TBlobFile* to = target.table_->BlobFile();
    if (from == nullptr || to == nullptr) return false;
    try {
        TBlobBuffer source(from, cursor_.Reader());
        const TBlobReference old = TBlobReference::ReadFrom(reference);
        source.FirstBlock = old.FirstBlock;
        source.BlobId = old.BlobId;
        source.Load();
        TBlobBuffer copy(to, target.Reader());
        // The copy takes a fresh id from the target's data file; the source's id is not reused.
        copy.BlobId = target.Data().NextBlobId();
        // An empty BLOB saves no blocks: the reference written holds the copy buffer's FirstBlock
        // as it stands together with the new id.
        if (source.Size() > 0) {
            copy.SetSize(source.Size());
            std::memcpy(copy.GetBuffer(), source.GetBuffer(), static_cast<std::size_t>(source.Size()));
            copy.Save();
        }
        TBlobReference{copy.FirstBlock, copy.BlobId}.WriteTo(targetReference);
    } catch (const EVantrelEngineError&) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- restructure

void TCursorMaintenance::AlterTable(const TAlterTableParams& params) {
    const std::int16_t languageId = params.LanguageID;
    const std::int16_t sortId = params.SortID;
    const bool encrypted = params.Encrypted;
    const std::uint32_t blobBlockSize = params.BlobBlockSize;
    const std::int32_t fieldCount = params.FieldCount;
    const std::int32_t indexCount = params.IndexCount;
    std::int32_t lastAutoInc = params.LastAutoInc;
    // The cursor must come in closed, exclusive and writable. It is opened here, and every path
    // out of this method closes it, the rebuild path inside AlterByRebuild.
    cursor_.CheckClosed();
    cursor_.CheckExclusive();
    cursor_.CheckNotReadOnly();
    // Private copies of the caller's arrays. The index list holds slot 0 plus IndexCount
    // secondaries; negative counts give no fields and a single index.
    std::vector<TFieldDescriptor> fields(params.Fields, params.Fields + std::max(fieldCount, 0));
    std::vector<TIndexDescriptor> indexes(params.Indexes, params.Indexes + std::max(indexCount + 1, 1));
    cursor_.Open();
    try {
        TDataFile& data = state_.Data();
        TIndexFile& index = state_.Index();
        // A counter of -1 means keep the table's own counter: the current last record id is taken.
        if (lastAutoInc == -1) lastAutoInc = cursor_.GetLastRecordId();
        ValidateCreateArguments(languageId, sortId, encrypted, params.Password, blobBlockSize, lastAutoInc,
                                fieldCount, fields.data(), indexCount, indexes.data(), params.AllowNoPrimaryIndex);
        // Storage-level settings, the field count or any field definition that differs forces a
        // rebuild into a new table; names and descriptions alone never do.
        bool full = encrypted != data.Encrypted() || blobBlockSize != data.BlobBlockSize() ||
                    languageId != data.LanguageID() || sortId != data.SortID() || fieldCount != data.FieldCount();
        for (std::int32_t i = 0; !full && i < fieldCount; ++i) {
            full = !SameFieldDefinition(fields[static_cast<std::size_t>(i)], data.FieldDescriptor(i + 1));
        }
        if (full) {
            // Closes the cursor itself, so this path returns without the Close below.
            AlterByRebuild(params, fields, indexes, lastAutoInc);
            return;
        }
        // Indexes are remade when the secondary count differs, when a primary index is given to a
        // table without one, or when any slot's definition differs.
        bool rebuildIndexes = indexCount != index.SecondaryCount() ||
                              (indexes[0].FieldCount > 0 && index.NoPrimaryIndex());
        for (std::int32_t s = 0; !rebuildIndexes && s <= indexCount; ++s) {
            rebuildIndexes = !SameIndexDefinition(indexes[static_cast<std::size_t>(s)], index.Descriptor(s));
        }
        // Read before the index work, which can delete records whose keys collide in a unique
        // index.
        const std::int32_t highestId = cursor_.GetLastRecordId();
        if (rebuildIndexes) {
            // False means the notice routine aborted. The index file has been restored by then,
            // and the cursor is closed with no field or table properties applied.
            if (!AlterIndexes(indexes, params.NoBackup)) {
                cursor_.Close(false);
                return;
            }
        } else {
            // No index changed in definition: only names and field lists are written.
            for (std::int32_t s = 0; s <= indexCount; ++s) {
                index.SetIndexNameAndFields(s, indexes[static_cast<std::size_t>(s)]);
            }
        }
        // Names and descriptions change with an index rebuild too: one
        // restructure that changes both must not drop the field part.
        for (std::int32_t i = 0; i < fieldCount; ++i) {
            data.SetFieldProperties(i + 1, fields[static_cast<std::size_t>(i)]);
        }
        // The counter never goes below an id the table has handed out.
        data.SetTableProperties(params.Password, params.Description, std::max(lastAutoInc, highestId),
                                params.UserMajorVersion, params.UserMinorVersion);
    } catch (...) {
        // Close(true) is tried on failure, but the error rethrown is always the restructure's own.
        try {
            cursor_.Close(true);
        } catch (...) {
            // The restructure's failure is the one reported.
        }
        throw;
    }
    cursor_.Close(false);
}

void TCursorMaintenance::AlterByRebuild(const TAlterTableParams& params, std::vector<TFieldDescriptor>& fields,
                                 std::vector<TIndexDescriptor>& indexes, std::int32_t lastAutoInc) {
    // Field numbers name the old field whose data a new field takes; the new
    // table numbers its fields by position.
    std::vector<std::int32_t> fieldMap(static_cast<std::size_t>(state_.tableFieldCount_), -1);
    // Maps an old field number to the new 1-based position of the field that takes its data, or to
    // 0. Example: new fields numbered {3, 1} give fieldMap[2] = 0, fieldMap[0] = 1, position[3] =
    // 1 and position[1] = 2. An index on old field 3 then names field 1, and one on old field 2
    // names 0.
    std::vector<std::int16_t> position(static_cast<std::size_t>(kMaxFields) + 1, 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::int32_t old = fields[i].FieldNumber;
        if (old >= 1 && old <= state_.tableFieldCount_) {
            fieldMap[static_cast<std::size_t>(old - 1)] = static_cast<std::int32_t>(i);
        }
        if (old >= 1 && old <= kMaxFields) position[static_cast<std::size_t>(old)] = static_cast<std::int16_t>(i + 1);
        // After the mapping, each field's number is its new position.
        fields[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
    }
    for (TIndexDescriptor& d : indexes) {
        for (std::int16_t& number : d.FieldNumbers) {
            // Unused entries (0) are outside 1..kMaxFields and stay 0.
            if (number >= 1 && number <= kMaxFields) number = position[static_cast<std::size_t>(number)];
        }
    }
    TDataSession* session = state_.Session();
    // Sets the password in effect for the session while the new table is created and filled.
    TTemporaryPassword usePassword(session, params.Encrypted, params.Password);
    // Outlives the work directory, whose tables hold the files it removes.
    TRebuildFiles files;
    // Declared after `files` and before `rebuilt`, so the rebuilt cursor closes first, then this
    // directory, and `files` removes the work files last.
    TWorkDirectory work(session, state_.inMemory_);
    TDataCursor rebuilt(work.Get());
    // The work directory may be shared with others: the new table's names
    // are taken exclusively, so that nothing planted there is written
    // through or taken over.
    rebuilt.SetTableName(work.Get()->ReserveTempTableName(state_.inMemory_));
    // The new table's path without extension; an in-memory table has no directory part.
    const std::string workBase =
        (state_.inMemory_ ? std::string() : work.Get()->Path()) + RemoveFileExt(rebuilt.TableName());
    // From here `files` removes the files under workBase when it goes, unless Keep is reached at
    // the end.
    files.Claim(workBase, state_.inMemory_);
    rebuilt.SetExclusive(true);
    rebuilt.SetInMemory(state_.inMemory_);
    rebuilt.CreateTable({.LanguageID = params.LanguageID, .SortID = params.SortID,
                         .UserMajorVersion = params.UserMajorVersion, .UserMinorVersion = params.UserMinorVersion,
                         .Encrypted = params.Encrypted, .Password = params.Password,
                         .Description = params.Description, .BlobBlockSize = params.BlobBlockSize,
                         .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                         .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                         .AllowNoPrimaryIndex = params.AllowNoPrimaryIndex, .Overwrite = true});
    rebuilt.SetPhysicalOrder(true);
    rebuilt.Open();
    bool complete = false;
    try {
        // False only when a notice answered abort: the old table is then left as it is.
        complete = CopyRecordsTo(rebuilt, fieldMap, true, cursor_.alterProgress_);
        if (complete) {
            // The new counter is the larger of the requested value and the highest id the copy
            // produced.
            TDataFileHeader header;
            rebuilt.Data().GetHeader(header);
            const std::int32_t highestId = header.LastRecordId;
            rebuilt.Data().SetLastRecordId(std::max(lastAutoInc, highestId));
        }
        rebuilt.Close(false);
    } catch (...) {
        // The old table is untouched; the new table's files (and journal)
        // go once the work directory has let go of them.
        ReleaseQuietly([&] { rebuilt.Close(false); });
        throw;
    }
    // The old table is closed before its files are swapped, and also when the copy was aborted.
    cursor_.Close(false);
    if (!complete) return;
    // The new files take the old ones' place in one step.
    const std::string prefix = state_.inMemory_ ? std::string() : state_.directory_->Path();
    const bool blobFields = std::any_of(fields.begin(), fields.end(),
                                        [](const TFieldDescriptor& d) { return d.FieldType == eftBlob; });
    if (!blobFields && EngineFileExists(workBase + ".BLB", state_.inMemory_)) {
        // The BLOB file's name was reserved with the others, but this table
        // has none; it was kept so that no other file could take the name.
        const std::int32_t result = RequireFileList().DeleteFile(workBase + ".BLB", state_.inMemory_);
        // DeleteFile returns a negated engine error code on failure.
        if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), workBase + ".BLB");
    }
    // A failure puts the old table back in place; the new one's files go
    // with `files` from the work directory, and with the swap from beside
    // the table.
    ReplaceTableFiles(workBase, prefix + RemoveFileExt(state_.tableName_),
                      !params.NoBackup && !state_.inMemory_, state_.inMemory_);
    // Reached only after the swap returned, so the files no longer need removing.
    files.Keep();
}

bool TCursorMaintenance::AlterIndexes(const std::vector<TIndexDescriptor>& indexes, bool noBackup) {
    TIndexFile& index = state_.Index();
    TDataFile& data = state_.Data();
    // Taken first: every failure and abort path below restores the index file from this backup and
    // drops the table's buffers.
    state_.table_->BackupIndexFile();
    const std::int32_t oldCount = index.SecondaryCount();
    const std::int32_t newCount = static_cast<std::int32_t>(indexes.size()) - 1;
    std::vector<std::int32_t> marked;
    // Every page the removed and rebuilt indexes let go is taken again
    // before the file grows, whichever of them a rebuilt index needs.
    std::vector<std::int32_t> sharing;
    // Slots above the new count, highest first. They are removed from the top down so that lower
    // slot numbers stay valid while removing.
    for (std::int32_t s = oldCount; s > newCount; --s) sharing.push_back(s);
    cursor_.BeginWrite();
    bool complete = true;
    try {
        for (std::int32_t s = oldCount; s > newCount; --s) {
            TIndexTree(index, s).FreeAllPages();
            index.RemoveIndex(s, true);
        }
        for (std::int32_t s = 0; s <= newCount; ++s) {
            const TIndexDescriptor& wanted = indexes[static_cast<std::size_t>(s)];
            // A slot keeps its tree when its definition is unchanged, unless it is slot 0 of a
            // table without a primary index that is now given fields.
            if (s <= oldCount && SameIndexDefinition(wanted, index.Descriptor(s)) &&
                !(s == 0 && wanted.FieldCount > 0 && index.NoPrimaryIndex())) {
                index.SetIndexNameAndFields(s, wanted);
                continue;
            }
            // The old tree's pages are freed before the new descriptor replaces it.
            if (s <= oldCount) TIndexTree(index, s).FreeAllPages();
            index.SetIndexDescriptor(s, wanted);
            // Slot 0 with no fields marks the table as having no primary index and gets no tree,
            // so it is not marked for rebuilding.
            if (s == 0) index.SetNoPrimaryIndex(wanted.FieldCount == 0);
            if (s > 0 || wanted.FieldCount > 0) marked.push_back(s);
        }
        index.SetSecondaryCount(newCount);
        sharing.insert(sharing.end(), marked.begin(), marked.end());
        // Pages freed by removed and rebuilt slots are reused by the rebuild; the sharing is
        // cleared after it and on failure.
        index.ShareFreePages(sharing);
        // With deleteDuplicates true, false comes only from a notice answering abort.
        complete = marked.empty() || RebuildIndexSlots(marked, true);
        index.ShareFreePages({});
    } catch (...) {
        index.ShareFreePages({});
        cursor_.EndWrite();
        state_.table_->RestoreIndexFile(false, true);
        state_.table_->DropBuffers(true, true);
        throw;
    }
    cursor_.EndWrite();
    // An abort leaves the data and BLOB files as they were, since duplicate records are deleted
    // only after the last notice.
    if (!complete) {
        state_.table_->RestoreIndexFile(false, true);
        state_.table_->DropBuffers(true, true);
        return false;
    }
    state_.table_->RestoreIndexFile(true, noBackup);
    (void)data;
    return true;
}

bool TCursorMaintenance::RebuildIndexSlots(const std::vector<std::int32_t>& slots, bool deleteDuplicates) {
    TNotices notice(cursor_.alterNotice_.Context, cursor_.alterNotice_.Routine_);
    TIndexFile& index = state_.Index();
    TDataFile& data = state_.Data();
    // Record numbers 1..count are scanned; records whose first byte is set are skipped.
    const std::int32_t count = data.RecordCount();
    // The keys are gathered first and the trees made from them in key
    // order. Records given up for a duplicate key are deleted only after
    // the last notice: until then an abort restores the index file alone,
    // and the data and BLOB files must not have changed.
    TRecordKeyBuilds keys(state_, slots, false);
    TRecordRuns records(data, cursor_.Reader(), 1, count);
    std::vector<std::int32_t> givenUp;
    for (std::int32_t n = 1; n <= count; ++n) {
        const std::uint8_t* image = records.Get(n);
        if (image[0] != 0) continue;
        // HeldSlot gives the slot whose gathered keys already hold this record's key, or a
        // negative value. The first record with a key is kept and later ones are given up.
        const std::int32_t duplicate = keys.HeldSlot(image);
        if (duplicate >= 0) {
            // Without deleteDuplicates, the first duplicate returns false before any tree is built
            // (AddIndex's refusal).
            if (!deleteDuplicates) return false;
            // An abort returns before any tree is built or any given-up record is deleted.
            if (!notice.Notify(kNoticeDuplicate, IndexName(duplicate, index.Descriptor(duplicate)))) return false;
            givenUp.push_back(n);
        } else {
            keys.Add(image, n);
        }
        // count is at least n here, so the division is by a nonzero value and reaches 100 at the
        // last record.
        if (cursor_.alterProgress_.Routine_) {
            cursor_.alterProgress_.Routine_(cursor_.alterProgress_.Context, n,
                                            static_cast<std::int32_t>(std::int64_t{n} * 100 / count));
        }
    }
    // The trees are built only after every record has been seen, in key order.
    keys.AddToTrees();
    // Given-up records were never added to the rebuilt slots, so their deletion touches only the
    // other slots.
    for (const std::int32_t n : givenUp) DeleteUnindexedRecord(n, slots);
    return true;
}

// Deletes a record whose keys are missing from the slots in `unindexed`. Its keys are removed from
// every other keyed slot and from the kSysDeletedSlot tree, its BLOB chains are freed, the record
// is marked deleted, AddDeletedKey is called and the index's record count is lowered.
void TCursorMaintenance::DeleteUnindexedRecord(std::int32_t recordNumber, const std::vector<std::int32_t>& unindexed) {
    TIndexFile& index = state_.Index();
    TDataFile& data = state_.Data();
    TPinnedRecord record;
    data.GetRecord(cursor_.Reader(), recordNumber, false, false, true, record);
    {
        std::uint8_t* image = record->Buffer();
        // One buffer of kMaxKeySize is reused for every slot's key.
        std::vector<std::uint8_t> key(kMaxKeySize, 0);
        for (const std::int32_t slot : state_.KeyedSlots()) {
            if (std::find(unindexed.begin(), unindexed.end(), slot) != unindexed.end()) continue;
            const TIndexKeyLayout layout = state_.LayoutOf(slot);
            layout.BuildKey(image, key.data());
            TIndexTree(index, slot, layout).RemoveKey(key.data());
        }
        // The kSysDeletedSlot key is built from the image as it stands before DeleteRecord;
        // AddDeletedKey reads the image after it.
        TIndexKeyLayout system;
        system.Load(kSysDeletedSlot, index.Descriptor(kSysDeletedSlot), {}, 0, 0, nullptr);
        system.BuildKey(image, key.data());
        TIndexTree(index, kSysDeletedSlot).RemoveKey(key.data());
        if (TBlobFile* blob = state_.table_->BlobFile()) {
            for (const TFieldDescriptor& d : state_.fieldDescriptors_) {
                // Null BLOB fields are skipped, and a FirstBlock of 0 has no chain to free.
                if (d.FieldType != eftBlob || image[d.Offset] == 0) continue;
                TBlobReference reference = TBlobReference::ReadFrom(image + d.Offset + 1);
                if (reference.FirstBlock != 0) {
                    blob->FreeChain(cursor_.Reader(), true, reference.BlobId, reference.FirstBlock);
                }
                // Clears the flag byte and the reference after it, so the stored image no longer
                // refers to the freed blocks.
                std::memset(image + d.Offset, 0, 9);
            }
        }
        data.DeleteRecord(record.Get());
        // Marks the pinned buffer as changed, so the deleted image is written back.
        record->Dirty = true;
        AddDeletedKey(image, recordNumber);
        index.DecRecordCount();
    }
}

// ---------------------------------------------------------------- indexes, empty, sort

void TCursorMaintenance::AddIndex(const TIndexDescriptor& descriptor) {
    cursor_.CheckExclusive();
    cursor_.CheckNotReadOnly();
    TIndexDescriptor d = descriptor;
    // Trimmed, and used only in error messages.
    const std::string name = TrimBlanks(d.Name.Get());
    std::int32_t keySize = 0;
    std::int32_t fields = 0;
    // The field list ends at the first 0 or at kMaxIndexFields; each number must name one of the
    // table's fields.
    for (; fields < kMaxIndexFields && d.FieldNumbers[fields] != 0; ++fields) {
        const std::int16_t number = d.FieldNumbers[fields];
        if (number < 1 || number > state_.tableFieldCount_) {
            state_.Raise(err::InvalidIndexField, std::to_string(number), name);
        }
        // Each field adds its size plus one flag byte. Example: fields of sizes 10 and 4 give 16,
        // and a non-unique index makes it 20.
        keySize += state_.fieldDescriptors_[static_cast<std::size_t>(number - 1)].PhysicalSize + 1;
    }
    // An empty field list or an oversize field part raises InvalidKeySize before anything is
    // written.
    if (keySize == 0 || keySize > kMaxIndexKeySize) state_.Raise(err::InvalidKeySize, {}, name);
    // Added after the check, so the limit applies to the field part alone.
    if (d.Unique == 0) keySize += 4;
    d.KeySize = static_cast<std::int16_t>(keySize);
    d.FieldCount = static_cast<std::uint8_t>(fields);
    TIndexFile& index = state_.Index();
    cursor_.BeginWrite();
    try {
        index.AddSecondaryIndex(d);
        // The new index is appended, so its slot is the new secondary count.
        const std::int32_t slot = index.SecondaryCount();
        // A duplicate key raises DuplicateKey. Any failure frees the new tree's pages and removes
        // the slot before the write ends.
        try {
            // A unique index over duplicate keys is refused, and not kept.
            if (!RebuildIndexSlots({slot}, false)) state_.Raise(err::DuplicateKey, {}, name);
        } catch (...) {
            TIndexTree(index, slot).FreeAllPages();
            index.RemoveIndex(slot, true);
            throw;
        }
    } catch (...) {
        cursor_.EndWrite();
        throw;
    }
    cursor_.EndWrite();
    // The cursor is put back at its first record after the new index is built.
    cursor_.First();
}

void TCursorMaintenance::DeleteIndex(const std::string& name, bool compact) {
    cursor_.CheckExclusive();
    cursor_.CheckNotReadOnly();
    TIndexFile& index = state_.Index();
    const std::string wanted = TrimBlanks(name);
    std::int32_t slot = -1;
    // Slots 0..SecondaryCount are searched by name ignoring case; slot 0 matches by its stored
    // name.
    for (std::int32_t s = 0; s <= index.SecondaryCount() && slot < 0; ++s) {
        if (SameTextIgnoreCase(index.Descriptor(s).Name.Get(), wanted)) slot = s;
    }
    if (slot < 0) state_.Raise(err::InvalidIndexName, {}, wanted);
    cursor_.BeginWrite();
    try {
        // Pages are freed only when the slot has a tree.
        if (index.RootPage(slot) != 0) TIndexTree(index, slot).FreeAllPages();
        index.RemoveIndex(slot, compact);
    } catch (...) {
        cursor_.EndWrite();
        throw;
    }
    cursor_.EndWrite();
    // The cursor goes back to slot 0 whichever order was current, since the deleted slot may have
    // been it.
    cursor_.SwitchToIndexNumber(0);
    cursor_.First();
}

void TCursorMaintenance::EmptyTable() {
    cursor_.CheckExclusive();
    cursor_.CheckNotReadOnly();
    state_.table_->EmptyTable();
    RestartAfterChange();
}

void TCursorMaintenance::RestartAfterChange() {
    // Run after the file's contents changed: counters saved, range ranks recomputed, filter sets
    // recomputed only when a filter is active, then the first record.
    cursor_.SaveChangeCounters();
    cursor_.Navigation().RecomputeRangeRanks();
    if (state_.filterActive_) cursor_.Filters().RecomputeSets();
    cursor_.First();
}

void TCursorMaintenance::SortRecords(const TSortParams& params) {
    cursor_.CheckExclusive();
    TIndexFile& index = state_.Index();
    // Only a table without indexes has no order to keep.
    if (!index.NoPrimaryIndex() && index.Descriptor(0).FieldCount > 0) return;
    // Returns silently unless the table has neither a primary index with fields nor any secondary
    // index.
    if (index.SecondaryCount() > 0) return;
    // The sort renumbers the records and may drop some: the system index is
    // made again from the file, whether the sort ended or failed half-way.
    try {
        state_.Data().SortRecords(params);
    } catch (...) {
        try {
            // Runs whether the sort ended or failed; a failure of this rebuild after a failed sort
            // is swallowed so that the sort's error is the one thrown.
            RebuildDeletedIndex();
        } catch (...) {
            // The sort's failure is the one reported.
        }
        throw;
    }
    RebuildDeletedIndex();
    RestartAfterChange();
}

// ---------------------------------------------------------------- copy and clone

void TCursorMaintenance::CopyTable(const std::string& destName, bool copyIndexes, bool onDisk,
                                   TDataCursor::TCopyRows rows) {
    if (!state_.isOpen_) state_.Raise(err::HeaderAccess);
    const bool shown = rows == TDataCursor::TCopyRows::Shown;
    // The copy is in memory only when the source is and onDisk is false.
    const bool inMemory = state_.inMemory_ && !onDisk;
    // A name containing '/' is used as given; otherwise it goes beside the source table, unless in
    // memory, with the .DAT extension forced.
    const bool qualified = destName.find('/') != std::string::npos;
    const std::string fileName =
        ForceFileExt(qualified || inMemory ? destName : state_.directory_->Path() + destName, ".DAT");
    TDataSession* session = state_.Session();
    const std::size_t slash = fileName.rfind('/');
    // The folder keeps everything up to and including the last slash; the rest becomes the table
    // name.
    const std::string folder = inMemory || slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    TWorkDirectory work(session, inMemory ? kMemoryDatabaseName : "", folder);
    TDataCursor copy(work.Get());
    copy.SetTableName(fileName.substr(folder.size()));
    copy.SetExclusive(true);
    copy.SetInMemory(inMemory);
    std::vector<TFieldDescriptor> fields;
    for (const TFieldDescriptor& d : state_.fieldDescriptors_) {
        // Fields are copied up to the first hidden one; every field after it is left out.
        if (d.Hidden != 0) break;
        fields.push_back(d);
        std::memset(fields.back().Reserved, 0, sizeof fields.back().Reserved);
        // Shown rows are copied with each field made into a result column.
        if (shown) MakeResultColumn(fields.back());
    }
    // Without copyIndexes the copy gets one default slot 0, allowed by AllowNoPrimaryIndex.
    std::vector<TIndexDescriptor> indexes(1);
    TIndexFile& index = state_.Index();
    if (copyIndexes) {
        indexes.clear();
        for (std::int32_t s = 0; s <= index.SecondaryCount(); ++s) indexes.push_back(index.Descriptor(s));
        // A source without a primary index gives the copy an empty slot 0.
        if (index.NoPrimaryIndex()) indexes[0] = TIndexDescriptor{};
    }
    TDataFile& data = state_.Data();
    copy.CreateTable({.LanguageID = static_cast<std::int16_t>(state_.languageId_),
                      .SortID = static_cast<std::int16_t>(state_.sortId_), .UserMajorVersion = data.UserMajorVersion(),
                      .UserMinorVersion = data.UserMinorVersion(), .Encrypted = data.Encrypted(),
                      .Password = data.GetPassword(), .Description = data.GetDescription(),
                      .BlobBlockSize = data.BlobBlockSize(), .FieldCount = static_cast<std::int32_t>(fields.size()),
                      .Fields = fields.data(), .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                      .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .Overwrite = true});
    copy.SetPhysicalOrder(true);
    copy.Open();
    // The cursor's fields, which may be fewer than its table's.
    std::vector<std::int32_t> fieldMap(state_.fieldDescriptors_.size(), -1);
    // An identity map over the copied fields; fields past them stay -1 and are dropped without
    // notice, since notices are off.
    for (std::size_t i = 0; i < fields.size(); ++i) fieldMap[i] = static_cast<std::int32_t>(i);
    // The rows shown are walked by another cursor on this one's view, so
    // that this one keeps its place; the table's long read locks keep that
    // walk on one state of the table.
    TReadBracket read(cursor_, shown ? TReadBracket::TKind::Long : TReadBracket::TKind::Locked);
    // A clone walks the shown rows under a long read bracket, so that this cursor keeps its place.
    const std::unique_ptr<TDataCursor> view = shown ? Clone() : nullptr;
    // With notices off, Notify always returns true, so the result can only be true or an
    // exception.
    CopyRecordsTo(copy, fieldMap, false, cursor_.copyProgress_, view.get());
    if (view) view->Close(false);
    read.End();
    copy.Close(false);
}

std::unique_ptr<TDataCursor> TCursorMaintenance::Clone() {
    if (!state_.isOpen_) state_.Raise(err::HeaderAccess);
    // The clone opens the same table through the same directory.
    auto clone = std::make_unique<TDataCursor>(state_.directory_);
    InReadBracket(cursor_, [&] {
        TDataFile& data = state_.Data();
        // The source's password is in effect while the clone opens the table.
        TTemporaryPassword usePassword(state_.Session(), data.Encrypted(), data.GetPassword());
        clone->SetTableName(state_.tableName_);
        clone->SetExclusive(state_.exclusive_);
        clone->SetIgnoreExclusive(state_.exclusive_);
        clone->SetReadOnly(state_.readOnly_);
        clone->SetInMemory(state_.inMemory_);
        // Only a query result's cursor keeps computed columns.
        if (state_.hasComputedFields_) clone->SetQueryResult(true);
        clone->Open();
        // Set after Open, with the source's expression trees, so that computed columns match.
        clone->SetFieldDescriptors(static_cast<std::int32_t>(state_.fieldDescriptors_.size()),
                                   state_.fieldDescriptors_.data(), state_.expressionTrees_);
        // The source's order, physical order among them (a table without
        // primary index is in it on slot 0 already).
        if (state_.currentIndex_ == kPhysicalOrderSlot) clone->SwitchToIndexNumber(kPhysicalOrderSlot);
        else if (!state_.IsPhysicalOrder()) clone->SwitchToIndex(state_.currentIndexName_);
        if (state_.rangeActive_) {
            // The range keys are passed with the current layout's field count.
            clone->SetRange(true, state_.rangeStartKey_.data(), state_.layout_.FieldCount(), state_.rangeEndKey_.data(),
                            state_.layout_.FieldCount());
        }
        for (const auto& filter : cursor_.Filters().Filters()) {
            TFilter* copy = nullptr;
            // Expressions are deep-copied and owned by the clone's filters; the context and
            // routine are shared with the source.
            clone->AddFilter({.Context = filter->Context,
                              .Expression = filter->Expression ? CopyExpressionTree(filter->Expression) : nullptr,
                              .OwnsExpression = filter->Expression != nullptr, .Routine = filter->Routine,
                              .EvaluateLast = filter->EvaluateLast, .AllowComplement = filter->AllowComplement},
                             copy);
            // Active state is copied only after the filter is added.
            if (filter->Active) clone->ActivateFilter(copy);
        }
        // Positioned last, once its order, range and filters match the source.
        clone->SyncToCursor(cursor_);
    });
    return clone;
}

}  // namespace vantrel
