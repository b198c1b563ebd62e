#pragma once
// TParadoxDataSet: an old Paradox table as a read-only data set of the
// data-set framework, so that the conversion reads it as it reads any
// table: fields by name, First, Next, Eof, RecordCount, each field's Value.
// The table is read and checked whole at Open (TParadoxTable); the values
// are decoded from its records when a field asks.
//
// Field types: alpha string, short smallint, long integer, autoincrement
// autoinc, number and BCD float (BCD read as a float), money currency,
// logical boolean, date, time, timestamp date-time, memo memo, formatted
// memo formatted memo, graphic graphic, binary and OLE BLOB, bytes bytes.
//
// Record buffer: [record index, int32][bookmark flag][bookmark: the index,
// int32][calculated fields].
#include <memory>
#include <string>

#include "converter/paradox/paradox_table.h"
#include "platform/dataset/data_set/data_set.h"

namespace paradox {

class TParadoxDataSet : public dataset::TDataSet {
public:
    explicit TParadoxDataSet(dataset::TComponent* owner);
    ~TParadoxDataSet() override;

    // The data file; set while closed.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& path);
    // The open table (null while closed).
    TParadoxTable* Table() const { return table_.get(); }

    bool GetFieldData(dataset::TField& field, void* buffer) override;
    void SetFieldData(dataset::TField& field, const void* buffer) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(dataset::TField& field, dataset::TBlobStreamMode mode) override;
    bool BookmarkValid(const dataset::TBookmark& bookmark) override;
    int CompareBookmarks(const dataset::TBookmark& a, const dataset::TBookmark& b) override;

protected:
    dataset::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(dataset::TRecordBuffer& buffer) override;
    dataset::TGetResult GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode, bool doCheck) override;
    void GetBookmarkData(dataset::TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(dataset::TRecordBuffer buffer, const void* data) override;
    dataset::TBookmarkFlag GetBookmarkFlag(dataset::TRecordBuffer buffer) override;
    void SetBookmarkFlag(dataset::TRecordBuffer buffer, dataset::TBookmarkFlag flag) override;
    void InternalFirst() override { position_ = -1; }
    void InternalLast() override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalSetToRecord(dataset::TRecordBuffer buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return table_ != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalInitRecord(dataset::TRecordBuffer buffer) override;
    void InternalAddRecord(dataset::TRecordBuffer buffer, bool append) override;
    void InternalPost() override;
    void InternalDelete() override;
    bool GetCanModify() override { return false; }
    int GetRecordCount() override;
    int GetRecNo() override;
    void ClearCalcFields(dataset::TRecordBuffer buffer) override;

private:
    [[noreturn]] void ReadOnlyError() const;
    // The record index the fields look at now; -1 for none.
    int CurrentIndex() const;
    void DecodeField(int index, const dataset::TField& field, int column, void* buffer) const;
    bool ColumnIsNull(int index, int column) const;

    std::string fileName_;
    std::unique_ptr<TParadoxTable> table_;
    int position_ = -1;
    int bufferSize_ = 0;
};

}  // namespace paradox
