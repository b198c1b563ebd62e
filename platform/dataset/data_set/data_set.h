#pragma once
// TDataSet: the base of every data set. It keeps the state, a window of
// record buffers around the active record, the fields, the events and the
// data sources; a concrete data set supplies the records through the
// virtual protocol below (buffers, GetRecord, bookmarks, Internal...).
//
// The buffer window: BufferCount buffers (the largest BufferCount of the
// links, at least 1) plus one more, the temporary buffer (TempBuffer), all
// allocated by AllocRecordBuffer while the data set is open. Buffers
// 0..RecordCount()-1 hold consecutive records, ActiveRecord is the one the
// fields show, and CurrentRecord is the buffer whose record the concrete
// cursor stands on (-1: unknown; UpdateCursorPos puts the cursor back on
// the active record).
//
// Ownership: the data set owns its buffers and the default fields it makes
// from its field definitions (they are its components); persistent fields
// belong to whoever made them and only register here. Data sources are
// not owned; both sides clear their references when one goes.
//
// A concrete data set closes in Destroying (called while the whole object
// still exists), so its InternalClose runs before any destructor body.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_set_types.h"
#include "platform/dataset/fields/field.h"
#include "platform/dataset/definitions/field_defs.h"
#include "platform/dataset/fields/field_host.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/variant.h"

namespace dataset {

class TDataSource;
class TDataSet;

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, rtl::EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

// Raises the framework's EDatabaseError for work on a closed data set, also
// for callers that were given no data set at all.
[[noreturn]] void DataSetClosedError();

class TDataSet : public TComponent, public TFieldHost {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    // --- opening and closing
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    void Loaded() override;
    void Destroying() override;

    // --- navigation
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to `distance` records (negative: backwards); returns how far
    // it went.
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return recordCount_ == 0; }
    int RecordCount() { CheckActive(); return GetRecordCount(); }
    int RecNo() { return GetRecNo(); }
    // Moves to a record number (1-based); nothing in the base.
    virtual void SetRecNo(int) {}
    void Refresh();

    // --- editing
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Posts or cancels a pending edit (posts only when something changed).
    void CheckBrowseMode();
    // Lets the links hand their pending values to the fields.
    void UpdateRecord();
    bool CanModify() { return GetCanModify(); }

    // --- bookmarks
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkAvailable();
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // Negative, 0 or positive; the base knows no order and returns 0.
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

    // --- searching
    bool FindFirst() { return found_ = FindRecord(true, true); }
    bool FindLast() { return found_ = FindRecord(true, false); }
    bool FindNext() { return found_ = FindRecord(false, true); }
    bool FindPrior() { return found_ = FindRecord(false, false); }
    bool Found() const { return found_; }
    // Key fields separated by ';'; several fields take an array of values.
    virtual bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options);
    // The result fields' values of the record with those keys, Null when
    // there is none; the active record stays.
    virtual rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                                const std::string& resultFields);

    // --- fields
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Fields(int index) const { return fields_.at(static_cast<std::size_t>(index)); }
    TField* FindField(const std::string& fieldName) const;
    // Raises "Field '<name>' not found".
    TField& FieldByName(const std::string& fieldName) const;
    // The fields of a ';'-separated list, each must exist.
    void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
    // One field's value, or an array of the values of several.
    rtl::Variant FieldValues(const std::string& fieldNames) const;
    void SetFieldValues(const std::string& fieldNames, const rtl::Variant& values);
    // Registers a persistent field (the data set must be closed). The data
    // set hears when the field is freed and forgets it.
    void AddField(TField& field);
    void RemoveField(TField& field);
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    // True while the fields were made from the field definitions at open.
    bool DefaultFields() const { return defaultFields_; }
    bool AutoCalcFields() const { return autoCalcFields_; }
    void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

    // --- filters
    const std::string& Filter() const { return filterText_; }
    void SetFilter(const std::string& text) { SetFilterText(text); }
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool value) { filtered_ = value; }
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions options) { filterOptions_ = options; }
    virtual void SetFilterText(const std::string& text) { filterText_ = text; }
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& handler) { onFilterRecord_ = handler; }

    // --- controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ != 0; }
    // The data set a master link follows (none in the base).
    virtual TDataSource* GetDataSource() const { return nullptr; }

    // --- the buffer window, for links and tests
    int BufferCount() const { return bufferCount_; }
    int BufferedRecordCount() const { return recordCount_; }
    int ActiveRecord() const { return activeRecord_; }
    int CurrentRecord() const { return currentRecord_; }
    TRecordBuffer Buffer(int index) const { return buffers_.at(static_cast<std::size_t>(index)); }
    TRecordBuffer ActiveBuffer() const { return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(activeRecord_)]; }
    // The buffer after the filled ones, which reads land in first.
    TRecordBuffer TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(recordCount_)]; }
    // The buffer whose calculated fields are being computed.
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    int BookmarkSize() const { return bookmarkSize_; }

    // --- TFieldHost: the concrete data set reads and writes field values.
    bool GetFieldData(TField& field, void* buffer) override = 0;
    void SetFieldData(TField& field, const void* buffer) override = 0;
    std::unique_ptr<rtl::TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override = 0;
    // A data or internal-calculated field's value read in `state` (Null
    // for other fields); what the state shows is the concrete set's
    // GetFieldData's to say.
    rtl::Variant GetStateFieldValue(TDataSetState state, TField& field) override;
    // Writes a data field's value in `state`; a concrete set refuses the
    // states it cannot write in.
    virtual void SetStateFieldValue(TDataSetState state, TField& field, const rtl::Variant& value);

    // --- events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    void Notification(TComponent* component, TOperation operation) override;

protected:
    // Enters a state for a moment (calculating, filtering, key editing):
    // controls hear nothing meanwhile; state and Modified come back when
    // the object goes.
    class TTempState {
    public:
        TTempState(TDataSet& dataSet, TDataSetState state);
        ~TTempState();
        TTempState(const TTempState&) = delete;
        TTempState& operator=(const TTempState&) = delete;
        TDataSetState Prior() const { return prior_; }

    private:
        TDataSet& dataSet_;
        TDataSetState prior_;
        bool modified_;
    };
    // The state the data set stays in under any temporary one: the edit or
    // insert that an old-value read stands on.
    TDataSetState LastingState() const { return lastingState_; }

    // --- the protocol a concrete data set implements
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual int GetRecordSize() { return 0; }
    virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalGotoBookmark(const void* bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    // Opening: OpenCursor makes the cursor and calls InternalOpen, which
    // reads the definitions, makes and binds the fields (CreateFields,
    // BindFields) and sets BookmarkSize. CloseCursor undoes all of it,
    // also after an open that failed half way.
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    // Zero-fills, then InternalInitRecord and bookmark flag bfInserted.
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalInsert() {}
    virtual void InternalEdit() {}
    virtual void InternalPost() = 0;
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    // Where an exception goes that nobody up the stack can take.
    virtual void InternalHandleException();
    // Turns a field's data form into the stored form (toNative) or back;
    // the base copies DataSize bytes.
    virtual void DataConvert(TField& field, const void* source, void* dest, bool toNative);
    virtual bool GetCanModify() { return true; }
    // -1 when the data set cannot tell.
    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }
    // Whether RecNo and RecordCount are exact.
    virtual bool IsSequenced() { return true; }
    virtual bool FindRecord(bool restart, bool goForward);
    virtual void DataEvent(TDataEvent event, std::intptr_t info);
    virtual void ClearCalcFields(TRecordBuffer) {}
    // A BLOB field's value that a stream changed is let go (Post, Cancel).
    virtual void CloseBlob(TField&) {}
    virtual void DoOnNewRecord();

    // --- helpers the concrete data set calls
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify();
    void SetState(TDataSetState value);
    void SetModified(bool value) { modified_ = value; }
    void SetBookmarkSize(int size) { bookmarkSize_ = size; }
    // Rebuilds the buffer list with `size` buffers (0 frees them all).
    void SetBufListSize(int size);
    void ClearBuffers();
    void Resync(TResyncMode mode);
    // The cursor no longer stands on any buffer's record.
    void CursorPosChanged() { currentRecord_ = -1; }
    // Puts the cursor back on the active record.
    void UpdateCursorPos();
    void CreateFields();
    void DestroyFields();
    void BindFields(bool binding);
    // Computes the calculated and lookup fields of a buffer.
    void GetCalcFields(TRecordBuffer buffer);
    void CalculateFields(TRecordBuffer buffer);
    // Runs OnFilterRecord in the filter state; an exception in it goes to
    // the application's handler and the Accept value stands as it was.
    bool DoFilterRecord();
    void DoBeforeScroll() { Fire(BeforeScroll); }
    void DoAfterScroll() { Fire(AfterScroll); }

private:
    friend class TDataSource;
    friend class TDataLink;

    void Fire(const TDataSetNotifyEvent& event) { if (event) event(*this); }
    void DoInternalOpen();
    void UpdateBufferCount();
    void SetBufferCount(int value);
    void MoveBuffer(int curIndex, int newIndex);
    void ActivateBuffers();
    void SetCurrentRecord(int index);
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void BeginInsertAppend();
    void EndInsertAppend();
    void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent);
    void FreeFieldBuffers();
    void CalcLookupValue(TField& field);
    void AddDataSource(TDataSource& source);
    void RemoveDataSource(TDataSource& source);

    TDataSetState state_ = dsInactive;
    TDataSetState lastingState_ = dsInactive;
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool found_ = false;
    bool openComplete_ = false;
    bool streamedActive_ = false;
    bool defaultFields_ = false;
    bool autoCalcFields_ = true;
    bool internalCalcFields_ = false;
    int disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    TDataEvent enableEvent_ = deDataSetChange;

    std::vector<TRecordBuffer> buffers_;  // owned through Alloc/FreeRecordBuffer
    int bufferCount_ = 0;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    TRecordBuffer calcBuffer_ = nullptr;  // one of buffers_ or the concrete set's own
    int calcFieldsSize_ = 0;
    int bookmarkSize_ = 0;

    std::vector<TField*> fields_;             // default ones owned as components
    TFieldDefs fieldDefs_;
    std::vector<TDataSource*> dataSources_;  // not owned

    std::string filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_;
    TFilterRecordEvent onFilterRecord_;
};

}  // namespace dataset
