// The data set's state machine, event order, bookmarks, error events,
// filters and opening, driven through the in-memory data set.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory_data_set.h"
#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/data_set/data_link.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/rtl/exception_handler.h"

namespace dataset {
namespace {

using Log = std::vector<std::string>;

// An empty result means action threw no rtl::Exception.
std::string Error(const std::function<void()>& action) {
    try {
        action();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return "";
}

// Every data-set event appends its name.
void LogEvents(TDataSet& ds, Log& log) {
    // Each handler captures log by reference and the name pointer, so both must outlive the data
    // set's events.
    auto on = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    ds.BeforeOpen = on("BeforeOpen");
    ds.AfterOpen = on("AfterOpen");
    ds.BeforeClose = on("BeforeClose");
    ds.AfterClose = on("AfterClose");
    ds.BeforeInsert = on("BeforeInsert");
    ds.AfterInsert = on("AfterInsert");
    ds.BeforeEdit = on("BeforeEdit");
    ds.AfterEdit = on("AfterEdit");
    ds.BeforePost = on("BeforePost");
    ds.AfterPost = on("AfterPost");
    ds.BeforeCancel = on("BeforeCancel");
    ds.AfterCancel = on("AfterCancel");
    ds.BeforeDelete = on("BeforeDelete");
    ds.AfterDelete = on("AfterDelete");
    ds.BeforeScroll = on("BeforeScroll");
    ds.AfterScroll = on("AfterScroll");
    ds.OnNewRecord = on("OnNewRecord");
}

class DataSetTest : public ::testing::Test {
protected:
    // Five records numbered 10 to 50; Title and Notes get no value.
    DataSetTest()
        : log_(), ds_(MakeComponent<TMemoryDataSet>(std::vector<TMemoryDataSet::Column>{
              {"Number", ftInteger}, {"Title", ftString, 20}, {"Notes", ftMemo}})) {
        for (int i = 1; i <= 5; ++i) ds_->AddRow({i * 10});
    }

    int Number() { return ds_->FieldByName("Number").AsInteger(); }

    Log log_;  // outlives the data set, which logs while it closes
    TComponentPtr<TMemoryDataSet> ds_;
};

TEST_F(DataSetTest, EachOperationRaisesItsEventsInOrder) {
    LogEvents(*ds_, log_);
    // Adds the memory data set's own steps (take, InternalEdit, release and so on) to the same
    // log, so events and internal calls are checked in one order.
    ds_->log = &log_;
    struct Case {
        const char* name;
        std::function<void(TDataSet&)> action;
        Log expected;
    };
    // Insert and Append scroll to the new record before OnNewRecord; Cancel and Delete scroll away
    // before their internal step; Close releases between its two events.
    const std::vector<Case> cases = {
        {"open", [](TDataSet& ds) { ds.Open(); }, {"take", "BeforeOpen", "AfterOpen", "AfterScroll"}},
        {"next", [](TDataSet& ds) { ds.Next(); }, {"BeforeScroll", "AfterScroll"}},
        {"edit", [](TDataSet& ds) { ds.Edit(); }, {"BeforeEdit", "InternalEdit", "AfterEdit"}},
        {"post unchanged edit", [](TDataSet& ds) { ds.Post(); }, {"BeforePost", "InternalPost", "AfterPost"}},
        {"insert",
         [](TDataSet& ds) { ds.Insert(); },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"cancel insert",
         [](TDataSet& ds) { ds.Cancel(); },
         {"BeforeCancel", "BeforeScroll", "InternalCancel", "AfterCancel", "AfterScroll"}},
        {"append", [](TDataSet& ds) { ds.Append(); },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"post insert", [](TDataSet& ds) { ds.Post(); }, {"BeforePost", "InternalPost", "AfterPost"}},
        {"delete",
         [](TDataSet& ds) { ds.Delete(); },
         {"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}},
        {"edit then move posts a change",
         [](TDataSet& ds) {
             // Moving while a changed record is edited posts it first, so the post events come
             // before the scroll events.
             ds.Edit();
             ds.FieldByName("Number").SetAsInteger(7);
             ds.First();
         },
         {"BeforeEdit", "InternalEdit", "AfterEdit", "BeforePost", "InternalPost", "AfterPost", "BeforeScroll",
          "AfterScroll"}},
        {"close", [](TDataSet& ds) { ds.Close(); }, {"BeforeClose", "release", "AfterClose"}},
    };
    // The take/open order: the framework's BeforeOpen comes first.
    for (const Case& c : cases) {
        log_.clear();
        c.action(*ds_);
        Log expected = c.expected;
        if (std::string(c.name) == "open") expected = {"BeforeOpen", "take", "AfterOpen", "AfterScroll"};
        EXPECT_EQ(log_, expected) << c.name;
    }
}

TEST_F(DataSetTest, StatesAndRefusals) {
    EXPECT_EQ(ds_->State(), dsInactive);
    EXPECT_EQ(Error([&] { ds_->Next(); }), "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(Error([&] { ds_->Edit(); }), "Cannot perform this operation on a closed dataset");
    ds_->Open();
    EXPECT_EQ(ds_->State(), dsBrowse);
    // In browse, Post and writing a field are refused with the same message.
    EXPECT_EQ(Error([&] { ds_->Post(); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(Error([&] { ds_->FieldByName("Number").SetAsInteger(1); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(Error([&] { ds_->FieldByName("Missing"); }), "Field 'Missing' not found");
    ds_->Cancel();  // nothing to cancel in browse
    EXPECT_EQ(ds_->State(), dsBrowse);

    ds_->Edit();
    EXPECT_EQ(ds_->State(), dsEdit);
    // Entering edit alone is no modification; the field write is.
    EXPECT_FALSE(ds_->Modified());
    ds_->FieldByName("Number").SetAsInteger(11);
    EXPECT_TRUE(ds_->Modified());
    ds_->Cancel();
    EXPECT_EQ(ds_->State(), dsBrowse);
    EXPECT_EQ(Number(), 10);  // the stored value is back

    // readOnly stops Edit and Insert before they change the state.
    ds_->readOnly = true;
    EXPECT_EQ(Error([&] { ds_->Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(Error([&] { ds_->Insert(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ds_->State(), dsBrowse);
    ds_->readOnly = false;

    // A read-only field does not stop Edit; only writing to it is refused.
    ds_->FieldByName("Number").SetReadOnly(true);
    ds_->Edit();
    EXPECT_EQ(Error([&] { ds_->FieldByName("Number").SetAsInteger(1); }), "Field 'Number' cannot be modified");
    ds_->Cancel();

    // Edit on an empty data set inserts; Delete on an empty one is refused.
    while (!ds_->IsEmpty()) ds_->Delete();
    EXPECT_EQ(Error([&] { ds_->Delete(); }), "Cannot perform this operation on an empty dataset");
    ds_->Edit();
    EXPECT_EQ(ds_->State(), dsInsert);
    ds_->Delete();  // cancels the insert
    EXPECT_EQ(ds_->State(), dsBrowse);
    // With no records the cursor is at both ends at once.
    EXPECT_TRUE(ds_->Bof() && ds_->Eof());
}

TEST_F(DataSetTest, NewRecordsTakeDefaultsAndReportNoRecordNumber) {
    ds_->Open();
    // The default is an expression, so a text value needs its quotes.
    ds_->FieldByName("Title").SetDefaultExpression("'Untitled'");
    ds_->Last();
    ds_->Append();
    EXPECT_EQ(ds_->FieldByName("Title").AsString(), "Untitled");
    EXPECT_FALSE(ds_->Modified());  // a default is not a change
    // -1 while the appended record is unposted; once posted it is the sixth of six.
    EXPECT_EQ(ds_->RecNo(), -1);
    ds_->Post();
    EXPECT_EQ(ds_->RecNo(), 6);
    EXPECT_EQ(ds_->RecordCount(), 6);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
    ds_->Open();
    // From the first record three moves reach the fourth, Number 40.
    ds_->MoveBy(3);
    const TBookmark mark = ds_->GetBookmark();
    // A bookmark of this data set is four bytes long.
    ASSERT_EQ(mark.size(), 4u);
    EXPECT_TRUE(ds_->BookmarkValid(mark));
    ds_->First();
    const TBookmark first = ds_->GetBookmark();
    // Bookmarks compare in record order; an empty bookmark compares above any real one and equal
    // to another empty one.
    EXPECT_LT(ds_->CompareBookmarks(first, mark), 0);
    EXPECT_GT(ds_->CompareBookmarks(TBookmark(), mark), 0);
    EXPECT_EQ(ds_->CompareBookmarks(TBookmark(), TBookmark()), 0);
    ds_->GotoBookmark(mark);
    EXPECT_EQ(Number(), 40);
    EXPECT_FALSE(ds_->Bof() || ds_->Eof());

    // A new record has no bookmark yet; a deleted record's is refused.
    ds_->Insert();
    EXPECT_TRUE(ds_->GetBookmark().empty());
    ds_->Cancel();
    // After Cancel the cursor is back on the marked record, so Delete removes it and the bookmark
    // turns invalid.
    ds_->Delete();
    EXPECT_FALSE(ds_->BookmarkValid(mark));
    EXPECT_EQ(Error([&] { ds_->GotoBookmark(mark); }), "Record not found");
    // The failed GotoBookmark leaves the data set browsing.
    EXPECT_EQ(ds_->State(), dsBrowse);
}

// daFail raises, daAbort ends silently, daRetry tries again.
TEST_F(DataSetTest, ErrorEventsDecideBetweenFailAbortAndRetry) {
    ds_->Open();
    struct Case {
        TDataAction action;
        bool raises, aborts;
    };
    // Each case gives the action the handler returns and whether Post should end in EDatabaseError
    // or in the silent EAbort.
    for (const Case c : {Case{daFail, true, false}, Case{daAbort, false, true}, Case{daRetry, false, false}}) {
        int calls = 0;
        std::string seen;
        // The handler captures c by reference, valid only for this iteration; each iteration
        // installs a new handler.
        ds_->OnPostError = [&](TDataSet&, rtl::EDatabaseError& e, TDataAction& action) {
            ++calls;
            seen = e.Message();
            action = c.action;
        };
        ds_->Edit();
        ds_->FieldByName("Number").SetAsInteger(99);
        // One failure queued: the first post attempt fails with 'Key violation' and a retried one
        // succeeds.
        ds_->postFailures = 1;
        bool raised = false, aborted = false;
        try {
            ds_->Post();
        } catch (const rtl::EAbort&) {
            aborted = true;
        } catch (const rtl::EDatabaseError&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(aborted, c.aborts);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, "Key violation");
        // Retry posted the record on the second attempt, so the edit ended with 99 stored.
        if (c.action == daRetry) {
            EXPECT_EQ(ds_->State(), dsBrowse);
            EXPECT_EQ(Number(), 99);
        } else {
            // The failed post leaves the edit with its values.
            EXPECT_EQ(ds_->State(), dsEdit);
            EXPECT_EQ(Number(), 99);
            // Cancel ends the edit left open by the failed post before the next case.
            ds_->Cancel();
        }
    }

    int editCalls = 0;
    ds_->OnEditError = [&](TDataSet&, rtl::EDatabaseError&, TDataAction& action) {
        // Calls 1 and 2 retry and call 3 fails; with five failures queued each attempt fails, so
        // the third attempt's error reaches the caller and the data set stays browsing.
        action = ++editCalls < 3 ? daRetry : daFail;
    };
    ds_->editFailures = 5;
    EXPECT_EQ(Error([&] { ds_->Edit(); }), "Record locked by another user");
    EXPECT_EQ(editCalls, 3);
    EXPECT_EQ(ds_->State(), dsBrowse);

    ds_->OnDeleteError = [](TDataSet&, rtl::EDatabaseError&, TDataAction& action) { action = daRetry; };
    // Two failures, each retried, so the third attempt deletes exactly one record.
    ds_->deleteFailures = 2;
    const int before = ds_->RecordCount();
    ds_->Delete();
    EXPECT_EQ(ds_->RecordCount(), before - 1);
}

TEST_F(DataSetTest, FailedOpenReleasesWhatItTook) {
    ds_->log = &log_;
    ds_->failOpen = true;
    EXPECT_EQ(Error([&] { ds_->Open(); }), "Cannot open the records");
    // The take is matched by a release even though opening failed.
    EXPECT_EQ(log_, (Log{"take", "release"}));
    EXPECT_EQ(ds_->Held(), 0);
    EXPECT_EQ(ds_->State(), dsInactive);
    EXPECT_EQ(ds_->FieldCount(), 0);  // the default fields went with it
    EXPECT_EQ(ds_->LiveBuffers(), 0);
    ds_->failOpen = false;
    // After a failed open the same data set opens normally.
    ds_->Open();
    EXPECT_EQ(Number(), 10);
    ds_->Close();
    EXPECT_EQ(ds_->Held(), 0);
    EXPECT_EQ(ds_->LiveBuffers(), 0);
}

TEST_F(DataSetTest, PostAndCancelLetModifiedBlobsGo) {
    ds_->log = &log_;
    ds_->Open();
    // The memo column's field is a TBlobField, whose Modified flag tracks an unsaved BLOB change.
    auto& notes = static_cast<TBlobField&>(ds_->FieldByName("Notes"));
    // Post comes first, so in the Cancel round the stored value is still 'kept'.
    for (bool post : {true, false}) {
        log_.clear();
        ds_->Edit();
        notes.SetAsString(post ? "kept" : "dropped");
        EXPECT_TRUE(notes.Modified());
        if (post) ds_->Post();
        else ds_->Cancel();
        EXPECT_FALSE(notes.Modified()) << post;
        // Both Post and Cancel close the modified BLOB, which the memory data set logs as
        // 'CloseBlob Notes'.
        EXPECT_NE(std::find(log_.begin(), log_.end(), "CloseBlob Notes"), log_.end()) << post;
        EXPECT_EQ(notes.AsString(), "kept");
    }
    // An edit that did not touch the BLOB does not let it go.
    log_.clear();
    ds_->Edit();
    ds_->Post();
    EXPECT_EQ(std::find(log_.begin(), log_.end(), "CloseBlob Notes"), log_.end());
}

TEST_F(DataSetTest, RecordFilterHidesRecordsAndSurvivesAFailingHandler) {
    std::vector<std::string> shown;
    // While in scope, exceptions handed to the application's handler are collected here, so the
    // filter's exception does not escape the loop.
    rtl::TScopedExceptionHandler handler(
        [&](rtl::TObject*, std::exception_ptr e) { shown.push_back(rtl::ExceptionMessage(e)); });
    ds_->Open();
    ds_->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        const int number = ds.FieldByName("Number").AsInteger();
        // Record 20 is rejected; record 40 sets accept to false and then throws.
        accept = number != 20;
        if (number == 40) {
            accept = false;
            throw rtl::EDatabaseError("bad filter");
        }
    });
    EXPECT_EQ(ds_->RecordCount(), 5);  // not filtered yet
    // Turning the filter on applies it; First then starts at the first accepted record.
    ds_->SetFiltered(true);
    ds_->First();
    std::vector<int> seen;
    while (!ds_->Eof()) {
        seen.push_back(Number());
        ds_->Next();
    }
    // 40 is judged by the accept value as it stood when the handler failed.
    EXPECT_EQ(seen, (std::vector<int>{10, 30, 50}));
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "bad filter");
    // The handler's exception leaves the state unchanged.
    EXPECT_EQ(ds_->State(), dsBrowse);
}

TEST_F(DataSetTest, FindAndLocate) {
    ds_->Open();
    // Filtered stays off; the Find methods still use OnFilterRecord, matching 20 and 40.
    ds_->SetOnFilterRecord([](TDataSet& ds, bool& accept) { accept = ds.FieldByName("Number").AsInteger() % 20 == 0; });
    EXPECT_TRUE(ds_->FindFirst());
    EXPECT_EQ(Number(), 20);
    EXPECT_TRUE(ds_->FindNext());
    EXPECT_EQ(Number(), 40);
    EXPECT_FALSE(ds_->FindNext());
    EXPECT_EQ(Number(), 40);  // stays
    EXPECT_TRUE(ds_->FindPrior());
    EXPECT_EQ(Number(), 20);
    EXPECT_TRUE(ds_->FindLast());
    EXPECT_EQ(Number(), 40);
    EXPECT_TRUE(ds_->Locate("Number", rtl::Variant(std::int32_t{30}), {}));
    EXPECT_EQ(Number(), 30);
    // A failed Locate leaves the cursor where it was.
    EXPECT_FALSE(ds_->Locate("Number", rtl::Variant(std::int32_t{31}), {}));
    EXPECT_EQ(Number(), 30);
    // Lookup returns a null variant when no record matches.
    EXPECT_TRUE(ds_->Lookup("Number", rtl::Variant(std::int32_t{31}), "Number").IsNull());
    EXPECT_EQ(ds_->Lookup("Number", rtl::Variant(std::int32_t{50}), "Number").AsInteger(), 50);
    EXPECT_EQ(Number(), 30);  // Lookup does not move
}

}  // namespace
}  // namespace dataset
