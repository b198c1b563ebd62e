/*
 * In-memory data set that serves the framework's record protocol from records_. GetRecord moves
 * pos_ over records that Accepted lets through, and Fill copies one into a buffer with its record
 * number and id. Fields then read and write through GetFieldData and SetFieldData at the buffer
 * ActiveRecordBuffer picks for the current state. Posting copies the active buffer's stored part
 * back into records_, or inserts it at pos_. Blob bytes written through TBlobStream wait in
 * pendingBlobs_ until a post attaches them, and CloseBlob discards them. Bookmarks are record ids
 * rather than positions, so they keep pointing at the same record after inserts and deletes.
 */
#pragma once
// TMemoryDataSet: the smallest complete data set, over a vector of records
// held in memory, written to drive the framework in tests and to show the
// protocol a concrete data set implements.
//
// Stored record: per column a presence byte followed by the column's data
// form. Record buffer: [stored record][calculated-field area][info: record
// number (int32), bookmark flag (uint8)][bookmark: the record's id, int32].
// The cursor stands before the first record (-1), on a record (its index)
// or after the last (the record count). Filtered with an OnFilterRecord
// hides the records the handler refuses.
//
// Test hooks: failure counts for edit, post and delete; a failure at open
// after the fields were made; `Held` counts what the open took (as a
// database use flag would), which closing must give back.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/definitions/name_list.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/memory_stream.h"

namespace dataset {

class TMemoryDataSet : public TDataSet {
public:
    struct Column {
        std::string name;
        TFieldType type;
        int size = 0;
    };
    struct Record {
        std::int32_t id;
        std::vector<std::uint8_t> bytes;
        std::map<int, std::string> blobs;  // by field number
    };

    // Each column takes a presence byte plus its data size. Example: an Integer and a size-10
    // String give offsets 0 and 5 and a record size of 5 + 12 = 17.
    TMemoryDataSet(TComponent* owner, std::vector<Column> columns) : TDataSet(owner), columns_(std::move(columns)) {
        int offset = 0;
        for (const Column& column : columns_) {
            columnOffsets_.push_back(offset);
            offset += 1 + ColumnDataSize(column);
        }
        recordSize_ = offset;
    }

    // --- test hooks
    int editFailures = 0, postFailures = 0, deleteFailures = 0;
    bool failOpen = false;
    bool readOnly = false;
    // When set, the cursor, edit, post, cancel, delete and blob-close steps append their names
    // here in call order.
    std::vector<std::string>* log = nullptr;
    int Held() const { return held_; }
    int LiveBuffers() const { return liveBuffers_; }
    std::vector<Record>& Records() { return records_; }

    // Appends a stored record with integer values for the first columns.
    void AddRow(const std::vector<std::int32_t>& values) {
        Record record{nextId_++, std::vector<std::uint8_t>(static_cast<std::size_t>(recordSize_)), {}};
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint8_t* at = record.bytes.data() + columnOffsets_[i];
            at[0] = 1;
            std::memcpy(at + 1, &values[i], sizeof values[i]);
        }
        records_.push_back(std::move(record));
    }
    // The id of the record a buffer holds, and its flag.
    std::int32_t BufferId(TRecordBuffer buffer) const {
        std::int32_t id;
        std::memcpy(&id, buffer + BookmarkOffset(), sizeof id);
        return id;
    }
    TBookmarkFlag BufferFlag(TRecordBuffer buffer) { return GetBookmarkFlag(buffer); }
    // Builds a bookmark in the same 4-byte form that GetBookmarkData copies out of a buffer.
    static TBookmark BookmarkOf(std::int32_t id) {
        TBookmark bookmark(sizeof id);
        std::memcpy(bookmark.data(), &id, sizeof id);
        return bookmark;
    }

    // --- public protocol
    bool GetFieldData(TField& field, void* buffer) override {
        std::uint8_t* record = ActiveRecordBuffer();
        if (record == nullptr) return false;
        if (field.FieldNo() > 0) {
            const std::uint8_t* at = record + columnOffsets_[static_cast<std::size_t>(field.FieldNo() - 1)];
            if (at[0] == 0) return false;
            if (buffer != nullptr) DataConvert(field, at + 1, buffer, false);
            return true;
        }
        if (State() != dsBrowse && State() != dsEdit && State() != dsInsert && State() != dsCalcFields) return false;
        const std::uint8_t* at = record + recordSize_ + field.Offset();
        if (at[0] != 0 && buffer != nullptr) std::memcpy(buffer, at + 1, static_cast<std::size_t>(field.DataSize()));
        return at[0] != 0;
    }

    // A null buffer clears the presence byte and zeroes the data. Data fields are refused in calc
    // state, and when read-only outside key and filter states. Validate runs before any byte is
    // written, so a throwing validator leaves the stored value as it was. No field-change event is
    // sent in calc, filter or new-value state.
    void SetFieldData(TField& field, const void* buffer) override {
        const TDataSetState state = State();
        if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
            state != dsNewValue && state != dsInternalCalc)
            rtl::DatabaseError("Dataset not in edit or insert mode");
        std::uint8_t* record = ActiveRecordBuffer();
        if (field.FieldNo() <= 0) {
            std::uint8_t* at = record + recordSize_ + field.Offset();
            at[0] = buffer != nullptr ? 1 : 0;
            if (buffer != nullptr) std::memcpy(at + 1, buffer, static_cast<std::size_t>(field.DataSize()));
        } else {
            if (state == dsCalcFields) rtl::DatabaseError("Dataset not in edit or insert mode");
            if (field.ReadOnly() && state != dsSetKey && state != dsFilter)
                rtl::DatabaseErrorFmt("Field '%s' cannot be modified", field.DisplayName());
            field.Validate(buffer);
            std::uint8_t* at = record + columnOffsets_[static_cast<std::size_t>(field.FieldNo() - 1)];
            at[0] = buffer != nullptr ? 1 : 0;
            if (buffer != nullptr) DataConvert(field, buffer, at + 1, true);
            else std::memset(at + 1, 0, static_cast<std::size_t>(field.DataSize()));
        }
        if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
            DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
    }

    std::unique_ptr<rtl::TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override {
        return std::make_unique<TBlobStream>(*this, field, mode);
    }

    // Find scans every record whatever the filter. When nothing matches, the cursor stays put and
    // no after-scroll event fires, though before-scroll already has. The locate options are not
    // used.
    bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions) override {
        CheckBrowseMode();
        DoBeforeScroll();
        const int index = Find(keyFields, keyValues);
        if (index >= 0) {
            pos_ = index;
            Resync({.exact = true, .center = true});
            DoAfterScroll();
        }
        return index >= 0;
    }

    // Does not move the cursor. The matching record is copied into the temporary buffer and its
    // calculated fields are computed there, and the result fields are read while that calc state
    // lasts. A null Variant means no match.
    rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                        const std::string& resultFields) override {
        const int index = Find(keyFields, keyValues);
        if (index < 0) return rtl::Variant::Null();
        TRecordBuffer buffer = TempBuffer();
        Fill(buffer, index, false);
        TTempState calc(*this, dsCalcFields);
        CalculateFields(buffer);
        return FieldValues(resultFields);
    }

    // Order follows each id's current position in records_. An empty bookmark compares after a
    // non-empty one, and two empty ones compare equal.
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
        if (a.empty() || b.empty()) return static_cast<int>(a.empty()) - static_cast<int>(b.empty());
        return IndexOf(Id(a.data())) - IndexOf(Id(b.data()));
    }
    // A bookmark is valid only while the cursor is open, when it has exactly 4 bytes and its id is
    // still among the records.
    bool BookmarkValid(const TBookmark& bookmark) override {
        return IsCursorOpen() && bookmark.size() == 4 && IndexOf(Id(bookmark.data())) >= 0;
    }

    // Record numbers count every record, filter or not. The current number or one outside 1..count
    // is ignored without error or scroll events.
    void SetRecNo(int value) override {
        CheckBrowseMode();
        if (value == RecNo() || value < 1 || value > static_cast<int>(records_.size())) return;
        DoBeforeScroll();
        pos_ = value - 1;
        Resync({.exact = false, .center = true});
        DoAfterScroll();
    }

protected:
    // Buffers are zero-filled, and liveBuffers_ lets a test see that every allocated buffer was
    // freed.
    TRecordBuffer AllocRecordBuffer() override {
        ++liveBuffers_;
        return new std::uint8_t[static_cast<std::size_t>(bufferSize_)]();
    }
    void FreeRecordBuffer(TRecordBuffer& buffer) override {
        --liveBuffers_;
        delete[] buffer;
        buffer = nullptr;
    }

    // gmCurrent needs pos_ on an accepted record. gmNext skips refused records and stops at count
    // (EOF). gmPrior first pulls a pos_ beyond count back to count, then walks down to -1 (BOF).
    // Example with 3 records: from -1 gmNext lands on 0, and from 2 it gives EOF with pos_ 3.
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
        const int count = static_cast<int>(records_.size());
        switch (mode) {
            case gmCurrent:
                if (pos_ < 0 || pos_ >= count || !Accepted(pos_)) {
                    if (doCheck) rtl::DatabaseError("No current record");
                    return grError;
                }
                break;
            case gmNext:
                do ++pos_;
                while (pos_ < count && !Accepted(pos_));
                if (pos_ >= count) {
                    pos_ = count;
                    return grEOF;
                }
                break;
            case gmPrior:
                if (pos_ > count) pos_ = count;
                do --pos_;
                while (pos_ >= 0 && !Accepted(pos_));
                if (pos_ < 0) {
                    pos_ = -1;
                    return grBOF;
                }
                break;
        }
        Fill(buffer, pos_, true);
        return grOK;
    }

    int GetRecordSize() override { return recordSize_; }
    // The id sits 4 bytes long at BookmarkOffset, and the flag is the byte right after the 4-byte
    // record number.
    void GetBookmarkData(TRecordBuffer buffer, void* data) override {
        std::memcpy(data, buffer + BookmarkOffset(), 4);
    }
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override {
        std::memcpy(buffer + BookmarkOffset(), data, 4);
    }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
        return static_cast<TBookmarkFlag>(buffer[InfoOffset() + 4]);
    }
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { buffer[InfoOffset() + 4] = flag; }

    // First and Last put the cursor on the crack before or after the records, so the following
    // gmNext or gmPrior lands on the edge record.
    void InternalFirst() override { pos_ = -1; }
    void InternalLast() override { pos_ = static_cast<int>(records_.size()); }
    // Looks the id up among the current records; an id whose record was deleted throws.
    void InternalGotoBookmark(const void* bookmark) override {
        const int index = IndexOf(Id(bookmark));
        if (index < 0) rtl::DatabaseError("Record not found");
        pos_ = index;
    }
    void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer + BookmarkOffset()); }

    // Takes before the base opens and releases only while something is held, so a close without a
    // matching open cannot drive held_ below zero.
    void OpenCursor(bool infoQuery) override {
        ++held_;
        Log("take");
        TDataSet::OpenCursor(infoQuery);
    }
    void CloseCursor() override {
        TDataSet::CloseCursor();
        if (held_ > 0) {
            --held_;
            Log("release");
        }
    }
    // Fields are created and bound before failOpen is checked, so a failing open leaves made
    // fields for the close path to clean up. Buffer size example: a 17-byte record with no calc
    // fields gives 17 + 0 + 5 + 4 = 26.
    void InternalOpen() override {
        cursorOpen_ = true;
        InternalInitFieldDefs();
        if (DefaultFields()) CreateFields();
        BindFields(true);
        bufferSize_ = recordSize_ + CalcFieldsSize() + 5 + 4;
        SetBookmarkSize(4);
        if (failOpen) rtl::DatabaseError("Cannot open the records");
        pos_ = -1;
    }
    // Undoes InternalOpen in reverse: unbind, destroy default fields, then mark the cursor closed.
    void InternalClose() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        bufferSize_ = 0;
        cursorOpen_ = false;
    }
    bool IsCursorOpen() const override { return cursorOpen_; }
    void InternalInitFieldDefs() override {
        FieldDefs().Clear();
        for (const Column& column : columns_) FieldDefs().Add(column.name, column.type, column.size);
    }

    // Only the stored part is cleared. Record number -1 in the info area marks a new record, which
    // GetRecNo then reports.
    void InternalInitRecord(TRecordBuffer buffer) override {
        std::memset(buffer, 0, static_cast<std::size_t>(recordSize_));
        std::int32_t recNo = -1;
        std::memcpy(buffer + InfoOffset(), &recNo, sizeof recNo);
    }
    // An insert goes at pos_ clamped to 0..count, an append at the end. Only the stored part of
    // the buffer is copied, the record gets a fresh id, and the cursor moves onto it.
    void InternalAddRecord(TRecordBuffer buffer, bool append) override {
        const int at = append ? static_cast<int>(records_.size()) : std::clamp(pos_, 0, static_cast<int>(records_.size()));
        records_.insert(records_.begin() + at, Record{nextId_++, {buffer, buffer + recordSize_}, {}});
        pos_ = at;
    }
    // The post-decrement yields the old, positive count, so the call throws while the counter
    // still had failures left.
    void InternalEdit() override {
        Log("InternalEdit");
        if (editFailures > 0 && editFailures--) rtl::DatabaseError("Record locked by another user");
    }
    // The failure check comes before any change, so a refused post leaves records_ as it was. Edit
    // overwrites the record at pos_ and merges pending blobs into it; otherwise the buffer is
    // inserted at pos_ and the blobs attached to the new record.
    void InternalPost() override {
        Log("InternalPost");
        if (postFailures > 0 && postFailures--) rtl::DatabaseError("Key violation");
        TRecordBuffer buffer = ActiveBuffer();
        if (State() == dsEdit) {
            Record& record = records_[static_cast<std::size_t>(pos_)];
            record.bytes.assign(buffer, buffer + recordSize_);
            for (auto& [fieldNo, bytes] : pendingBlobs_) record.blobs[fieldNo] = bytes;
        } else {
            InternalAddRecord(buffer, false);
            for (auto& [fieldNo, bytes] : pendingBlobs_) records_[static_cast<std::size_t>(pos_)].blobs[fieldNo] = bytes;
        }
    }
    void InternalCancel() override { Log("InternalCancel"); }
    // Removes the record at pos_, so later records shift down one index, but their ids and
    // bookmarks stay the same.
    void InternalDelete() override {
        Log("InternalDelete");
        if (deleteFailures > 0 && deleteFailures--) rtl::DatabaseError("Record locked by another user");
        records_.erase(records_.begin() + pos_);
    }
    // Discards any bytes a stream left pending for this field.
    void CloseBlob(TField& field) override {
        Log("CloseBlob " + field.FieldName());
        pendingBlobs_.erase(field.FieldNo());
    }
    bool GetCanModify() override { return !readOnly; }
    // Counts only the records the filter accepts.
    int GetRecordCount() override {
        int count = 0;
        for (int i = 0; i < static_cast<int>(records_.size()); ++i) count += Accepted(i) ? 1 : 0;
        return count;
    }
    // Reads the record number Fill stored (index + 1) from the active buffer, or from the calc
    // buffer while calculating. It gives -1 when the set is empty.
    int GetRecNo() override {
        TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
        if (buffer == nullptr || IsEmpty()) return -1;
        std::int32_t recNo;
        std::memcpy(&recNo, buffer + InfoOffset(), sizeof recNo);
        return recNo;
    }
    // With a filter, record numbers still count hidden records, so they cannot serve as a
    // sequence.
    bool IsSequenced() override { return !Filtered(); }
    // searching_ makes Accepted apply OnFilterRecord even when Filtered is off, and Done clears it
    // even if GetRecord throws. With restart the cursor starts at the crack; otherwise the search
    // moves on from the current record in the chosen direction.
    bool FindRecord(bool restart, bool goForward) override {
        CheckBrowseMode();
        DoBeforeScroll();
        UpdateCursorPos();
        CursorPosChanged();
        searching_ = true;
        TGetResult result;
        {
            struct Done {
                bool& flag;
                ~Done() { flag = false; }
            } done{searching_};
            if (restart) pos_ = goForward ? -1 : static_cast<int>(records_.size());
            result = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, false);
        }
        if (result != grOK) return false;
        Resync({.exact = true, .center = true});
        DoAfterScroll();
        return true;
    }
    // Zeroes the whole calculated-field area, including each field's presence byte.
    void ClearCalcFields(TRecordBuffer buffer) override {
        std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
    }

private:
    // Reads and writes the current stored value while the stream is open;
    // a stream that wrote marks the field modified when it closes.
    class TBlobStream : public rtl::TMemoryStream {
    public:
        // Read mode loads the current value, pending bytes first, and rewinds. Write mode starts
        // empty and counts as written, so even writing nothing replaces the value with empty bytes
        // when the stream closes.
        TBlobStream(TMemoryDataSet& owner, TField& field, TBlobStreamMode mode) : owner_(owner), field_(field) {
            if (mode == bmWrite) {
                written_ = true;
                return;
            }
            const std::string bytes = owner.BlobValue(field);
            WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            SetPosition(0);
            written_ = false;  // filling it was no change
        }
        std::int64_t Write(const void* buffer, std::int64_t count) override {
            written_ = true;
            return TMemoryStream::Write(buffer, count);
        }
        ~TBlobStream() override {
            if (!written_) return;
            owner_.pendingBlobs_[field_.FieldNo()].assign(Memory().begin(), Memory().end());
            static_cast<TBlobField&>(field_).SetModified(true);
        }

    private:
        TMemoryDataSet& owner_;
        TField& field_;
        bool written_ = false;
    };

    // Strings add a terminator byte. Blob kinds keep only their presence byte, since their
    // contents live in Record::blobs. Every type not listed takes 8 bytes.
    static int ColumnDataSize(const Column& column) {
        switch (column.type) {
            case ftString: return column.size + 1;
            case ftSmallint:
            case ftWord:
            case ftBoolean: return 2;
            case ftInteger:
            case ftAutoInc:
            case ftDate:
            case ftTime: return 4;
            case ftBytes:
            case ftVarBytes: return column.size;
            case ftBlob:
            case ftMemo:
            case ftGraphic:
            case ftFmtMemo: return 0;
            default: return 8;
        }
    }
    // The info area follows the calc area: a 4-byte record number, then the flag byte, and the
    // bookmark begins at +5.
    int InfoOffset() const { return recordSize_ + CalcFieldsSize(); }
    int BookmarkOffset() const { return InfoOffset() + 5; }
    static std::int32_t Id(const void* bookmark) {
        std::int32_t id;
        std::memcpy(&id, bookmark, sizeof id);
        return id;
    }
    // Linear scan by id; -1 when the record is gone.
    int IndexOf(std::int32_t id) const {
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (records_[i].id == id) return static_cast<int>(i);
        return -1;
    }
    void Log(const std::string& entry) {
        if (log != nullptr) log->push_back(entry);
    }

    // Pending stream bytes come first. An inserted or empty set has no stored value, so the result
    // is empty; otherwise the stored blob of the record the active buffer's id names is used,
    // empty if none.
    std::string BlobValue(TField& field) {
        auto pending = pendingBlobs_.find(field.FieldNo());
        if (pending != pendingBlobs_.end()) return pending->second;
        if (State() == dsInsert || IsEmpty()) return {};
        const int index = IndexOf(BufferId(ActiveBuffer()));
        if (index < 0) return {};
        auto stored = records_[static_cast<std::size_t>(index)].blobs.find(field.FieldNo());
        return stored == records_[static_cast<std::size_t>(index)].blobs.end() ? std::string() : stored->second;
    }

    // The stored record part the fields look at in the current state.
    std::uint8_t* ActiveRecordBuffer() {
        switch (State()) {
            case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
            case dsEdit:
            case dsInsert:
            case dsNewValue: return ActiveBuffer();
            case dsCalcFields: return CalcBuffer();
            case dsFilter: return filterRecord_;
            default: return nullptr;
        }
    }

    // The record number stored is index + 1, and the record's id doubles as the bookmark.
    // Calculated fields are computed only when asked.
    void Fill(TRecordBuffer buffer, int index, bool calculate) {
        const Record& record = records_[static_cast<std::size_t>(index)];
        std::memcpy(buffer, record.bytes.data(), static_cast<std::size_t>(recordSize_));
        const std::int32_t recNo = index + 1;
        std::memcpy(buffer + InfoOffset(), &recNo, sizeof recNo);
        SetBookmarkFlag(buffer, bfCurrent);
        std::memcpy(buffer + BookmarkOffset(), &record.id, sizeof record.id);
        if (calculate) GetCalcFields(buffer);
    }

    // Without a filter or a search, or with no handler, every record passes. Otherwise the handler
    // sees the record through filterRecord_, which is reset afterwards.
    bool Accepted(int index) {
        if (!(Filtered() || searching_) || !OnFilterRecord()) return true;
        filterRecord_ = records_[static_cast<std::size_t>(index)].bytes.data();
        const bool accept = DoFilterRecord();
        filterRecord_ = nullptr;
        return accept;
    }

    // The first record whose key fields hold the values, looked at through
    // the filter state; -1 when none.
    int Find(const std::string& keyFields, const rtl::Variant& keyValues) {
        for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
            filterRecord_ = records_[static_cast<std::size_t>(i)].bytes.data();
            bool match;
            {
                TTempState filtering(*this, dsFilter);
                match = FieldValues(keyFields) == keyValues;
            }
            filterRecord_ = nullptr;
            if (match) return i;
        }
        return -1;
    }

    std::vector<Column> columns_;
    std::vector<int> columnOffsets_;
    int recordSize_ = 0;
    int bufferSize_ = 0;
    std::vector<Record> records_;
    // Bytes written through blob streams, by field number, kept until CloseBlob erases them; a
    // post copies them into the record.
    std::map<int, std::string> pendingBlobs_;
    std::int32_t nextId_ = 1;
    // -1 before the first record, count after the last, otherwise a record index.
    int pos_ = -1;
    bool cursorOpen_ = false;
    bool searching_ = false;
    int held_ = 0;
    int liveBuffers_ = 0;
    std::uint8_t* filterRecord_ = nullptr;
};

}  // namespace dataset
