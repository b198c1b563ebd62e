#pragma once
// TVantrelDataSet: one engine cursor (TDataCursor) shown as a data set of
// the framework, so that fields, data sources and data-aware controls work
// on engine tables and query results. It owns the record buffers the
// framework asks for, maps navigation, field access and bookmarks onto the
// cursor and turns the cursor's end-of-data codes into get results.
// TVantrelDBDataSet adds the binding to a session and a database by name
// and the use flags that keep the database open while the data set needs it.
//
// The cursor is made by the descendant (CreateCursor) and owned by the data
// set from then until DestroyCursor; a descendant whose cursor belongs to
// someone else (a query statement's result) takes it back there with
// TakeCursor.
//
// Record buffer, one zero-filled engine-heap block of BufferSize bytes:
//   [engine record: RecordSize][calculated-field area: CalcFieldsSize]
//   [info: record number int32, bookmark flag uint8][bookmark: BookmarkSize]
// Field values are read and written in the engine record in place, through
// TDataCursor::GetFieldValue / SetFieldValue, in the engine's stored forms
// (only BCD is converted, in DataConvert). Each calculated or lookup field
// has a presence byte at its offset in the calculated-field area.
//
// Key buffers (six, for the search key, ranges and the key being edited):
// a TKeyHeader followed by one engine record. The old-value buffer is a
// record buffer.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database_bound_data_set.h"
#include "platform/dataset/data_set/data_set.h"

namespace vantrel {

// A value as a filter-text literal: in single quotes, each single quote
// doubled, so that the value cannot end the literal early.
std::string QuoteFilterLiteral(const std::string& value);
class TExpToken;

class TDataCursor;
struct TFieldDescriptor;
class TFilter;
class TVantrelDatabase;
class TVantrelSession;

// Kinds of key buffers, in their slot order.
enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
inline constexpr int kKeyBufferCount = 6;

struct TKeyHeader {
    bool Modified;  // the key holds values (set flag)
    std::int32_t FieldCount;
};

// The info block of a record buffer: the record number (int32, the
// cursor's sequence number, -1 for a new record) and the bookmark flag
// (uint8, a dataset::TBookmarkFlag). Buffers are not aligned there: the
// fields are read and written with memcpy.
inline constexpr int kRecordInfoSize = 5;

class TVantrelDataSet : public dataset::TDataSet {
public:
    explicit TVantrelDataSet(dataset::TComponent* owner);
    ~TVantrelDataSet() override;

    // The cursor while open; null otherwise.
    TDataCursor* Cursor() const { return cursor_.get(); }

    bool AutoDisplayLabels() const { return autoDisplayLabels_; }
    void SetAutoDisplayLabels(bool value) { autoDisplayLabels_ = value; }
    bool CopyOnAppend() const { return copyOnAppend_; }
    void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }

    // --- framework operations
    bool GetFieldData(dataset::TField& field, void* buffer) override;
    void SetFieldData(dataset::TField& field, const void* buffer) override;
    // The old values are the stored record's: "Field '%s' cannot be modified".
    void SetStateFieldValue(dataset::TDataSetState state, dataset::TField& field, const rtl::Variant& value) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(dataset::TField& field, dataset::TBlobStreamMode mode) override;
    bool BookmarkValid(const dataset::TBookmark& bookmark) override;
    int CompareBookmarks(const dataset::TBookmark& a, const dataset::TBookmark& b) override;
    void SetRecNo(int value) override;
    // Copies the active record as stored into `buffer` (RecordSize bytes);
    // false for an empty data set or a buffer that holds no read record.
    bool GetCurrentRecord(std::uint8_t* buffer);
    // Engine text is handed over unchanged; returns its length.
    int Translate(const char* source, char* dest, bool toOem);

    // --- editing: the key-editing state ends with Post or Cancel
    void Post() override;
    void Cancel() override;

    // --- keys of the current index (the lookup key buffer) and ranges
    void SetKey();
    void EditKey();
    bool GotoKey();
    void GotoNearest();
    bool FindKey(const std::vector<rtl::Variant>& values);
    void FindNearest(const std::vector<rtl::Variant>& values);
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void SetRange(const std::vector<rtl::Variant>& startValues, const std::vector<rtl::Variant>& endValues);
    // The ranges set become the data set's; moves to the first record.
    void ApplyRange();
    void CancelRange();
    // The framework field of the i-th field of the current index.
    dataset::TField& IndexField(int i);

    // --- searching and filters
    bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, dataset::TLocateOptions options) override;
    rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                        const std::string& resultFields) override;
    void SetFiltered(bool value) override;
    void SetFilterOptions(dataset::TFilterOptions options) override;
    void SetFilterText(const std::string& text) override;
    void SetOnFilterRecord(const dataset::TFilterRecordEvent& handler) override;

    // --- for the BLOB stream and the descendants
    // Holds the session's lock (when there is one) around engine calls.
    class TEngineCall {
    public:
        explicit TEngineCall(const TVantrelDataSet& dataSet);
        ~TEngineCall();
        TEngineCall(const TEngineCall&) = delete;
        TEngineCall& operator=(const TEngineCall&) = delete;

    private:
        TVantrelSession* session_;
    };

    // The record buffer field access works on in the current state, or null.
    std::uint8_t* GetActiveRecordBuffer();
    // The stored record of the active record (cleared in the insert state).
    std::uint8_t* GetOldRecordBuffer();
    // Raises the framework's field-change event for a field.
    void FieldChanged(dataset::TField& field);
    // Runs an exception through the application's handler.
    void HandleException() { InternalHandleException(); }
    // The session whose lock engine calls run under (none: no lock).
    virtual TVantrelSession* CallSession() const { return nullptr; }

    // Buffer layout, valid while open.
    int RecordSize() const { return recordSize_; }
    int InfoOffset() const { return infoOffset_; }
    int BookmarkOffset() const { return bookmarkOffset_; }
    int BufferSize() const { return bufferSize_; }

    // The current index.
    int IndexFieldCount() const { return indexFieldCount_; }
    int IndexFieldNumber(int i) const { return indexFieldNumbers_.at(static_cast<std::size_t>(i)); }
    bool IndexCaseInsensitive() const { return indexCaseInsensitive_; }
    int KeySize() const { return keySize_; }
    // A data field whose number is one of the current index's fields.
    bool IsIndexField(const dataset::TField& field) const;
    TKeyHeader* GetKeyBuffer(TKeyIndex index) const { return keyBuffers_[index]; }
    static std::uint8_t* KeyRecord(TKeyHeader* key) { return reinterpret_cast<std::uint8_t*>(key + 1); }
    // Header zeroed, record cleared.
    void ClearKeyBuffer(TKeyHeader* key);

protected:
    // --- new virtual operations
    // A new opened cursor, or none ("Error creating table handle.").
    virtual std::unique_ptr<TDataCursor> CreateCursor();
    // Closes and frees the cursor.
    virtual void DestroyCursor();
    // Called whenever the cursor's range, filters or index change.
    virtual void ResetLookupCursor() {}
    // A cursor on an index over the fields, for Locate; none in the base.
    virtual TDataCursor* GetLookupCursor(const std::string& keyFields, bool caseInsensitive);
    // Called by InternalOpen once the first record is selected.
    virtual void AfterCursorOpen() {}
    // True for a cursor over a query result (no index, no descriptions).
    virtual bool CursorIsQueryResult() const { return false; }
    std::unique_ptr<TDataCursor> TakeCursor();

    // --- framework protocol
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalInitFieldDefs() override;
    dataset::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(dataset::TRecordBuffer& buffer) override;
    dataset::TGetResult GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode, bool doCheck) override;
    int GetRecordSize() override { return recordSize_; }
    void GetBookmarkData(dataset::TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(dataset::TRecordBuffer buffer, const void* data) override;
    dataset::TBookmarkFlag GetBookmarkFlag(dataset::TRecordBuffer buffer) override;
    void SetBookmarkFlag(dataset::TRecordBuffer buffer, dataset::TBookmarkFlag flag) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalSetToRecord(dataset::TRecordBuffer buffer) override;
    void InitRecord(dataset::TRecordBuffer buffer) override;
    void InternalInitRecord(dataset::TRecordBuffer buffer) override;
    void InternalAddRecord(dataset::TRecordBuffer buffer, bool append) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    void DataConvert(dataset::TField& field, const void* source, void* dest, bool toNative) override;
    bool GetCanModify() override { return canModify_; }
    int GetRecordCount() override;
    int GetRecNo() override;
    bool IsSequenced() override { return !Filtered(); }
    void ClearCalcFields(dataset::TRecordBuffer buffer) override;
    void CloseBlob(dataset::TField& field) override;

    bool FindRecord(bool restart, bool goForward) override;
    void DoOnNewRecord() override;

    // --- keys, ranges and filters for the descendants
    void SetKeyBuffer(TKeyIndex index, bool clear);
    void EndKeyEdit(bool commit);
    void SetKeyFields(TKeyIndex index, const std::vector<rtl::Variant>& values);
    void SetLinkRanges(const std::vector<dataset::TField*>& masterFields);
    // True when the range changed.
    bool ApplyKeyRange();
    // True when a range was cancelled.
    bool ResetRange();
    bool IsIndexMatch(const std::vector<dataset::TField*>& fields, bool caseInsensitive) const;
    TFilter* CreateTextFilter(const std::string& text, dataset::TFilterOptions options);
    TFilter* CreateRecordFilter();
    void ActivateFilters();
    void DeactivateFilters();
    void ChangeFilter(TFilter*& handle, TFilter* newFilter);
    void SetFilterData(const std::string& text, dataset::TFilterOptions options);
    bool LocateRecord(const std::string& keyFields, const rtl::Variant& keyValues, dataset::TLocateOptions options,
                      bool synchronise);
    TFilter* CreateLocateFilter(const std::vector<dataset::TField*>& fields, const rtl::Variant& values,
                                dataset::TLocateOptions options);

    // --- for the descendants
    void GetIndexInfo();
    // Cancels the range, switches the open cursor to another index and
    // rebuilds the buffers for the new bookmark size; a failure closes the
    // data set.
    void SwitchIndex(const std::string& name);
    // FieldDefs made anew from the cursor's field descriptors, hidden ones
    // left out.
    void InitFieldDefsFrom(TDataCursor& cursor);
    void AddFieldDefFromDescriptor(const TFieldDescriptor& descriptor, bool required, int fieldNo);
    void SetDisplayLabels();
    std::int32_t BufferRecordNumber(dataset::TRecordBuffer buffer) const;
    void SetBufferRecordNumber(dataset::TRecordBuffer buffer, std::int32_t number) const;

    // The engine filters Filter and OnFilterRecord became (none yet), and
    // the engine record a record filter looks at.
    TFilter* textFilter_ = nullptr;
    TFilter* recordFilter_ = nullptr;
    std::uint8_t* filterBuffer_ = nullptr;
    TKeyHeader* currentKeyBuffer_ = nullptr;

private:
    static bool FilterRecordCallback(void* context, const std::uint8_t* record, std::int32_t physicalNo);
    static void SetLocateValue(TExpToken& comparison, TExpToken& constant, bool partial, const rtl::Variant& value);
    void ComputeLayout();
    void AllocateKeyBuffers();
    void FreeKeyBuffers();
    void ClearIndexInfo();

    std::unique_ptr<TDataCursor> cursor_;
    std::array<std::int16_t, 16> indexFieldNumbers_{};
    bool indexCaseInsensitive_ = false;
    bool canModify_ = false;
    int keySize_ = 0;
    int indexFieldCount_ = 0;
    std::uint8_t* oldValueBuffer_ = nullptr;  // engine heap
    std::array<TKeyHeader*, kKeyBufferCount> keyBuffers_{};  // engine heap
    int recordSize_ = 0;
    int bookmarkOffset_ = 0;
    int infoOffset_ = 0;
    int bufferSize_ = 0;
    bool autoDisplayLabels_ = false;
    bool copyOnAppend_ = false;
};

// Use flags: why a data set holds its database open.
enum TDBFlag { dbfOpened, dbfPrepared, dbfExecSQL, dbfTable, dbfFieldList, dbfIndexList };

class TVantrelDBDataSet : public TVantrelDataSet, public TDatabaseBoundDataSet {
public:
    explicit TVantrelDBDataSet(dataset::TComponent* owner);
    ~TVantrelDBDataSet() override;

    const std::string& DatabaseName() const { return databaseName_; }
    virtual void SetDatabaseName(const std::string& name);
    TVantrelDatabase* Database() const { return database_; }
    bool DBFlag(TDBFlag flag) const { return (dbFlags_ & (1u << flag)) != 0; }
    // The first flag set opens the database, the last one cleared lets it go.
    virtual void SetDBFlag(TDBFlag flag, bool value);

    // TDatabaseBoundDataSet.
    const std::string& GetSessionName() const override { return sessionName_; }
    void SetSessionName(const std::string& name) override;
    void StoreSessionName(const std::string& name) override { sessionName_ = name; }
    void CloseForDatabase() override;

    TVantrelSession* CallSession() const override;

protected:
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    // The session's database of DatabaseName for the data set's owner.
    TVantrelDatabase* OpenDatabase();
    void CheckDBSessionName();

private:
    std::uint16_t dbFlags_ = 0;
    bool closingForDatabase_ = false;
    TVantrelDatabase* database_ = nullptr;  // one reference held while a flag is set
    std::string databaseName_;
    std::string sessionName_;
};

}  // namespace vantrel
