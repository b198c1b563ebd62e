// Calculated and lookup fields, and the links and sources that follow a
// data set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_data_set.h"
#include "platform/dataset/data_set/data_link.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field_factory.h"

namespace dataset {
namespace {

using Columns = std::vector<TMemoryDataSet::Column>;

// Returns the message of an rtl::Exception thrown by action, or an empty string when nothing was
// thrown; other exception types pass through.
std::string Error(const std::function<void()>& action) {
    try {
        action();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return "";
}

// Persistent fields: data fields of the books, a calculated total and a
// lookup of the publisher's number in another data set.
class CalcFieldsTest : public ::testing::Test {
protected:
    // Three books with Issue 1, 2, 3 and publishers 7, 8, 9; only publishers 7 and 8 exist, so the
    // third book's lookup finds nothing.
    CalcFieldsTest()
        : owner_(MakeComponent<TComponent>()),
          books_(MakeComponent<TMemoryDataSet>(Columns{{"Issue", ftInteger}, {"Publisher", ftInteger}})),
          publishers_(MakeComponent<TMemoryDataSet>(Columns{{"Id", ftInteger}, {"Founded", ftInteger}})) {
        books_->AddRow({1, 7});
        books_->AddRow({2, 8});
        books_->AddRow({3, 9});
        publishers_->AddRow({7, 1938});
        publishers_->AddRow({8, 1961});
        // Adding fields makes them persistent, so opening creates no default fields; the fields
        // belong to owner_, not to the data sets.
        for (const char* name : {"Issue", "Publisher"}) books_->AddField(*CreateField(*owner_, ftInteger, name));
        double_ = CreateField(*owner_, ftInteger, "Double");
        double_->SetFieldKind(fkCalculated);
        books_->AddField(*double_);
        // Matches the book's Publisher against the publishers' Id and takes their Founded; Open
        // refuses the field if any of the three names is empty.
        founded_ = CreateField(*owner_, ftInteger, "Founded");
        founded_->SetFieldKind(fkLookup);
        founded_->KeyFields = "Publisher";
        founded_->LookupKeyFields = "Id";
        founded_->LookupResultField = "Founded";
        founded_->SetLookupDataSet(publishers_.get());
        books_->AddField(*founded_);
        // Runs for the record being shown: Double is Issue times two, so Issue 21 gives 42.
        books_->OnCalcFields = [this](TDataSet& ds) {
            ++calcRuns_;
            ds.FieldByName("Double").SetAsInteger(ds.FieldByName("Issue").AsInteger() * 2);
        };
        // Only the lookup side is opened here; books stays closed so each test opens it, or fails
        // to, itself.
        publishers_->Open();
    }

    // Members are destroyed in reverse order, so owner_ and its fields go after both data sets.
    TComponentPtr<TComponent> owner_;
    TComponentPtr<TMemoryDataSet> books_, publishers_;
    TField* double_;
    TField* founded_;
    int calcRuns_ = 0;
};

TEST_F(CalcFieldsTest, CalculatedAndLookupValuesFollowTheRecord) {
    books_->Open();
    EXPECT_FALSE(books_->DefaultFields());
    // -1: the calculated field is bound to no column of the record.
    EXPECT_EQ(double_->FieldNo(), -1);
    EXPECT_EQ(double_->AsInteger(), 2);
    EXPECT_EQ(founded_->AsInteger(), 1938);
    books_->Next();
    EXPECT_EQ(double_->AsInteger(), 4);
    EXPECT_EQ(founded_->AsInteger(), 1961);
    books_->Next();
    EXPECT_TRUE(founded_->IsNull());  // no publisher 9
    EXPECT_FALSE(double_->IsNull());

    // A change while editing recalculates at once.
    books_->Edit();
    books_->FieldByName("Issue").SetAsInteger(21);
    books_->FieldByName("Publisher").SetAsInteger(7);
    // 21 * 2 = 42 and publisher 7 gives 1938, both before Post.
    EXPECT_EQ(double_->AsInteger(), 42);
    EXPECT_EQ(founded_->AsInteger(), 1938);
    books_->Post();
    EXPECT_EQ(double_->AsInteger(), 42);
    EXPECT_EQ(books_->State(), dsBrowse);

    // The lookup data set closed: no value, no error.
    publishers_->Close();
    books_->Refresh();
    EXPECT_TRUE(founded_->IsNull());
}

TEST_F(CalcFieldsTest, BindingRefusesIncompleteOrUnfitFields) {
    founded_->LookupResultField.clear();
    // A failed bind leaves the data set closed with no record buffers.
    EXPECT_EQ(Error([&] { books_->Open(); }), "Lookup information for field 'Founded' is incomplete");
    EXPECT_FALSE(books_->Active());
    EXPECT_EQ(books_->LiveBuffers(), 0);
    founded_->LookupResultField = "Founded";

    // A string field whose field name is then set to Issue binds to the integer column Issue, so
    // Open refuses it by type; the message gives the field's type first and the column's second.
    TField* wrongType = CreateField(*owner_, ftString, "Issue2");
    wrongType->SetSize(5);
    wrongType->SetFieldName("Issue");
    books_->RemoveField(books_->FieldByName("Issue"));
    books_->AddField(*wrongType);
    EXPECT_EQ(Error([&] { books_->Open(); }), "Type mismatch for field 'Issue', expecting: String actual: Integer");
    // Nothing the failed open took is still held.
    EXPECT_EQ(books_->Held(), 0);

    // The lookup data set going clears the field's reference.
    publishers_.reset();
    EXPECT_EQ(founded_->LookupDataSet(), nullptr);
}

// Logs one word per link callback, so a test can compare the exact order in which a data set calls
// them.
class TRecordingLink : public TDataLink {
public:
    explicit TRecordingLink(std::vector<std::string>& log) : log_(log) {}

protected:
    void ActiveChanged() override { log_.push_back(Active() ? "active" : "inactive"); }
    void EditingChanged() override { log_.push_back(Editing() ? "editing" : "not editing"); }
    void DataSetChanged() override { log_.push_back("changed"); }
    void DataSetScrolled(int) override { log_.push_back("scrolled"); }
    void RecordChanged(TField* field) override {
        // A change to one field passes that field; a change to the whole record passes null.
        log_.push_back(field != nullptr ? "record " + field->FieldName() : "record");
    }
    void CheckBrowseMode() override { log_.push_back("browse"); }
    void LayoutChanged() override { log_.push_back("layout"); }
    void UpdateData() override { log_.push_back("update"); }

private:
    std::vector<std::string>& log_;
};

TEST(DataLinkTest, LinksHearTheDataSetsEvents) {
    std::vector<std::string> log;
    auto ds = MakeComponent<TMemoryDataSet>(Columns{{"Number", ftInteger}});
    for (int i = 1; i <= 3; ++i) ds->AddRow({i});
    auto source = MakeComponent<TDataSource>();
    source->SetDataSet(ds.get());
    TRecordingLink link(log);
    link.SetDataSource(source.get());
    EXPECT_TRUE(log.empty());  // closed: nothing to hear

    struct Case {
        const char* name;
        std::function<void()> action;
        std::vector<std::string> expected;
    };
    // Edit checks browse mode first, then reports editing and a whole-record change; Post first
    // asks the link to write its data ('update') and ends with a data-set change rather than a
    // record change.
    const std::vector<Case> cases = {
        {"open", [&] { ds->Open(); }, {"active"}},
        {"next", [&] { ds->Next(); }, {"browse", "scrolled"}},
        {"edit", [&] { ds->Edit(); }, {"browse", "editing", "record"}},
        {"set field", [&] { ds->FieldByName("Number").SetAsInteger(5); }, {"record Number"}},
        {"post", [&] { ds->Post(); }, {"update", "browse", "not editing", "changed"}},
        {"disabled", [&] {
             // Moves made while controls are disabled reach no link; EnableControls then sends a
             // single 'changed'.
             ds->DisableControls();
             ds->Next();
             ds->Prior();
             ds->EnableControls();
         },
         {"changed"}},
        {"close", [&] { ds->Close(); }, {"inactive"}},
    };
    for (const Case& c : cases) {
        log.clear();
        c.action();
        EXPECT_EQ(log, c.expected) << c.name;
    }

    // A disabled source leaves its links inactive.
    ds->Open();
    log.clear();
    source->SetEnabled(false);
    EXPECT_EQ(log, (std::vector<std::string>{"inactive"}));
    EXPECT_FALSE(link.Active());

    // The source going detaches the link; the data set going detaches the source.
    source->SetEnabled(true);
    source.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
    auto other = MakeComponent<TDataSource>();
    other->SetDataSet(ds.get());
    ds.reset();
    EXPECT_EQ(other->DataSet(), nullptr);
    EXPECT_EQ(other->State(), dsInactive);
}

// A data set that follows a master source, as a detail table does.
class TDetailDataSet : public TMemoryDataSet {
public:
    using TMemoryDataSet::TMemoryDataSet;
    TDataSource* master = nullptr;
    // Exposes master as the data set's source; the loop check in CircularLinksAreRefused depends
    // on it.
    TDataSource* GetDataSource() const override { return master; }
};

TEST(DataLinkTest, CircularLinksAreRefused) {
    auto a = MakeComponent<TDetailDataSet>(Columns{{"N", ftInteger}});
    auto b = MakeComponent<TDetailDataSet>(Columns{{"N", ftInteger}});
    auto sourceA = MakeComponent<TDataSource>();
    auto sourceB = MakeComponent<TDataSource>();
    sourceA->SetDataSet(a.get());
    b->master = sourceA.get();  // b follows a
    // Setting sourceB to b would now close a loop: a follows sourceB, sourceB shows b, b follows
    // sourceA, sourceA shows a.
    a->master = sourceB.get();  // a would follow b
    EXPECT_EQ(Error([&] { sourceB->SetDataSet(b.get()); }), "Circular datalinks are not allowed");
    // The refused data set is not kept.
    EXPECT_EQ(sourceB->DataSet(), nullptr);
    EXPECT_EQ(Error([&] { sourceA->SetDataSet(a.get()); }), "");  // unchanged is fine
    // Once a follows nothing, the chain from b ends at a and the same assignment succeeds.
    a->master = nullptr;
    sourceB->SetDataSet(b.get());
    EXPECT_EQ(sourceB->DataSet(), b.get());
}

}  // namespace
}  // namespace dataset
