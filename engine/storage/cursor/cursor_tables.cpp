// Checks of table definitions, and creating, deleting and renaming tables
// through a closed cursor.
#include <cstring>
#include <string>

#include "engine/storage/cursor/cursor_maintenance.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/index/index_file_header.h"
#include "engine/storage/table/table_rules.h"
#include "engine/storage/session/temporary_password.h"
#include "engine/support/text/collation.h"
#include "engine/support/core/engine_library.h"
#include "engine/support/text/icu_locale.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/text/value_text.h"

namespace vantrel {
namespace {
// Bounds the sum of PhysicalSize + 1 over an index's fields, checked before a non-unique index's
// extra 4 bytes are added.
constexpr std::int32_t kMaxIndexKeySize = 524;
constexpr std::int32_t kMaxDeclaredSize = 250;
constexpr std::uint32_t kMinBlobBlockSize = 64;
// Leaves room for the blocks' 16-bit bytes used, and for at least two
// blocks in the BLOB file's cache.
constexpr std::uint32_t kMaxBlobBlockSize = 65535;
constexpr std::size_t kMaxNameLength = 30;

}  // namespace

void TCursorMaintenance::ValidateFieldDescriptors(std::int16_t languageId, std::int16_t sortId,
                                                  TFieldDescriptor* descriptors, std::int32_t count,
                                                  bool assignOffsets) {
    TLanguageSettingsSwitch use(static_cast<TLanguageID>(languageId), static_cast<TSortID>(sortId));
    for (std::int32_t i = 0; i < count; ++i) {
        TFieldDescriptor& d = descriptors[i];
        // The length is taken before trimming, so a stored name longer than the limit fails even
        // when trimming its blanks would shorten it.
        const bool tooLong = d.Name.Length > kMaxNameLength;
        const std::string name = TrimBlanks(d.Name.Get());
        d.Name.Set(name);
        // An empty name, one too long, or one not starting with a name character is raised as
        // DuplicateFieldName.
        if (name.empty() || tooLong || !IsNameStart(name[0])) state_.Raise(err::DuplicateFieldName, name);
        // Each descriptor is compared with every other one. The other's name is trimmed here
        // because descriptors after i are not trimmed yet. A repeated field number raises
        // InvalidFieldDefinition instead.
        for (std::int32_t j = 0; j < count; ++j) {
            if (j == i) continue;
            if (SameTextIgnoreCase(TrimBlanks(descriptors[j].Name.Get()), name)) {
                state_.Raise(err::DuplicateFieldName, name);
            }
            if (descriptors[j].FieldNumber == d.FieldNumber) state_.Raise(err::InvalidFieldDefinition, name);
        }
        if (d.FieldType == eftNone) state_.Raise(err::InvalidFieldDefinition, name);
        // Only types with a declared size keep one, at most 250; for every other type Size is
        // forced to 0.
        if (HasDeclaredSize(d.FieldType)) {
            if (d.Size > kMaxDeclaredSize) state_.Raise(err::InvalidFieldDefinition, name);
        } else {
            d.Size = 0;
        }
        const auto type = static_cast<TEngineFieldType>(d.FieldType);
        // The default, minimum and maximum texts must each read as a value of the field's type, or
        // the field fails with InvalidValidityCheck.
        if (!IsValidValueText(d.DefaultValue.Get(), type) || !IsValidValueText(d.MinValue.Get(), type) ||
            !IsValidValueText(d.MaxValue.Get(), type)) {
            state_.Raise(err::InvalidValidityCheck, name);
        }
        // Decimals survive only on BCD fields.
        if (d.FieldType != eftBCD) d.Decimals = 0;
        ApplySizeRule(d);
        // Only a query result has computed or hidden columns.
        if (!state_.queryResult_) {
            d.ExpressionColumn = 0;
            d.Hidden = 0;
        }
    }
    // Offsets are assigned only after every descriptor has passed, and only when the caller asks
    // for them.
    if (assignOffsets) AssignFieldOffsets(descriptors, count);
}

void TCursorMaintenance::ValidateIndexDescriptors(const TFieldDescriptor* fieldDescriptors, std::int32_t fieldCount,
                                           TIndexDescriptor* indexDescriptors, std::int32_t indexCount,
                                           bool allowNoPrimaryIndex) {
    // The loop runs to indexCount inclusive: entry 0 is the primary index, so the array holds
    // indexCount + 1 descriptors. The primary's name is cleared, it is made unique, and errors
    // report it as "Primary".
    for (std::int32_t e = 0; e <= indexCount; ++e) {
        TIndexDescriptor& index = indexDescriptors[e];
        std::string name;
        if (e == 0) {
            index.Name.Set({});
            index.Unique = 1;
            name = "Primary";
        } else {
            name = TrimBlanks(index.Name.Get());
            index.Name.Set(name);
            if (name.empty() || !IsNameStart(name[0])) state_.Raise(err::InvalidIndexName, {}, name);
            // Secondary names are compared only with earlier ones, ignoring case; a repeat raises
            // IndexExists.
            for (std::int32_t other = 1; other < e; ++other) {
                if (SameTextIgnoreCase(TrimBlanks(indexDescriptors[other].Name.Get()), name)) {
                    state_.Raise(err::IndexExists, {}, name);
                }
            }
        }
        std::int32_t keySize = 0;
        std::int32_t fields = 0;
        // The field list ends at the first zero field number, or at kMaxIndexFields.
        for (; fields < kMaxIndexFields && index.FieldNumbers[fields] != 0; ++fields) {
            const std::int16_t number = index.FieldNumbers[fields];
            const TFieldDescriptor* field = nullptr;
            for (std::int32_t f = 0; f < fieldCount; ++f) {
                if (fieldDescriptors[f].FieldNumber == number) field = &fieldDescriptors[f];
            }
            if (field == nullptr) {
                // An unknown field ends the primary's list there when no primary index is allowed;
                // the key then counts only the fields before it.
                if (e == 0 && allowNoPrimaryIndex) break;
                state_.Raise(err::InvalidIndexField, std::to_string(number), name);
            }
            if (field->FieldType == eftBlob) state_.Raise(err::InvalidIndexFieldType, {}, name);
            // Each key field takes its physical size plus one byte: fields of physical size 4 and
            // 10 make a key of 16.
            keySize += field->PhysicalSize + 1;
        }
        // A zero-size key passes only for the primary when no primary is allowed.
        if (keySize > kMaxIndexKeySize || (keySize == 0 && !(e == 0 && allowNoPrimaryIndex))) {
            state_.Raise(err::InvalidKeySize, {}, name);
        }
        // A non-unique index's key gets 4 more bytes after the limit check: 16 becomes 20, and a
        // key of exactly 524 is stored as 528.
        if (index.Unique == 0) keySize += 4;
        // The fields after the one that ended the list are not part of the key.
        for (std::int32_t rest = fields; rest < kMaxIndexFields; ++rest) index.FieldNumbers[rest] = 0;
        index.FieldCount = static_cast<std::uint8_t>(fields);
        index.KeySize = static_cast<std::int16_t>(keySize);
        // The checked definition describes an index with no pages yet.
        index.RootPage = 0;
        index.FreePageChain = 0;
    }
}

void TCursorMaintenance::ValidateCreateArguments(std::int16_t languageId, std::int16_t sortId, bool encrypted,
                                          const std::string& password, std::uint32_t blobBlockSize,
                                          std::int32_t lastAutoInc, std::int32_t fieldCount,
                                          TFieldDescriptor* fieldDescriptors, std::int32_t indexCount,
                                          TIndexDescriptor* indexDescriptors, bool allowNoPrimaryIndex) {
    if (encrypted) {
        const std::string trimmed = TrimBlanks(password);
        // The trimmed password must be 1 to 15 characters long.
        if (trimmed.empty() || trimmed.size() >= 16) state_.Raise(err::InvalidPassword);
    }
    if (!LanguageAvailable(languageId, sortId)) state_.Raise(err::LanguageNotAvailable);
    // lastAutoInc may be -1 or more; CreateTable passes 0.
    if (fieldCount > kMaxFields || fieldCount < 0 || lastAutoInc < -1) state_.Raise(err::FieldLimits);
    // The index file holds no more secondary indexes: a definition with more
    // must fail here, before any file is made.
    if (indexCount > kMaxSecondaryIndexes || indexCount < 0) state_.Raise(err::IndexLimits);
    // The block size must lie between 64 and 65535.
    if (blobBlockSize < kMinBlobBlockSize || blobBlockSize > kMaxBlobBlockSize) state_.Raise(err::BlobBlockSize);
    // Fields are checked first, with offsets assigned. The index check then reads their field
    // numbers, types and physical sizes as the field check left them.
    ValidateFieldDescriptors(languageId, sortId, fieldDescriptors, fieldCount, true);
    ValidateIndexDescriptors(fieldDescriptors, fieldCount, indexDescriptors, indexCount, allowNoPrimaryIndex);
    // The data file's own limits, checked here too so that a table that
    // breaks them is refused before a file is touched.
    std::int32_t blobFields = 0;
    // The length starts at the record header. Each field that owns record bytes adds its physical
    // size plus one byte. The sum is 64-bit so that large field sizes cannot overflow it before
    // the limit check.
    std::int64_t recordLength = kRecordHeaderSize;
    for (std::int32_t i = 0; i < fieldCount; ++i) {
        const TFieldDescriptor& d = fieldDescriptors[i];
        if (d.FieldType == eftBlob) ++blobFields;
        if (OwnsRecordBytes(d)) recordLength += d.PhysicalSize + 1;
    }
    // Too many BLOB fields is raised as BlobBlockSize.
    if (blobFields > kMaxBlobFields) state_.Raise(err::BlobBlockSize);
    if (recordLength > kMaxRecordLength) state_.Raise(err::RecordSizeExceeded);
}

void TCursorMaintenance::CreateTable(const TCreateTableParams& params) {
    cursor_.CheckClosed();
    cursor_.CheckExclusive();
    cursor_.CheckNotReadOnly();
    TTemporaryPassword usePassword(state_.Session(), params.Encrypted, params.Password);
    ValidateCreateArguments(params.LanguageID, params.SortID, params.Encrypted, params.Password, params.BlobBlockSize,
                            0, params.FieldCount, params.Fields, params.IndexCount, params.Indexes,
                            params.AllowNoPrimaryIndex);
    // An existing table of the same name is refused unless the caller asks to overwrite it.
    if (state_.directory_->TableExists(state_.tableName_, state_.inMemory_) && !params.Overwrite) {
        state_.Raise(err::TableExists);
    }
    TCreateTableArgs args;
    args.LanguageID = params.LanguageID;
    args.SortID = params.SortID;
    args.UserMajorVersion = params.UserMajorVersion;
    args.UserMinorVersion = params.UserMinorVersion;
    args.Encrypted = params.Encrypted;
    // The password reaches the directory only for an encrypted table.
    args.Password = params.Encrypted ? params.Password : std::string();
    args.Description = params.Description;
    args.BlobBlockSize = params.BlobBlockSize;
    args.FieldCount = params.FieldCount;
    args.Fields = params.Fields;
    args.IndexCount = params.IndexCount;
    args.Indexes = params.Indexes;
    TDataTable* table = nullptr;
    state_.RaiseResult(
        state_.directory_->CreateTable(state_.tableName_, args, state_.inMemory_, state_.temporary_, table));
    // The cursor is left holding the new table only for an in-memory, unencrypted table created
    // outside a transaction. In every other case the table is closed below and the cursor stays
    // closed, even when OpenAfter was asked for.
    if (params.OpenAfter && state_.inMemory_ && !params.Encrypted && !state_.directory_->InTransaction()) {
        // The files hold what a close would have written (headers included),
        // and the table stands open as an open would leave it.
        table->FlushBuffers(false, true, true);
        // The cursor's access options are copied onto the table as an open would set them.
        table->Sequential = state_.sequentialAccess_;
        table->QueryResult = state_.queryResult_;
        table->PhysicalOrder = state_.physicalOrder_;
        // The cursor takes over the open table, and the return skips the close below.
        cursor_.TakeOpenTable(table);
        return;
    }
    // The new table's files reach the disk as it closes.
    state_.RaiseResult(state_.directory_->CloseTable(table, false));
}

void TCursorMaintenance::DeleteTable() {
    cursor_.CheckClosed();
    state_.RaiseResult(state_.directory_->DeleteTable(state_.tableName_, state_.inMemory_));
}

void TCursorMaintenance::RenameTable(const std::string& newName) {
    cursor_.CheckClosed();
    state_.RaiseResult(state_.directory_->RenameTable(state_.tableName_, newName, state_.inMemory_, false));
}

void TCursorMaintenance::BackupTable() {
    cursor_.CheckClosed();
    // A backup is a rename of the table to its own name, with the last argument set.
    state_.RaiseResult(state_.directory_->RenameTable(state_.tableName_, state_.tableName_, state_.inMemory_, true));
}

}  // namespace vantrel
