// The query component over a books/wanted pair: parameters bound to their
// own markers (also inside sub-selects), live and canned results, values
// from a master data set, data changes, saving a result and the prepared
// statement's life.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/sql/query_statement.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/rtl/memory_stream.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using namespace dataset;
using rtl::Variant;

struct TBook {
    const char* Title;
    double Price;
    std::int64_t Cost;  // currency, raw (four decimals)
    int Released;       // days since 30 December 1899
    bool Signed;
    int Copies;
};

// Expected rows below are worked out from these.
const TBook kBooks[] = {
    {"Akira", 2.5, 25000, 36526, false, 1},   // ID 1
    {"Maus", 4.0, 40000, 36527, true, 2},     // ID 2
    {"Saga", 9.5, 95000, 36528, false, 3},    // ID 3
    {"Watchmen", 4.0, 40000, 36529, true, 4}, // ID 4
};

class QueryTest : public SessionTest {
protected:
    // Builds the two tables every test starts from. Books gets IDs 1 to 4 in kBooks order from its
    // autoinc field. Wanted has no index and holds (2, ann), (3, bob) and (4, ann), so book 1 is
    // wanted by nobody, ann wants books 2 and 4, and bob wants book 3.
    void SetUp() override {
        SessionTest::SetUp();
        auto books = NewTable("books");
        books->FieldDefs().Add("ID", ftAutoInc);
        books->FieldDefs().Add("Title", ftString, 30);
        books->FieldDefs().Add("Price", ftFloat);
        books->FieldDefs().Add("Cost", ftBCD, 2);
        books->FieldDefs().Add("Released", ftDate);
        books->FieldDefs().Add("Signed", ftBoolean);
        books->FieldDefs().Add("Copies", ftSmallint);
        // Until a test adds one, this primary index is the only index books has, so no index can
        // serve ORDER BY Title and that live request below comes back canned.
        books->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        books->CreateTable();
        books->Open();
        for (const TBook& b : kBooks) {
            books->Append();
            books->FieldByName("Title").SetAsString(b.Title);
            books->FieldByName("Price").SetAsFloat(b.Price);
            // FromRaw takes the scaled integer as it stands, so with four decimals 25000 reads as
            // 2.5 and each row's Cost equals its Price, for example 95000 as 9.5 for Saga.
            books->FieldByName("Cost").SetAsCurrency(rtl::Currency::FromRaw(b.Cost));
            // Released runs 36526 to 36529, so book n carries 36525 + n. That is why the date case
            // below matches 36527 to ID 2.
            books->FieldByName("Released").SetAsDateTime(b.Released);
            books->FieldByName("Signed").SetAsBoolean(b.Signed);
            books->FieldByName("Copies").SetAsInteger(b.Copies);
            books->Post();
        }
        books->Close();
        auto wanted = NewTable("wanted");
        wanted->FieldDefs().Add("BookID", ftInteger);
        wanted->FieldDefs().Add("Who", ftString, 10);
        wanted->CreateTable();
        wanted->Open();
        for (const auto& [id, who] : std::vector<std::pair<int, const char*>>{{2, "ann"}, {3, "bob"}, {4, "ann"}}) {
            wanted->Append();
            wanted->FieldByName("BookID").SetAsInteger(id);
            wanted->FieldByName("Who").SetAsString(who);
            wanted->Post();
        }
    }

    // Returns a table on the test's folder that is neither created nor opened. Callers either
    // define fields and call CreateTable, or Open a table that already exists.
    TComponentPtr<TVantrelTable> NewTable(const std::string& name) {
        auto table = MakeComponent<TVantrelTable>();
        table->SetDatabaseName(dir_.Dir());
        table->SetTableName(name);
        return table;
    }

    // Setting the SQL text is enough to fill Params from the markers, as the tests count them
    // straight after this call. With live left false the result is canned.
    TComponentPtr<TVantrelQuery> NewQuery(const std::string& text, bool live = false) {
        auto query = MakeComponent<TVantrelQuery>();
        query->SetDatabaseName(dir_.Dir());
        query->SetRequestLive(live);
        query->SQL().SetText(text);
        return query;
    }

    // Walks the data set from First to Eof and reads each value as text. The data set is therefore
    // left at Eof, and an empty result gives an empty vector.
    static std::vector<std::string> Column(TDataSet& dataSet, const std::string& field) {
        std::vector<std::string> values;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) values.push_back(dataSet.FieldByName(field).AsString());
        return values;
    }

    // The IDs the open query shows, or the error it raised.
    static std::vector<std::string> Ids(TVantrelQuery& query) {
        std::vector<std::string> ids;
        try {
            // Closes first so every call runs the statement again with the parameters' current
            // values, which the reruns after new values depend on.
            query.Close();
            query.Open();
            ids = Column(query, "ID");
        } catch (const rtl::EDatabaseError& e) {
            // Only database errors become the one-element result. Any other exception propagates
            // and fails the test.
            ids = {e.Message()};
        }
        return ids;
    }

    // Reads books through a table of its own, not through a query, so it shows what live edits and
    // data changes left in the table.
    std::vector<std::string> Titles() {
        auto books = NewTable("books");
        books->Open();
        return Column(*books, "Title");
    }
};

using Strings = std::vector<std::string>;

// Price > 3 keeps IDs 2, 3 and 4, ann wants 2 and 4, and skipping Maus drops 2, leaving {4}. With
// bob only book 3 is wanted, and skipping Watchmen removes nothing.
TEST_F(QueryTest, ParametersBindToTheirOwnMarkersAlsoInSubSelects) {
    auto query = NewQuery(
        "SELECT ID FROM books WHERE Price > :low AND ID IN (SELECT BookID FROM wanted WHERE Who = :who) "
        "AND Title <> :skip ORDER BY ID");
    // The marker inside the sub-select is counted with the outer two, so each of the three gets
    // its own parameter.
    ASSERT_EQ(query->Params().Count(), 3);
    query->ParamByName("low").SetAsFloat(3);
    query->ParamByName("who").SetAsString("ann");
    query->ParamByName("skip").SetAsString("Maus");
    EXPECT_EQ(Ids(*query), Strings{"4"});
    query->ParamByName("who").SetAsString("bob");
    query->ParamByName("skip").SetAsString("Watchmen");
    EXPECT_EQ(Ids(*query), Strings{"3"}) << "run again with new values";

    // A name used twice: both markers take the first parameter's value.
    auto twice = NewQuery("SELECT ID FROM books WHERE ID = :id OR ID = :id + 1");
    // Two markers give two entries, but ParamByName reaches only the first. With 2 the condition
    // reads ID = 2 OR ID = 3, hence IDs 2 and 3.
    ASSERT_EQ(twice->Params().Count(), 2);
    twice->ParamByName("id").SetAsInteger(2);
    EXPECT_EQ(Ids(*twice), (Strings{"2", "3"}));

    // A marker in the select list is refused only when the query runs. The message puts the
    // engine's own error text after the parameter's name.
    auto listed = NewQuery("SELECT ID, :label FROM books");
    listed->ParamByName("label").SetAsString("x");
    EXPECT_EQ(Ids(*listed), Strings{"Parameter 'label' is not allowed here: Vantrel Engine Error # 11949 SQL error - "
                                    "Parameters are not allowed in source column expression"});
    // The failed open keeps no prepared statement.
    EXPECT_FALSE(listed->Prepared());

    // A marker in a comment reaches no clause: counting would shift every value after it.
    auto commented = NewQuery("SELECT ID FROM books /* :x */ WHERE ID = :id");
    // Only id gets a value, yet the error names x. The marker's place is therefore checked before
    // any missing value is reported.
    commented->ParamByName("id").SetAsInteger(1);
    EXPECT_EQ(Ids(*commented), Strings{"Parameter 'x' is not allowed here"});
    EXPECT_EQ(commented->Statement(), nullptr);

    auto unknown = NewQuery("SELECT ID FROM books WHERE ID = :id");
    // A parameter never given a value is refused by name while ParamCheck is on, unlike the
    // unbound markers further down that read as NULL.
    EXPECT_EQ(Ids(*unknown), Strings{"No value for parameter 'id'"});
}

// Worked cases: Price < 3.0 leaves only Akira at 2.5, Cost at raw 95000 is 9.5 and matches Saga,
// Signed true matches 2 and 4, and Word 4 matches ID 4. A 250-character text runs and matches
// nothing, 251 characters is refused, and a bare ftBytes type is refused.
TEST_F(QueryTest, ValuesOfEachTypeReachTheStatement) {
    struct TCase {
        const char* Where;
        void (*Set)(TParam&);
        Strings Ids;
    } const cases[] = {
        {"Title = :v", [](TParam& p) { p.SetAsString("Saga"); }, {"3"}},
        {"Price = :v", [](TParam& p) { p.SetAsFloat(4.0); }, {"2", "4"}},
        {"Price < :v", [](TParam& p) { p.SetAsCurrency(3.0); }, {"1"}},
        {"Cost = :v", [](TParam& p) { p.SetAsBCD(rtl::Currency::FromRaw(95000)); }, {"3"}},
        {"Released = :v", [](TParam& p) { p.SetAsDate(36527); }, {"2"}},
        {"Signed = :v", [](TParam& p) { p.SetAsBoolean(true); }, {"2", "4"}},
        {"Copies = :v", [](TParam& p) { p.SetAsSmallInt(3); }, {"3"}},
        {"ID = :v", [](TParam& p) { p.SetAsInteger(1); }, {"1"}},
        {"ID = :v", [](TParam& p) { p.SetAsWord(4); }, {"4"}},
        // A short memo goes by reference: its entry must have room for that.
        {"ID = 2 AND :v IS NOT NULL", [](TParam& p) { p.SetAsMemo("ab"); }, {"2"}},
        {"Title = :v", [](TParam& p) { p.SetAsString(std::string(250, 'x')); }, {}},
        {"Title = :v", [](TParam& p) { p.SetAsString(std::string(251, 'x')); },
         {"Parameter 'v' is longer than the longest string field (250 characters)"}},
        {"Title = :v", [](TParam& p) { p.SetDataType(ftBytes); }, {"Field 'v' is of an unsupported type"}},
    };
    // Each case builds its own query, so the type one case sets on v never carries into the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Where);
        auto query = NewQuery(std::string("SELECT ID FROM books WHERE ") + c.Where + " ORDER BY ID");
        c.Set(query->ParamByName("v"));
        // The expected result is either the matching IDs in order or a single error message.
        EXPECT_EQ(Ids(*query), c.Ids);
    }
}

// The query binds its values again at every run: the one prepared
// statement takes each type's value, then NULL, then an empty value, then a
// value again, and stores each (the BLOB kinds went to the statement as a
// null reference the moment one was empty).
TEST_F(QueryTest, ValuesOfEachTypeBoundAgainAsNullAndEmpty) {
    // Each case gives a parameter type, the column to store it in, a value and that type's empty
    // value. Stored is what the four runs leave behind.
    struct TCase {
        TFieldType Type;
        const char* Column;
        Variant Value;
        Variant Empty;
        Strings Stored;  // the four rows' values, "-" for NULL
    } const cases[] = {
        {ftString, "CHAR(10)", Variant("Maus"), Variant(""), {"Maus", "-", "-", "Maus"}},
        {ftMemo, "BLOB(1,1)", Variant("hello memo"), Variant(""), {"hello memo", "-", "-", "hello memo"}},
        {ftSmallint, "SMALLINT", Variant(-7), Variant(0), {"-7", "-", "0", "-7"}},
        {ftWord, "WORD", Variant(65000), Variant(0), {"65000", "-", "0", "65000"}},
        {ftBoolean, "BOOLEAN", Variant(true), Variant(false), {"True", "-", "False", "True"}},
        {ftInteger, "INTEGER", Variant(123456), Variant(0), {"123456", "-", "0", "123456"}},
        {ftAutoInc, "INTEGER", Variant(42), Variant(0), {"42", "-", "0", "42"}},
        {ftFloat, "FLOAT", Variant(2.5), Variant(0.0), {"2.5", "-", "0", "2.5"}},
        {ftCurrency, "MONEY", Variant(3.25), Variant(0.0), {"3.25", "-", "0", "3.25"}},
        {ftBCD, "DECIMAL(10,2)", Variant(rtl::Currency::FromRaw(95000)), Variant(rtl::Currency::FromRaw(0)),
         {"9.5", "-", "0", "9.5"}},
        {ftDate, "DATE", Variant::FromDateTime(36527), Variant::FromDateTime(0), {"36527", "-", "0", "36527"}},
        {ftTime, "TIME", Variant::FromDateTime(0.5), Variant::FromDateTime(0), {"0.5", "-", "0", "0.5"}},
        {ftDateTime, "TIMESTAMP", Variant::FromDateTime(36527.25), Variant::FromDateTime(0),
         {"36527.25", "-", "0", "36527.25"}},
        {ftBlob, "BLOB(1,2)", Variant("bytes"), Variant(""), {"bytes", "-", "-", "bytes"}},
        {ftGraphic, "BLOB(1,5)", Variant("picture"), Variant(""), {"picture", "-", "-", "picture"}},
        {ftFmtMemo, "BLOB(1,3)", Variant("{rtf}"), Variant(""), {"{rtf}", "-", "-", "{rtf}"}},
        {ftParadoxOle, "BLOB(1,2)", Variant("ole"), Variant(""), {"ole", "-", "-", "ole"}},
        {ftDBaseOle, "BLOB(1,2)", Variant("ole"), Variant(""), {"ole", "-", "-", "ole"}},
        {ftTypedBinary, "BLOB(1,6)", Variant("typed"), Variant(""), {"typed", "-", "-", "typed"}},
    };
    // Numbers the tables pt0, pt1 and so on, so every case writes into a table of its own.
    int n = 0;
    for (const TCase& c : cases) {
        const std::string table = "pt" + std::to_string(n++);
        SCOPED_TRACE(table + " " + c.Column);
        auto create = NewQuery("CREATE TABLE " + table + " (n INTEGER, v " + c.Column + ")");
        create->ExecSQL();
        auto insert = NewQuery("INSERT INTO " + table + " VALUES (:n, :v)");
        // Prepared once before the loop, so all four runs go through the same statement and rebind
        // v each time.
        insert->Prepare();
        TParam& v = insert->ParamByName("v");
        // The type is fixed before any value is set. The check below shows that Clear and SetValue
        // keep it, so each value is bound as that type rather than as the Variant's own kind.
        v.SetDataType(c.Type);
        for (int run = 1; run <= 4; ++run) {
            insert->ParamByName("n").SetAsInteger(run);
            // Run 2 binds NULL and run 3 the empty value. In the expected rows text and BLOB kinds
            // store the empty value as NULL, while numbers, booleans and dates store zero or
            // False.
            if (run == 2) v.Clear();
            else v.SetValue(run == 3 ? c.Empty : c.Value);
            ASSERT_EQ(v.DataType(), c.Type);
            insert->ExecSQL();
        }
        auto stored = NewQuery("SELECT n, v FROM " + table + " ORDER BY n");
        stored->Open();
        Strings values;
        // Open leaves the data set on its first row, so the loop starts where it stands without
        // calling First.
        for (; !stored->Eof(); stored->Next()) {
            const TField& field = stored->FieldByName("v");
            const Variant value = field.AsVariant();
            std::ostringstream text;
            // Dates and times as numbers: no display format in the way.
            if (value.VarType() == rtl::TVarType::Date) text << std::setprecision(10) << value.AsDateTime();
            else if (!field.IsNull()) text << value.AsString();
            // NULLs are tested on the field because the text branch above writes nothing for them.
            values.push_back(field.IsNull() ? "-" : text.str());
        }
        EXPECT_EQ(values, c.Stored);
    }
}

// 300 values of 250 characters come to 75000 bytes, beyond 65535.
TEST_F(QueryTest, ValuesBeyondTheEntryOffsetsAreRefusedNotWrapped) {
    // Entries are placed at 16-bit offsets: 300 strings of 250 characters
    // would put the last ones over the first.
    std::string list = ":p0";
    for (int i = 1; i < 300; ++i) list += ", :p" + std::to_string(i);
    auto query = NewQuery("SELECT ID FROM books WHERE Title IN (" + list + ") ORDER BY ID");
    // The letters cycle every 26 values, so neighbouring values differ in content as well as
    // position.
    for (int i = 0; i < 300; ++i) query->ParamByName("p" + std::to_string(i)).SetAsString(std::string(250, 'a' + i % 26));
    // The last value is a real title, so any run of the list would have matched ID 2. The error
    // shows the whole query was refused.
    query->ParamByName("p299").SetAsString("Maus");
    EXPECT_EQ(Ids(*query), Strings{"Parameter values take more than 65535 bytes"});
}

TEST_F(QueryTest, LiveResultIsEditedAndCannedOneIsRefused) {
    // Price > 5 keeps Saga alone, and the edit through the result must reach the books table.
    auto live = NewQuery("SELECT ID, Title FROM books WHERE Price > :p", true);
    live->ParamByName("p").SetAsFloat(5);
    live->Open();
    ASSERT_TRUE(live->CanModify());
    EXPECT_EQ(Column(*live, "Title"), Strings{"Saga"});
    live->First();
    live->Edit();
    live->FieldByName("Title").SetAsString("Saga II");
    live->Post();
    live->Close();
    EXPECT_EQ(Titles(), (Strings{"Akira", "Maus", "Saga II", "Watchmen"}));

    // Two ways to end up canned: live not requested, or live requested with an order no index can
    // serve.
    for (const auto& [text, requestLive] : std::vector<std::pair<const char*, bool>>{
             {"SELECT ID, Title FROM books", false},
             {"SELECT ID, Title FROM books ORDER BY Title", true}}) {  // no index serves the order
        SCOPED_TRACE(text);
        auto canned = NewQuery(text, requestLive);
        canned->Open();
        EXPECT_FALSE(canned->CanModify());
        // Edit and Append are both refused with the same message, and the Titles check after the
        // loop shows the table untouched.
        EXPECT_EQ(DatabaseErrorOf([&] { canned->Edit(); }), "Cannot modify a read-only dataset");
        EXPECT_EQ(DatabaseErrorOf([&] { canned->Append(); }), "Cannot modify a read-only dataset");
    }
    EXPECT_EQ(Titles(), (Strings{"Akira", "Maus", "Saga II", "Watchmen"}));
}

// A live result of some of the table's columns, in another order: the
// table's index on Price serves its WHERE and its ORDER BY, and a row is
// edited through it.
TEST_F(QueryTest, LiveResultOfSomeColumnsInAnotherOrder) {
    // This index exists only in this test's folder, since each test starts from a fresh one.
    NewQuery("CREATE INDEX ByPrice ON books (Price)")->ExecSQL();
    auto live = NewQuery("SELECT Title, ID FROM books WHERE Price = 4", true);
    live->Open();
    ASSERT_TRUE(live->CanModify());
    EXPECT_EQ(Column(*live, "Title"), (Strings{"Maus", "Watchmen"}));
    // Price = 4 matches Maus and Watchmen, here in ID order 2 then 4.
    EXPECT_EQ(Column(*live, "ID"), (Strings{"2", "4"}));
    live->First();
    live->Edit();
    live->FieldByName("Title").SetAsString("Maus II");
    live->Post();
    live->Close();
    EXPECT_EQ(Titles(), (Strings{"Akira", "Maus II", "Saga", "Watchmen"}));

    // Ordered by Price the copies read 1 (2.5), 2 and 4 (both 4.0, Maus first), then 3 (9.5). The
    // new index keeps this result live.
    auto sorted = NewQuery("SELECT Copies, Price FROM books ORDER BY Price", true);
    sorted->Open();
    ASSERT_TRUE(sorted->CanModify());
    EXPECT_EQ(Column(*sorted, "Copies"), (Strings{"1", "2", "4", "3"}));
}

TEST_F(QueryTest, ParametersFollowAMasterAsItScrolls) {
    auto master = NewTable("books");
    master->Open();
    auto source = MakeComponent<TDataSource>();
    source->SetDataSet(master.get());

    // The marker is named after the master's ID field, which is how its value is taken from the
    // master's current record.
    auto wanted = NewQuery("SELECT Who FROM wanted WHERE BookID = :ID ORDER BY Who");
    wanted->SetDataSource(source.get());
    wanted->Open();
    std::vector<Strings> seen;
    // Column is read after each step of the master, so each entry is the result for books 1 to 4:
    // nobody, ann, bob, ann.
    for (master->First(); !master->Eof(); master->Next()) seen.push_back(Column(*wanted, "Who"));
    EXPECT_EQ(seen, (std::vector<Strings>{{}, {"ann"}, {"bob"}, {"ann"}}));
    EXPECT_FALSE(wanted->ParamByName("ID").Bound()) << "it keeps following the master";

    // A bound value is the caller's: the master does not replace it.
    wanted->ParamByName("ID").SetAsInteger(3);
    master->First();
    EXPECT_EQ(Column(*wanted, "Who"), Strings{"bob"});

    auto back = MakeComponent<TDataSource>();
    back->SetDataSet(wanted.get());
    // Loop takes its value from wanted, so making wanted follow loop would close a circle.
    auto loop = NewQuery("SELECT * FROM books WHERE ID = :BookID");
    loop->SetDataSource(back.get());
    auto loopSource = MakeComponent<TDataSource>();
    loopSource->SetDataSet(loop.get());
    EXPECT_EQ(DatabaseErrorOf([&] { wanted->SetDataSource(loopSource.get()); }), "Circular datalinks are not allowed");
    // The refused change leaves the earlier source in place.
    EXPECT_EQ(wanted->DataSource(), source.get());
}

// A bound text is a value: compared whole (a closing '*' is a character,
// where a written constant takes it as a prefix mark) and in the tables'
// code page, as field values and filter texts reach the engine.
TEST_F(QueryTest, BoundTextIsComparedWholeInTheTablesCodePage) {
    Default().SetLanguageID(0);  // byte order, as the tables compare: no accent folding of the locale
    auto names = NewTable("names");
    names->FieldDefs().Add("ID", ftAutoInc);
    names->FieldDefs().Add("Name", ftString, 20);
    names->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    names->CreateTable();
    names->Open();
    // Six names with IDs 1 to 6 in this order. Row 1 has a literal star and rows 2 and 3 also
    // begin with X.
    for (const char* name : {"X*", "X-Men", "Xavier", "\xC3\x84pfel", "Apfel", "\xC2\xBD"}) {
        names->Append();
        names->FieldByName("Name").SetAsString(name);
        names->Post();
    }
    names->Close();

    auto select = NewQuery("SELECT ID FROM names WHERE Name = :name ORDER BY ID");
    const std::pair<const char*, Strings> cases[] = {
        {"X*", {"1"}}, {"X", {}}, {"\xC3\x84pfel", {"4"}}, {"\xC2\xBD", {"6"}}, {"apfel", {}}};
    for (const auto& [value, ids] : cases) {
        select->ParamByName("name").SetAsString(value);
        EXPECT_EQ(Ids(*select), ids) << value;
    }
    // The written constant 'X*' is taken as the prefix X and matches rows 1, 2 and 3.
    EXPECT_EQ(Ids(*NewQuery("SELECT ID FROM names WHERE Name = 'X*' ORDER BY ID")), (Strings{"1", "2", "3"}))
        << "a written constant keeps its prefix mark";

    auto rename = NewQuery("UPDATE names SET Name = :new WHERE Name = :old");
    rename->ParamByName("new").SetAsString("\xC3\x84rger*");
    rename->ParamByName("old").SetAsString("X*");
    rename->ExecSQL();
    // Only row 1 holds exactly X*, so one row is renamed.
    EXPECT_EQ(rename->RowsAffected(), 1);
    auto remove = NewQuery("DELETE FROM names WHERE Name = :name");
    remove->ParamByName("name").SetAsString("\xC3\x84pfel");
    remove->ExecSQL();
    // The DELETE removes row 4, which the unfiltered listing below no longer shows.
    EXPECT_EQ(remove->RowsAffected(), 1);
    names->SetFilter("Name = '\xC2\xBD'");
    names->SetFiltered(true);
    names->Open();
    EXPECT_EQ(Column(*names, "Name"), Strings{"\xC2\xBD"}) << "a filter's literal in the code page too";
    names->SetFiltered(false);
    // Rows in ID order after the rename and delete: 1 renamed, then 2, 3, 5 and 6.
    EXPECT_EQ(Column(*names, "Name"), (Strings{"\xC3\x84rger*", "X-Men", "Xavier", "Apfel", "\xC2\xBD"}));
    names->Close();

    remove->ParamByName("name").SetAsString("\xE2\x82\xAC\xE2\x98\x83");  // a snowman has no byte there
    try {
        // ExecSQL must throw here. Reaching the next line means the value was accepted.
        remove->ExecSQL();
        ADD_FAILURE() << "a character the tables cannot hold is refused";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'name' cannot hold the character U+2603");
    }
}

TEST_F(QueryTest, RowsAffectedByUpdateAndDelete) {
    auto update = NewQuery("UPDATE books SET Price = :price WHERE Price = :old");
    update->ParamByName("price").SetAsFloat(5);
    update->ParamByName("old").SetAsFloat(4);
    update->ExecSQL();
    // Maus and Watchmen are the two rows at 4.0.
    EXPECT_EQ(update->RowsAffected(), 2);
    EXPECT_FALSE(update->Prepared()) << "an ExecSQL without Prepare lets the statement go";

    auto remove = NewQuery("DELETE FROM books WHERE Price = :price");
    remove->ParamByName("price").SetAsFloat(5);
    // Prepared before the first run, so the second ExecSQL reuses the statement and finds no rows
    // left at 5.
    remove->Prepare();
    remove->ExecSQL();
    EXPECT_EQ(remove->RowsAffected(), 2);
    remove->ExecSQL();
    EXPECT_EQ(remove->RowsAffected(), 0);
    EXPECT_EQ(Titles(), (Strings{"Akira", "Saga"}));
}

TEST_F(QueryTest, ExecSqlAndOpenRefuseWhatTheyCannotDo) {
    auto query = NewQuery("SELECT ID FROM books");
    query->Open();
    EXPECT_EQ(DatabaseErrorOf([&] { query->ExecSQL(); }), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(DatabaseErrorOf([&] { query->UnPrepare(); }), "Cannot perform this operation on an open dataset");
    // On an open SELECT the count is the four rows of the result.
    EXPECT_EQ(query->RowsAffected(), 4);
    query->Close();
    EXPECT_FALSE(query->Prepared()) << "opened without Prepare";

    auto empty = NewQuery("");
    EXPECT_EQ(DatabaseErrorOf([&] { empty->Open(); }), "No SQL statement available");
    auto bad = NewQuery("SELECT FROM");
    // Any non-empty message will do. Only the failure itself is checked.
    EXPECT_NE(DatabaseErrorOf([&] { bad->Prepare(); }), "");
    EXPECT_FALSE(bad->Prepared());
    EXPECT_EQ(bad->Database(), nullptr) << "a failed prepare keeps no database";
}

TEST_F(QueryTest, PreparedStatementLivesUntilUnPrepareOrANewText) {
    auto query = NewQuery("SELECT ID, Price FROM books WHERE Price < :max ORDER BY ID");
    query->ParamByName("max").SetAsFloat(9);
    query->Prepare();
    TQueryStatement* statement = query->Statement();
    // Set after Prepare and still in effect: Price < 9 keeps IDs 1, 2 and 4, cut to the first two.
    query->SetMaxRowCount(2);  // reaches the prepared statement
    EXPECT_EQ(Ids(*query), (Strings{"1", "2"}));
    query->Close();
    EXPECT_EQ(query->Statement(), statement);

    // The data set's filter goes with the data set, not with the statement.
    query->SetMaxRowCount(-1);
    query->SetFilter("Price < 3");
    query->SetFiltered(true);
    // The filter narrows the statement's result: Price < 3 leaves ID 1, and later Price > 3 leaves
    // 2 and 4, since Saga's 9.5 is already out.
    EXPECT_EQ(Ids(*query), Strings{"1"});
    query->Close();
    query->SetFilter("Price > 3");
    EXPECT_EQ(Ids(*query), (Strings{"2", "4"}));
    query->Close();
    query->SetFiltered(false);

    // New text drops the prepared statement and its database. Parameters are rebuilt from the new
    // markers, keeping values whose names survive.
    query->SQL().SetText("SELECT ID, Price FROM books WHERE Price > :max OR ID = :id ORDER BY ID");
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(query->Database(), nullptr);
    ASSERT_EQ(query->Params().Count(), 2);
    EXPECT_EQ(query->ParamByName("max").AsFloat(), 9) << "values kept by name";
    query->ParamByName("id").SetAsInteger(1);
    // Price > 9 keeps Saga (ID 3) and ID = 1 adds Akira.
    EXPECT_EQ(Ids(*query), (Strings{"1", "3"}));
    query->Close();
    query->Prepare();
    query->UnPrepare();
    EXPECT_EQ(query->Statement(), nullptr);
    EXPECT_EQ(query->Database(), nullptr);
}

TEST_F(QueryTest, AClosingDatabaseClosesAndUnpreparesTheQuery) {
    // The query reaches books through the declared database name shelf, which points at the test's
    // folder.
    auto database = Declare("shelf");
    auto query = NewQuery("SELECT ID FROM books WHERE ID > :id");
    query->SetDatabaseName("shelf");
    query->ParamByName("id").SetAsInteger(2);
    query->Prepare();
    query->Open();
    // ID > 2 leaves IDs 3 and 4.
    EXPECT_EQ(query->RecordCount(), 2);
    database->Close();
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(query->Database(), nullptr);
    // Ids opens the query again through the same database, with the kept parameter value.
    EXPECT_EQ(Ids(*query), (Strings{"3", "4"})) << "and opens again";
}

TEST_F(QueryTest, LoadedFromAFormAndWithoutParamCheck) {
    // A form sets the text while loading and brings the parameters in its
    // stream; the markers are still known by where they stand.
    TVantrelParams stored;
    stored.CreateParam(ftInteger, "low", ptInput).SetAsInteger(1);
    stored.CreateParam(ftInteger, "high", ptInput).SetAsInteger(4);
    rtl::TMemoryStream stream;
    // The stream is rewound after writing so ReadData starts at its beginning.
    stored.WriteData(stream);
    stream.SetPosition(0);
    auto loaded = MakeComponent<TVantrelQuery>();
    // Between BeginLoading and Loaded the text and parameters arrive in the order a form's stream
    // gives them. The markers are matched once Loaded runs.
    loaded->BeginLoading();
    loaded->SetDatabaseName(dir_.Dir());
    loaded->SQL().SetText("SELECT ID FROM books WHERE ID > :low AND ID < :high");
    loaded->Params().ReadData(stream);
    loaded->Loaded();
    // The text the query sends has each marker replaced by a question mark and ends with a
    // newline.
    EXPECT_EQ(loaded->Text(), "SELECT ID FROM books WHERE ID > ? AND ID < ?\n");
    // ID > 1 and ID < 4 keep IDs 2 and 3.
    EXPECT_EQ(Ids(*loaded), (Strings{"2", "3"}));

    // Without ParamCheck the text goes as written and values bind by position.
    auto plain = MakeComponent<TVantrelQuery>();
    plain->SetDatabaseName(dir_.Dir());
    // Turned off before the text is set, so no parameters are made from it and the count stays at
    // zero.
    plain->SetParamCheck(false);
    plain->SQL().SetText("SELECT ID FROM books WHERE ID > ? AND ID < ?");
    EXPECT_EQ(plain->Params().Count(), 0);
    plain->Params().CreateParam(ftInteger, "a", ptInput).SetAsInteger(2);
    plain->Params().CreateParam(ftInteger, "b", ptInput).SetAsInteger(4);
    // Bound by position: ID > 2 and ID < 4 leave ID 3.
    EXPECT_EQ(Ids(*plain), Strings{"3"});
}

TEST_F(QueryTest, AMarkerWithoutAValueReadsAsNull) {
    // Without ParamCheck values bind by position: a marker past the last
    // value, or any marker of a query with no values, is never bound and
    // reads as NULL, as the engine reads one.
    auto run = [&](const std::string& text, int values) {
        // A fresh query on each call, so values from one run never reach another.
        auto query = MakeComponent<TVantrelQuery>();
        query->SetDatabaseName(dir_.Dir());
        query->SetParamCheck(false);
        query->SQL().SetText(text);
        for (int i = 0; i < values; ++i) query->Params().CreateParam(ftInteger, "v", ptInput).SetAsInteger(9);
        query->ExecSQL();
    };
    // One value for two markers: the new row gets BookID 9 and a NULL Who.
    run("INSERT INTO wanted VALUES (?, ?)", 1);
    // With no values the single marker sets book 2's Who to NULL.
    run("UPDATE wanted SET Who = ? WHERE BookID = 2", 0);
    auto unnamed = NewQuery("SELECT BookID FROM wanted WHERE Who IS NULL ORDER BY BookID");
    unnamed->Open();
    // Book 2 from the UPDATE and book 9 from the INSERT are the two NULL rows.
    EXPECT_EQ(Column(*unnamed, "BookID"), (Strings{"2", "9"}));
}

TEST_F(QueryTest, SavesAnOpenResultToATable) {
    auto query = NewQuery("SELECT Title, Price FROM books WHERE Price >= :p ORDER BY Title DESC");
    query->ParamByName("p").SetAsFloat(4);
    // Saving needs an open result, so it is refused before Open.
    EXPECT_EQ(DatabaseErrorOf([&] { query->SaveToTable(dir_.Dir() + "dear"); }),
              "Cannot perform this operation on a closed dataset");
    int rows = 0;
    // Counts the progress callbacks while the query runs, only to show at least one arrives.
    query->OnQueryProgress = [&](TVantrelQuery&, std::int32_t, std::int16_t, bool&) { ++rows; };
    query->Open();
    EXPECT_GT(rows, 0);
    int progress = 0;
    query->OnSaveProgress = [&](TVantrelQuery&, std::int32_t, std::int16_t) { ++progress; };
    query->SaveToTable(dir_.Dir() + "dear");
    query->Close();
    auto saved = NewTable("dear");
    saved->Open();
    // Price >= 4 keeps Maus, Saga and Watchmen, saved in the query's descending title order.
    EXPECT_EQ(Column(*saved, "Title"), (Strings{"Watchmen", "Saga", "Maus"}));
    // The saved column keeps the Float type of the source column.
    EXPECT_EQ(saved->FieldByName("Price").DataType(), ftFloat);
    EXPECT_GT(progress, 0);
}

// A live result saves the rows and columns it shows, its computed column's
// values among them, and the data set stays on its record.
TEST_F(QueryTest, SavesALiveResultAsItShows) {
    // Price >= 4 keeps Maus, Saga and Watchmen, and Twice doubles their copies: 2, 3 and 4 become
    // 4, 6 and 8.
    auto query = NewQuery("SELECT Title, Copies * 2 AS Twice FROM books WHERE Price >= :p", true);
    query->ParamByName("p").SetAsFloat(4);
    query->Open();
    ASSERT_TRUE(query->CanModify());
    query->Next();
    ASSERT_EQ(query->FieldByName("Title").AsString(), "Saga");
    query->SaveToTable(dir_.Dir() + "shown");
    // Saving leaves the data set on Saga, and the next Next still reaches Watchmen.
    EXPECT_EQ(query->FieldByName("Title").AsString(), "Saga");
    query->Next();
    EXPECT_EQ(query->FieldByName("Title").AsString(), "Watchmen");
    auto saved = NewTable("shown");
    saved->Open();
    // Column walks the query from First, so this runs only after the position checks are done.
    EXPECT_EQ(Column(*saved, "Title"), Column(*query, "Title"));
    EXPECT_EQ(Column(*saved, "Twice"), (Strings{"4", "6", "8"}));
}

}  // namespace
}  // namespace vantrel
