/*
 * Tests the evaluator end to end. Each expression is parsed, checked against a fake table of
 * fifteen columns and prepared, then evaluated against an in-memory record; ReadColumn copies the
 * field bytes into column nodes and Show renders the result as text. The fixture's parser carries
 * FakeStatement, so IN (SELECT ...) builds a FakeSubSelect that evaluates the filter it is given
 * over three fixed rows. Other tests call the operators, value conversion, constant conversion,
 * pruning and tree queries directly. TReader counts every read, so tests can check which columns
 * were touched.
 */
#include "engine/support/expression/expression_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/support/core/engine_library.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_checker.h"
#include "engine/support/expression/expression_operators.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/expression/expression_preparer.h"
#include "engine/support/expression/expression_pruning.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/expression/sub_select.h"
#include "expression_dump.h"
#include "platform/rtl/date_time.h"

namespace vantrel {
namespace {

using testing_support::DumpExpression;
using testing_support::TFakeColumn;
using testing_support::TFakeTable;

// Aggregates, predicates and sub-selects are all allowed, so SUM(...) and IN (SELECT ...) parse in
// every test.
constexpr std::uint8_t kFlags = ParseFlag::Aggregates | ParseFlag::Predicates | ParseFlag::SubSelects;
constexpr std::int64_t kMsPerDay = 86400000;

// Counts years from March so a leap day falls last, counts whole 400-year eras of 146097 days
// first, then adds the year and day within the era. With the final offsets, 1 January of year 1 is
// day 1: y becomes 0, doy is 306, doe is 306, and 306 - 719468 + 719163 = 1.
std::int32_t DayNumber(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Floor division, so a negative year falls in a negative era rather than in era 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The month index starts at 0 for March, which puts January and February at 10 and 11; (153 *
    // index + 2) / 5 is then the count of days before that month.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468 + 719163;
}
// Milliseconds since midnight, e.g. 10:30:15 gives 37815000.
std::int32_t Millis(int h, int m, int s) { return ((h * 60 + m) * 60 + s) * 1000; }

// A record: the stored bytes of each column, nullopt for a blank field.
using TRecord = std::vector<std::optional<std::string>>;

// The value's bytes in host order, which ReadColumn copies unchanged into a column node's Value.
template <typename T>
std::optional<std::string> Stored(T value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
std::optional<std::string> Text(const std::string& s) { return s; }

// A column's position in this table is its FieldNumber less one, and the enum below names these
// positions. Memo is declared with size 1 but holds a longer text.
const std::vector<TFakeColumn> kColumns = {
    {"Name", eftString, 0, 21, 0},      {"Title", eftString, 0, 31, 0},
    {"Qty", eftInteger, 0, 4, 0},       {"Small", eftSmallInt, 0, 2, 0},
    {"W", eftWord, 0, 2, 0},            {"Price", eftFloat, 0, 8, 0},
    {"Amount", eftBCD, 0, 8, 2},        {"D", eftDate, 0, 4, 0},
    {"Due", eftDate, 0, 4, 0},          {"T", eftTime, 0, 4, 0},
    {"TS", eftTimeStamp, 0, 8, 0},      {"B", eftBoolean, 0, 2, 0},
    {"A", eftBoolean, 0, 2, 0},         {"Memo", eftBlob, efsMemo, 1, 0},
    {"Fail", eftInteger, 0, 4, 0},
};
// Indices into kColumns and into a TRecord; kColumnCount sizes a blank record.
enum { kName, kTitle, kQty, kSmall, kW, kPrice, kAmount, kD, kDue, kT, kTS, kB, kA, kMemo, kFail, kColumnCount };

// Every field is set, so each expected result can be traced by hand: Qty 5, Small -3, W 7, Price
// 2.5, D on 2000-12-31 and Due and TS on 2001-06-30, 181 days later.
TRecord StandardRecord() {
    TRecord r(kColumnCount);
    r[kName] = Text("Smith");
    r[kTitle] = Text("Batman");
    r[kQty] = Stored<std::int32_t>(5);
    r[kSmall] = Stored<std::int16_t>(-3);
    r[kW] = Stored<std::uint16_t>(7);
    r[kPrice] = Stored(2.5);
    r[kAmount] = Stored<std::int64_t>(12502);  // 12.50
    r[kD] = Stored(DayNumber(2000, 12, 31));
    r[kDue] = Stored(DayNumber(2001, 6, 30));
    r[kT] = Stored(Millis(10, 30, 15));
    // A timestamp is a float count of milliseconds on the same day numbering, here the day times
    // 86400000 plus noon.
    r[kTS] = Stored(static_cast<double>(DayNumber(2001, 6, 30) * kMsPerDay + Millis(12, 0, 0)));
    r[kB] = Stored<std::uint16_t>(1);
    r[kA] = Stored<std::uint16_t>(0);
    r[kMemo] = Text("a memo longer than its declared size");
    r[kFail] = Stored<std::int32_t>(1);
    return r;
}

// Shared through the callback context. Reads counts calls and ReadFields keeps their 0-based
// column order, across every evaluation in one test.
struct TReader {
    int Reads = 0;
    std::vector<int> ReadFields;
};

// The column-value callback over a TRecord: strings and memos NUL-terminated
// (a memo sized to its length + 1), the Fail column raising a read error.
void ReadColumn(void* context, const void* recordBuffer, TExpToken* node) {
    auto* reader = static_cast<TReader*>(context);
    const auto& record = *static_cast<const TRecord*>(recordBuffer);
    // FieldNumber is 1-based, as TFakeTable::Bind sets it.
    const int field = node->FieldNumber - 1;
    ++reader->Reads;
    reader->ReadFields.push_back(field);
    // Raised after counting, so a failed read still appears in Reads and ReadFields.
    if (field == kFail) RaiseEngineError(err::ReadError, "t");
    const auto& value = record.at(static_cast<std::size_t>(field));
    // A blank field only marks the node NULL; its bytes are left as they were.
    if (!value) {
        node->IsNull = 1;
        return;
    }
    // A blob's size grows to the text plus its terminator, so the memo is not cut to its declared
    // size of 1.
    if (node->DataType == eftBlob) node->SetDataSize(static_cast<std::int32_t>(value->size() + 1));
    // Room is made before copying for the stored bytes and one trailing zero; fixed-size types get
    // the same extra zero after their bytes.
    node->SetCapacity(static_cast<std::int64_t>(value->size() + 1));
    std::memcpy(node->Value, value->data(), value->size());
    node->Value[value->size()] = 0;
}

// Renders a result the way the tests compare it. NULL is shown before the type is looked at, text
// is quoted, BCD shows its raw stored integer, and dates use the runtime's decoder. Times are
// h:m:s of milliseconds, and a timestamp shows both parts.
std::string Show(const TExpToken* r) {
    if (r->IsNull) return "NULL";
    std::ostringstream out;
    // Up to 15 significant digits, so values such as 7.5 and 1.23 print as written.
    out.precision(15);
    auto date = [&out](std::int64_t day) {
        int y, m, d;
        // A day number the decoder rejects prints as 0000-00-00.
        if (!rtl::DecodeDayNumber(static_cast<std::int32_t>(day), y, m, d)) y = m = d = 0;
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        out << text;
    };
    auto time = [&out](std::int64_t ms) {
        char text[32];
        // Hours are not reduced modulo 24; for example 5385000 ms would show as 01:29:45.
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(ms / 3600000),
                      static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
        out << text;
    };
    switch (r->DataType) {
        case eftBoolean: return r->WordValue() ? "TRUE" : "FALSE";
        case eftString:
        case eftBlob: return "'" + r->StringValue() + "'";
        // Read through the 16-bit word value and cast back to signed, so Small * 2 shows as -6.
        case eftSmallInt: out << static_cast<std::int16_t>(r->WordValue()); break;
        case eftWord: out << r->WordValue(); break;
        case eftInteger: out << r->IntegerValue(); break;
        case eftFloat: out << r->FloatValue(); break;
        case eftBCD: {
            std::int64_t stored;
            // The 8 stored bytes print as one integer, so tests see the exact stored value, e.g.
            // bcd 12502.
            std::memcpy(&stored, r->Value, 8);
            out << "bcd " << stored;
            break;
        }
        case eftDate: date(r->IntegerValue()); break;
        case eftTime: time(r->IntegerValue()); break;
        case eftTimeStamp: {
            const auto ms = static_cast<std::int64_t>(r->FloatValue());
            // Integer division splits the milliseconds into a day number and a time of day, e.g.
            // 2001-06-30 12:00:00.
            date(ms / kMsPerDay);
            out << " ";
            time(ms % kMsPerDay);
            break;
        }
        default: out << "type " << int(r->DataType);
    }
    return out.str();
}

// A sub-select whose result is one integer column over fixed rows; its filter
// is evaluated row by row with the sub-select column read from the row.
class FakeSubSelect : public TSubSelect {
public:
    std::int32_t ResultColumnCount() override { return 1; }
    // Every sub-select column binds as a 4-byte integer at field 1, which ReadRow fills from the
    // current row.
    bool ResolveColumnToken(TExpToken* token) override {
        token->DataType = eftInteger;
        token->SetDataSize(4);
        token->FieldNumber = 1;
        return true;
    }
    // Keeps the filter without owning it. It records the filter's shape: the dump, the Kind
    // numbers of both operands, and " own" when the right operand points back to this sub-select.
    // Each evaluation through the sub-select calls this, so FilterCount counts evaluations.
    void SetResultFilter(TExpToken* condition) override {
        Filter = condition;
        ++FilterCount;
        FilterShape = DumpExpression(condition) + " " + std::to_string(condition->Left->Kind) + "/" +
                      std::to_string(condition->Right->Kind) + (condition->Right->SubQuery == this ? " own" : "");
    }
    // SetResultFilter must have run first. The stored filter is evaluated once per row, with the
    // row as the record and ReadRow as the reader, and rows where it holds are counted. Each
    // result node goes back to the pool. With rows 1, 5 and 7 and a filter comparing with 5, the
    // count is 1.
    std::int32_t ResultRecordCount() override {
        std::int32_t count = 0;
        for (std::int32_t row : Rows) {
            TExpToken* result = EvaluateExpression(Filter, &row, TColumnValue{&ReadRow, this}, 0, 0);
            count += result->WordValue() != 0;
            FreeExpToken(result);
        }
        return count;
    }
    // Copies the current row's 4 bytes into whatever column node is being read.
    static void ReadRow(void*, const void* record, TExpToken* node) {
        std::memcpy(node->Value, record, 4);
    }

    std::vector<std::int32_t> Rows{1, 5, 7};
    TExpToken* Filter = nullptr;
    int FilterCount = 0;
    std::string FilterShape;
};

class FakeStatement : public TSubSelectOwner {
public:
    // Skips to the first ')' or to the end without balancing parentheses, which is enough for
    // "SELECT x FROM y".
    TSubSelect* CreateSubSelect(TExpressionParser& parser) override {
        while (!parser.IsTokenKind(TokenKind::End) && !parser.IsTokenKind(')')) parser.NextToken();
        return &Query;
    }
    FakeSubSelect Query;
};

class EvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override { InitEngineLibrary(); }
    void TearDown() override {
        parser_.FreeText();
        DoneEngineLibrary();
    }

    // Parses the whole text and binds its columns to kColumns through TFakeTable, returning the
    // tree unprepared. Text left after the expression fails the test but does not stop it.
    TExpTokenPtr Checked(const std::string& text) {
        parser_.ErrorCode = err::FilterError;
        parser_.Context = "test";
        parser_.SetText(text);
        parser_.NextToken();
        TExpTokenPtr tree(parser_.ParseExpression(kFlags));
        EXPECT_TRUE(parser_.IsTokenKind(TokenKind::End)) << text;
        CheckExpression(err::FilterError, "t", "test", tree.get(), nullptr, table_.Binder(), true);
        return tree;
    }

    // Every reader shares one TReader, so counts add up across all evaluations in a test.
    TColumnValue Reader() { return TColumnValue{&ReadColumn, &reader_}; }

    // The checked tree is freed on return, which is safe only because the prepared tree is a
    // separate copy, as PreparationRewritesAndConvertsOnce shows.
    TExpTokenPtr Prepared(const std::string& text, bool caseInsensitive = false, bool noPartial = false) {
        TExpTokenPtr tree = Checked(text);
        return TExpTokenPtr(PrepareExpression(tree.get(), Reader(), 0, 0, caseInsensitive, noPartial));
    }

    // Besides rendering the result, checks that it is a detached value node with no children.
    std::string Eval(const std::string& text, const TRecord& record, bool caseInsensitive = false,
                     bool noPartial = false) {
        TExpTokenPtr prepared = Prepared(text, caseInsensitive, noPartial);
        TExpTokenPtr result(EvaluateExpression(prepared.get(), &record, Reader(), 0, 0));
        EXPECT_EQ(result->Left, nullptr);
        EXPECT_EQ(result->Right, nullptr);
        return Show(result.get());
    }

    struct TCase {
        const char* Text;
        const char* Expected;
    };
    // Each case is parsed, prepared and evaluated from scratch, and its text is the failure
    // message.
    void ExpectAll(const std::vector<TCase>& cases, const TRecord& record) {
        for (const TCase& c : cases) EXPECT_EQ(Eval(c.Text, record), c.Expected) << c.Text;
    }

    FakeStatement statement_;
    TExpressionParser parser_{&statement_};
    TFakeTable table_{kColumns};
    TReader reader_;
    // Date texts are read under the table's language settings, here the standard set.
    TLanguageSettingsSwitch settings_{0, 0};
};

// Equality, ordering and boolean tests on each column type against StandardRecord. String order
// compares whole strings, case-sensitively: 'Smith' is less than 'Smiti' at the fifth letter.
TEST_F(EvaluatorTest, Comparisons) {
    ExpectAll({{"Qty = 5", "TRUE"},
               {"Qty <> 5", "FALSE"},
               {"Qty > 4", "TRUE"},
               {"Qty < 5", "FALSE"},
               {"Qty >= 5", "TRUE"},
               {"Qty <= 4", "FALSE"},
               {"Name = 'Smith'", "TRUE"},
               {"Name < 'Smiti'", "TRUE"},
               {"Name > 'smith'", "FALSE"},  // whole strings, case-sensitive
               {"Name = Title", "FALSE"},
               {"Small < 0", "TRUE"},
               {"W = 7", "TRUE"},
               {"Price = 2.5", "TRUE"},
               {"Price < Qty", "TRUE"},
               {"Amount > 12", "TRUE"},      // BCD with integer: fixed point
               {"Amount = 12.5", "TRUE"},
               {"Amount > Price", "TRUE"},
               {"Qty = 5.7", "TRUE"},         // the constant is truncated to the column's type
               {"Qty > 4.9", "TRUE"},
               {"Small = 100000", "FALSE"},
               {"D = '2000-12-31'", "TRUE"},
               {"D < Due", "TRUE"},
               {"D < TS", "TRUE"},
               {"Due < TS", "TRUE"},          // the date at midnight
               {"TS > '2001-06-30'", "TRUE"},
               {"T > '10:30'", "TRUE"},
               {"T = '10:30:15'", "TRUE"},
               {"B = TRUE", "TRUE"},
               {"B", "TRUE"},
               {"A", "FALSE"},
               {"NOT A", "TRUE"},
               {"B AND A", "FALSE"},
               {"B OR A", "TRUE"},
               {"Memo = 'a memo longer than its declared size'", "TRUE"}},
              StandardRecord());
}

// The record holds the wrapped values the conversion produces, so equality proves the constant was
// cut to the column's type rather than the column being widened: 100000 - 2 * 65536 = -31072 and
// 3000000000 - 2^32 = -1294967296.
TEST_F(EvaluatorTest, ConstantsAreConvertedToTheColumnTypeBeforeComparing) {
    TRecord r = StandardRecord();
    r[kSmall] = Stored<std::int16_t>(-31072);  // the low 16 bits of 100000
    r[kQty] = Stored<std::int32_t>(-1294967296);  // the low 32 bits of 3000000000
    EXPECT_EQ(Eval("Small = 100000", r), "TRUE");
    EXPECT_EQ(Eval("Qty = 3000000000.0", r), "TRUE");
    r[kQty] = Stored<std::int32_t>(-1);  // 1e30 stops at the 64-bit limit, whose low 32 bits are all ones
    EXPECT_EQ(Eval("Qty = 1.0E30", r), "TRUE");
}

// Against a float the BCD value is compared as a float, so a difference too small for BCD still
// decides the result. Against an integer the fixed-point rule holds.
TEST_F(EvaluatorTest, FloatWithBcdComparesAsFloats) {
    TRecord r = StandardRecord();
    r[kPrice] = Stored(12.50004);  // equal to 12.50 at four decimals, not as floats
    EXPECT_EQ(Eval("Amount = Price", r), "FALSE");
    EXPECT_EQ(Eval("Amount < Price", r), "TRUE");
    r[kQty] = Stored<std::int32_t>(12);
    EXPECT_EQ(Eval("Amount > Qty", r), "TRUE");
}

// Division always gives a float (5 / 2 is 2.5), and any division by zero gives NULL. BCD results
// stay BCD, and integer results wrap at their width: 5 * 1000000000 is 5000000000, which less 2^32
// is 705032704.
TEST_F(EvaluatorTest, Arithmetic) {
    ExpectAll({{"Qty + 1", "6"},
               {"Qty - 7", "-2"},
               {"Qty * 3", "15"},
               {"Qty / 2", "2.5"},
               {"Price * 2", "5"},
               {"Price + Qty", "7.5"},
               {"Price / 0", "NULL"},
               {"Qty / 0", "NULL"},
               {"Qty / 0.0", "NULL"},
               {"Amount + 1", "bcd 13502"},
               {"Amount - Qty", "bcd 7502"},
               {"Amount * 2", "bcd 25002"},
               {"Amount / 4", "bcd 3132"},    // 3.125 rounded half away from zero
               {"Amount / 0", "NULL"},
               {"Amount + Price", "15"},
               {"W - 10", "65533"},            // 16-bit unsigned: the low 16 bits
               {"Small * 2", "-6"},
               {"-Qty", "-5"},
               {"+Qty", "5"},
               {"-Small", "3"},
               {"-Price", "-2.5"},
               {"-Amount", "bcd -12502"},
               {"Qty * 1000000000", "705032704"},  // 32-bit arithmetic wraps
               {"2147483647 + 1", "-2147483648"},
               {"-(-2147483647 - 1)", "-2147483648"},
               {"Name + 'ie'", "'Smithie'"},
               {"Name || Title", "'SmithBatman'"},
               {"Memo + '!'", "'a memo longer than its declared size!'"}},
              StandardRecord());
}

// A number added to a date or timestamp moves it by days. A date difference counts days
// (2000-12-31 to 2001-06-30 is 181). A timestamp minus a time counts milliseconds: 43200000 -
// 37815000 = 5385000.
TEST_F(EvaluatorTest, DateArithmetic) {
    ExpectAll({{"D + 1", "2001-01-01"},
               {"1 + D", "2001-01-01"},
               {"D - 1", "2000-12-30"},
               {"D - Due", "-181"},
               {"TS + 1", "2001-07-01 12:00:00"},
               {"TS - 1", "2001-06-29 12:00:00"},
               {"TS - Due", "0"},                 // the time of day is ignored
               {"TS - D", "181"},
               {"TS - T", "5385000"},             // 12:00:00 less 10:30:15 in ms
               {"TS - TS", "0"},
               {"T + 1000", "10:30:16"},
               {"T - '10:00'", "1815000"}},
              StandardRecord());
}

// Positions are 1-based, and an empty result is NULL, as for SUBSTRING past the end or TRIM of
// nothing but trim characters. OCCURS counts non-overlapping matches, so 'ana' is found once in
// 'banana'. A FOR longer than the rest of the text stops at its end.
TEST_F(EvaluatorTest, StringFunctions) {
    ExpectAll({{"UPPER(Name)", "'SMITH'"},
               {"LOWER(Name)", "'smith'"},
               {"UPPER(Memo)", "'A MEMO LONGER THAN ITS DECLARED SIZE'"},
               {"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
               {"SUBSTRING('abcdef' FROM 10)", "NULL"},
               {"SUBSTRING(Name FROM 2)", "'mith'"},
               {"SUBSTRING(Name FROM 5 FOR 9)", "'h'"},
               {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
               {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
               {"TRIM(TRAILING 'x' FROM 'xxaxx')", "'xxa'"},
               {"TRIM(BOTH 'x' FROM 'xx')", "NULL"},
               {"REPLACE('a' WITH 'bb' IN 'banana')", "'bbbnbbnbb'"},
               {"REPLACE('i' WITH 'i' IN Name)", "'Smith'"},
               {"REPLACE('Smith' WITH 'Jones' IN Name)", "'Jones'"},
               {"POS('an' IN 'banana')", "2"},
               {"POS('x' IN Name)", "0"},
               {"OCCURS('ana' IN 'banana')", "1"},
               {"OCCURS('a' IN 'banana')", "3"}},
              StandardRecord());
}

// EXTRACT gives 0 for a part its type does not hold, and DAYOFWEEK counts Sunday as 1. ROUND goes
// half away from zero, so 12.50 rounds to 13.
TEST_F(EvaluatorTest, OtherFunctions) {
    ExpectAll({{"EXTRACT(YEAR FROM D)", "2000"},
               {"EXTRACT(MONTH FROM D)", "12"},
               {"EXTRACT(DAY FROM D)", "31"},
               {"EXTRACT(DAYOFWEEK FROM D)", "1"},  // 31 December 2000 was a Sunday
               {"EXTRACT(DAYOFWEEK FROM Due)", "7"},  // a Saturday
               {"EXTRACT(HOUR FROM D)", "0"},
               {"EXTRACT(HOUR FROM T)", "10"},
               {"EXTRACT(MINUTE FROM T)", "30"},
               {"EXTRACT(SECOND FROM T)", "15"},
               {"EXTRACT(YEAR FROM T)", "0"},
               {"EXTRACT(DAYOFWEEK FROM T)", "1"},
               {"EXTRACT(YEAR FROM TS)", "2001"},
               {"EXTRACT(HOUR FROM TS)", "12"},
               {"IF(B THEN 'yes' ELSE 'no')", "'yes'"},
               {"IF(A THEN 1 ELSE 2)", "2"},
               {"ABS(-2.7)", "2"},
               {"ABS(Small)", "3"},
               {"ABS(W)", "7"},
               {"ABS(-Amount)", "12"},
               {"ROUND(2.5)", "3"},
               {"ROUND(-2.5)", "-3"},
               {"ROUND(1.2345 TO 2)", "1.23"},
               {"ROUND(Amount)", "13"},
               {"SUM(Qty)", "5"},
               {"MAX(Price)", "2.5"},
               {"COUNT(Qty)", "5"}},
              StandardRecord());
}

// CAST to CHAR(n) cuts text to n characters without padding shorter results, and float to integer
// truncates, so 2.5 gives 2.
TEST_F(EvaluatorTest, Cast) {
    ExpectAll({{"CAST('12' AS INTEGER)", "12"},
               {"CAST('abc' AS INTEGER)", "0"},  // a text that does not convert gives the zero value
               {"CAST(Name AS CHAR(3))", "'Smi'"},
               {"CAST(Qty AS CHAR(10))", "'5'"},
               {"CAST(Price AS INTEGER)", "2"},
               {"CAST(Qty AS FLOAT)", "5"},
               {"CAST(Qty AS SMALLINT) + 1", "6"},
               {"CAST(Memo AS BLOB(1, 1))", "'a memo longer than its declared size'"}},
              StandardRecord());
}

// LIKE uses % and _ and is case-sensitive. IN items are converted to the column's type first, so
// 5.9 matches Qty 5 and -5 does not. A trailing * in an = constant makes a prefix match, and <> is
// its negation.
TEST_F(EvaluatorTest, Predicates) {
    ExpectAll({{"Name LIKE 'Sm%'", "TRUE"},
               {"Name LIKE 'sm%'", "FALSE"},
               {"Name LIKE '%mi%'", "TRUE"},
               {"Name LIKE 'S_ith'", "TRUE"},
               {"Name NOT LIKE 'Sm%'", "FALSE"},
               {"Name NOT LIKE '%z%'", "TRUE"},
               {"Qty IN (1, 5, 9)", "TRUE"},
               {"Qty IN (1, 2)", "FALSE"},
               {"Qty IN (-5, 5.9)", "TRUE"},
               {"Qty NOT IN (1, 2)", "TRUE"},
               {"Name IN ('Jones', 'Smith')", "TRUE"},
               {"Qty BETWEEN 1 AND 5", "TRUE"},
               {"Qty BETWEEN 6 AND 9", "FALSE"},
               {"Qty NOT BETWEEN 6 AND 9", "TRUE"},
               {"D BETWEEN '2000-01-01' AND '2000-12-31'", "TRUE"},
               {"Name = 'Sm*'", "TRUE"},
               {"Name = 'Sn*'", "FALSE"},
               {"Name <> 'Sm*'", "FALSE"},
               {"Memo = 'a memo*'", "TRUE"}},
              StandardRecord());
}

// With every field blank, = NULL and <> NULL act as IS NULL and IS NOT NULL, and equality with a
// value is false. Ordering and BETWEEN see NULL as zero, and IN matches a NULL item. Arithmetic,
// UPPER, SUBSTRING and CAST give NULL, while EXTRACT and ABS give the zero value.
TEST_F(EvaluatorTest, NullRules) {
    const TRecord blank(kColumnCount);
    ExpectAll({{"Name = NULL", "TRUE"},
               {"Name IS NULL", "TRUE"},
               {"Name <> NULL", "FALSE"},
               {"Name IS NOT NULL", "FALSE"},
               {"Qty = 0", "FALSE"},
               {"Qty <> 0", "TRUE"},
               {"Qty > 0", "FALSE"},  // ordering reads NULL as its zero value
               {"Qty < 1", "TRUE"},
               {"Qty >= 0", "TRUE"},
               {"Name < 'a'", "TRUE"},
               {"D < '0001-01-01'", "TRUE"},
               {"Amount < 1", "TRUE"},
               {"Qty BETWEEN -1 AND 1", "TRUE"},
               {"Qty + 1", "NULL"},
               {"Price * 2", "NULL"},
               {"D + 1", "NULL"},
               {"-Qty", "NULL"},
               {"NOT B", "TRUE"},
               {"B AND A", "FALSE"},
               {"Name LIKE '%'", "FALSE"},
               {"Name NOT LIKE 'x%y'", "TRUE"},
               {"Qty IN (1, 2)", "FALSE"},
               {"Qty IN (1, NULL)", "TRUE"},
               {"Qty NOT IN (1, NULL)", "FALSE"},
               {"Name = 'Sm*'", "FALSE"},
               {"Name <> 'Sm*'", "TRUE"},
               {"Name + 'x'", "'x'"},  // concatenation reads a NULL text as empty
               {"UPPER(Name)", "NULL"},
               {"SUBSTRING(Name FROM 1)", "NULL"},
               {"EXTRACT(YEAR FROM D)", "0"},
               {"EXTRACT(DAYOFWEEK FROM D)", "1"},
               {"CAST(Qty AS CHAR(5))", "NULL"},
               {"CAST(D AS CHAR(12))", "NULL"},
               {"ABS(Qty)", "0"},
               {"SUM(Qty)", "NULL"}},
              blank);
}

// The right operand is evaluated first, and the left only when the right does not settle the
// result. A is false, so the AND never reads Fail; B is true, so the OR never reads it either. The
// two counted reads are A and B.
TEST_F(EvaluatorTest, AndAndOrDecideOnTheRightOperandFirst) {
    const TRecord r = StandardRecord();
    EXPECT_EQ(Eval("Fail = 1 AND A", r), "FALSE");  // Fail is never read
    EXPECT_EQ(Eval("Fail = 1 OR B", r), "TRUE");
    EXPECT_EQ(reader_.Reads, 2);
    // Otherwise the left operand is read and its error propagates.
    EXPECT_EQ(testing_support::ErrorOf([&] { Eval("Fail = 1 AND B", r); }), "9217: Error reading from table 't'");
    EXPECT_EQ(testing_support::ErrorOf([&] { Eval("Fail = 1 OR A", r); }), "9217: Error reading from table 't'");
}

TEST_F(EvaluatorTest, CallbackErrorsPropagateAndReleaseEveryNode) {
    const TRecord r = StandardRecord();
    const std::int32_t idle = ExpTokenPool()->IdleCount();
    // A failing read is reached through each kind of node that holds others while it evaluates:
    // AND, an IN list, BETWEEN bounds, an IF branch and a CAST operand.
    for (const char* text : {"UPPER(Name) = 'X' AND Fail = 1", "Fail IN (1, 2)", "Fail BETWEEN 1 AND 2",
                             "IF(B THEN Fail ELSE 1) = 1", "CAST(Fail AS CHAR(3)) = '1'"}) {
        const std::string error = testing_support::ErrorOf([&] { Eval(text, r); });
        EXPECT_EQ(error.substr(0, 4), "9217") << text;
    }
    // The pool holds at least as many idle nodes again: nothing stayed out.
    EXPECT_GE(ExpTokenPool()->IdleCount(), idle);
}

// Prepares the filter once and evaluates it against six names, listing the matches in order. This
// shows that one prepared tree is reused across records.
class PartialCompareTest : public EvaluatorTest {
public:
    std::string Matching(const std::string& filter, bool caseInsensitive = false, bool noPartial = false) {
        TExpTokenPtr prepared = Prepared(filter, caseInsensitive, noPartial);
        std::string names;
        for (const char* name : {"Smith", "SMITH", "Sm*", "Sm", "Jones", "smart"}) {
            TRecord r = StandardRecord();
            r[kName] = Text(name);
            TExpTokenPtr result(EvaluateExpression(prepared.get(), &r, Reader(), 0, 0));
            if (result->WordValue()) names += std::string(names.empty() ? "" : " ") + name;
        }
        return names;
    }
};

// With no options, 'Sm*' is a case-sensitive prefix match, and noPartial makes the star a literal
// character. The case-insensitive option changes = but not LIKE. UPPER on the column makes the
// prefix test ignore case, and <> matches exactly the names = rejects.
TEST_F(PartialCompareTest, FilterOptionsDecideWhatAWildcardMeans) {
    EXPECT_EQ(Matching("Name = 'Sm*'"), "Smith Sm* Sm");
    EXPECT_EQ(Matching("Name = 'Sm*'", false, true), "Sm*");
    EXPECT_EQ(Matching("Name = 'Sm*'", true), "Smith SMITH Sm* Sm smart");
    EXPECT_EQ(Matching("Name = 'Sm*'", true, true), "Sm*");
    EXPECT_EQ(Matching("Name = 'smith'", true), "Smith SMITH");
    EXPECT_EQ(Matching("Name = 'smith'"), "");
    EXPECT_EQ(Matching("Name <> 'Sm*'"), "SMITH Jones smart");
    EXPECT_EQ(Matching("Name LIKE 'Sm%'"), "Smith Sm* Sm");
    EXPECT_EQ(Matching("Name LIKE 'Sm%'", true), "Smith Sm* Sm");  // LIKE stays case-sensitive
    EXPECT_EQ(Matching("Name NOT LIKE 'Sm%'"), "SMITH Jones smart");
    EXPECT_EQ(Matching("Name LIKE '%mi%'"), "Smith");
    EXPECT_EQ(Matching("Name LIKE 'Sm%h'"), "Smith");
    EXPECT_EQ(Matching("UPPER(Name) = 'SM*'"), "Smith SMITH Sm* Sm smart");
}

TEST_F(EvaluatorTest, PreparationRewritesAndConvertsOnce) {
    struct TShape {
        const char* Text;
        bool CaseInsensitive;
        const char* Dump;
        int Kind, Code, PartialLength, RightSize;
    };
    const std::vector<TShape> shapes = {
        {"Name = 'Sm*'", false, "(= Name 'Sm')", ExpKind::PartialCompare, ExpCode::Equal, 2, 3},
        {"Name = 'Sm'", true, "(= Name 'Sm')", ExpKind::PartialCompare, ExpCode::Equal, 0, 3},
        {"Name = 'Sm'", false, "(= Name 'Sm')", ExpKind::Binary, ExpCode::Equal, 0, 3},
        {"Name LIKE 'Sm%'", false, "(LIKE Name 'Sm')", ExpKind::PartialCompare, ExpCode::Equal, 2, 3},
        {"Name NOT LIKE 'Sm%'", false, "(LIKE Name 'Sm')", ExpKind::PartialCompare, ExpCode::NotEqual, 2, 3},
        {"Name LIKE 'S%m%'", false, "(LIKE Name 'S%m%')", ExpKind::Predicate, ExpCode::Like, 0, 5},
        {"Name LIKE '%'", false, "(LIKE Name '%')", ExpKind::Predicate, ExpCode::Like, 0, 2},
        {"Name LIKE 'S_%'", false, "(LIKE Name 'S_%')", ExpKind::Predicate, ExpCode::Like, 0, 4},
        {"Small = 100000", false, "(= Small const:100000)", ExpKind::Binary, ExpCode::Equal, 0, 2},
        {"Qty = 2.5", false, "(= Qty 2)", ExpKind::Binary, ExpCode::Equal, 0, 4},
        {"Qty > -2.5", false, "(> Qty -2)", ExpKind::Binary, ExpCode::Greater, 0, 4},
        {"Price = 2", false, "(= Price 2)", ExpKind::Binary, ExpCode::Equal, 0, 8},
    };
    // Each shape also checks that the prepared operands' Parent links point to the prepared root,
    // not into the source.
    for (const TShape& s : shapes) {
        TExpTokenPtr source = Checked(s.Text);
        const std::string before = DumpExpression(source.get());
        TExpTokenPtr prepared(PrepareExpression(source.get(), Reader(), 0, 0, s.CaseInsensitive, false));
        EXPECT_EQ(DumpExpression(source.get()), before) << s.Text;  // the source is not changed
        source.reset();  // nor needed by the prepared copy
        EXPECT_EQ(prepared->Kind, s.Kind) << s.Text;
        EXPECT_EQ(prepared->Code, s.Code) << s.Text;
        EXPECT_EQ(prepared->PartialLength, s.PartialLength) << s.Text;
        EXPECT_EQ(prepared->Right->DataSize, s.RightSize) << s.Text;
        EXPECT_EQ(prepared->Left->Parent, prepared.get()) << s.Text;
        EXPECT_EQ(prepared->Right->Parent, prepared.get()) << s.Text;
        EXPECT_EQ(prepared->Right->Kind, ExpKind::Constant) << s.Text;
        EXPECT_EQ(DumpExpression(prepared.get()), s.Dump) << s.Text;
    }
}

// BETWEEN bounds and IN items are converted with truncation toward zero: 1.5 to 1, -3.7 to -3,
// -2.9 to -2, and 70000 to its low 16 bits, 4464.
TEST_F(EvaluatorTest, PreparedListsAndBoundsHoldConvertedConstants) {
    TExpTokenPtr prepared = Prepared("Qty BETWEEN 1.5 AND -3.7");
    ASSERT_NE(prepared->Right, nullptr);
    EXPECT_EQ(prepared->Right->DataType, eftInteger);
    EXPECT_EQ(prepared->Right->IntegerValue(), 1);
    ASSERT_NE(prepared->Right->Right, nullptr);
    EXPECT_EQ(prepared->Right->Right->IntegerValue(), -3);
    prepared = Prepared("Small IN (1, 70000, -2.9)");
    std::vector<int> items;
    for (const TExpToken* item = prepared->Right; item; item = item->Right) {
        EXPECT_EQ(item->DataType, eftSmallInt);
        items.push_back(static_cast<std::int16_t>(item->WordValue()));
    }
    EXPECT_EQ(items, (std::vector<int>{1, 4464, -2}));
    // A timestamp compared with a date is made a date during preparation. It may differ from
    // CURRENT_DATE by one day if midnight passes between the two.
    prepared = Prepared("D = CURRENT_TIMESTAMP");
    EXPECT_EQ(prepared->Right->DataType, eftDate);
    TExpTokenPtr today = Checked("CURRENT_DATE");
    EXPECT_NEAR(prepared->Right->IntegerValue(), today->IntegerValue(), 1);
}

// The sub-select gets a filter comparing the outer value with its column, and the outcomes match a
// test of whether the filtered count is nonzero: Qty 5 finds one of rows 1, 5 and 7, and Qty 6
// finds none. Each evaluation sets a new filter, hence four.
TEST_F(EvaluatorTest, SubSelectTestsTheFilteredResult) {
    TRecord r = StandardRecord();
    EXPECT_EQ(Eval("Qty IN (SELECT x FROM y)", r), "TRUE");
    EXPECT_EQ(statement_.Query.FilterShape, "(= 5 SELECT) 5/4 own");
    EXPECT_EQ(Eval("Qty NOT IN (SELECT x FROM y)", r), "FALSE");
    r[kQty] = Stored<std::int32_t>(6);
    EXPECT_EQ(Eval("Qty IN (SELECT x FROM y)", r), "FALSE");
    EXPECT_EQ(Eval("Qty NOT IN (SELECT x FROM y)", r), "TRUE");
    EXPECT_EQ(statement_.Query.FilterCount, 4);
}

// With no reader callback the column is not read: the result is a constant node that keeps the
// bound field number and name.
TEST_F(EvaluatorTest, ColumnsWithoutACallbackEvaluateToTheirNode) {
    TExpTokenPtr tree = Checked("Name");
    TExpTokenPtr result(EvaluateExpression(tree.get(), nullptr, TColumnValue{}, 0, 0));
    EXPECT_EQ(result->Kind, ExpKind::Constant);
    EXPECT_EQ(result->FieldNumber, 1);
    EXPECT_EQ(result->ColumnName, "Name");
}

// Direct operator calls for what the checker never lets through.
TEST_F(EvaluatorTest, OperandsOfNoType) {
    TExpTokenPtr untyped(NewExpToken());  // an unbound parameter: no type, not NULL
    TExpTokenPtr flag(NewExpToken());
    flag->DataType = eftBoolean;
    flag->SetWordValue(1);
    TExpTokenPtr text(NewExpToken());
    text->SetStringValue("abc");
    TExpTokenPtr result(NewExpToken());
    // Against an untyped operand, text gives false for = and true for <>, a boolean gives false
    // for both, and a partial compare holds only for <>.
    struct TCase {
        TExpToken* Left;
        std::uint8_t Code;
        bool Expected;
    };
    for (const TCase& c : {TCase{text.get(), ExpCode::Equal, false}, TCase{text.get(), ExpCode::NotEqual, true},
                           TCase{flag.get(), ExpCode::Equal, false}, TCase{flag.get(), ExpCode::NotEqual, false}}) {
        EvaluateBinary(c.Code, *c.Left, *untyped, *result, 0, 0);
        EXPECT_EQ(result->WordValue(), c.Expected ? 1 : 0) << int(c.Code);
        EvaluatePartialCompare(c.Code, 1, false, *text, *untyped, *result, 0, 0);
        EXPECT_EQ(result->WordValue(), c.Code == ExpCode::NotEqual ? 1 : 0);
    }
}

// The lambda puts a value of one type into a token, converts it into an 8-byte buffer for the
// target type and reads it back as an integer, truncating floats. In these expectations a BCD
// value ends in its scale digit: 7 at scale 2 is 7002, and 2.5 at scale 0 rounds to 3 and becomes
// 30.
TEST_F(EvaluatorTest, ConvertTokenValue) {
    auto convert = [](TEngineFieldType from, auto value, TEngineFieldType to, std::uint8_t scale = 0) {
        TExpToken source;
        source.DataType = from;
        source.DataSize = sizeof value;
        std::memcpy(source.Value, &value, sizeof value);
        TExpToken target;
        target.DataType = to;
        target.Scale = scale;
        std::uint8_t out[8] = {};
        ConvertTokenValue(source, source.Value, target, out);
        std::int64_t result = 0;
        if (to == eftSmallInt) result = *reinterpret_cast<std::int16_t*>(out);
        if (to == eftWord) result = *reinterpret_cast<std::uint16_t*>(out);
        if (to == eftInteger || to == eftDate) result = *reinterpret_cast<std::int32_t*>(out);
        if (to == eftBCD) std::memcpy(&result, out, 8);
        if (to == eftFloat || to == eftTimeStamp) {
            double d;
            std::memcpy(&d, out, 8);
            result = static_cast<std::int64_t>(d);
        }
        return result;
    };
    // 100000 less 2 * 65536 is -31072, and -1 read as an unsigned word is 65535.
    EXPECT_EQ(convert(eftInteger, std::int32_t{100000}, eftSmallInt), -31072);
    EXPECT_EQ(convert(eftInteger, std::int32_t{-1}, eftWord), 65535);
    EXPECT_EQ(convert(eftSmallInt, std::int16_t{-2}, eftInteger), -2);
    EXPECT_EQ(convert(eftWord, std::uint16_t{65535}, eftInteger), 65535);
    EXPECT_EQ(convert(eftFloat, 2.7, eftInteger), 2);
    EXPECT_EQ(convert(eftFloat, -2.7, eftInteger), -2);
    // Out of range: truncated to 64 bits, stopping at the 64-bit limits (NaN
    // gives 0), then the low bits of the target.
    EXPECT_EQ(convert(eftFloat, 3e9, eftInteger), -1294967296);
    EXPECT_EQ(convert(eftFloat, 1e30, eftInteger), -1);
    // The 64-bit minimum has its low 32 bits clear, so -1e30 gives 0.
    EXPECT_EQ(convert(eftFloat, -1e30, eftInteger), 0);
    EXPECT_EQ(convert(eftFloat, std::nan(""), eftInteger), 0);
    EXPECT_EQ(convert(eftFloat, 70000.9, eftWord), 4464);
    // BCD to integer drops the fraction, so -12.50 gives -12.
    EXPECT_EQ(convert(eftBCD, std::int64_t{-12502}, eftInteger), -12);
    EXPECT_EQ(convert(eftInteger, std::int32_t{7}, eftBCD, 2), 7002);
    EXPECT_EQ(convert(eftFloat, 2.5, eftBCD, 0), 30);
    EXPECT_EQ(convert(eftFloat, -12.5, eftBCD, 2), -12502);
    EXPECT_EQ(convert(eftBCD, std::int64_t{12502}, eftFloat), 12);
    // A date becomes midnight of that day in milliseconds, and a timestamp turned back into a date
    // drops its 5 seconds.
    EXPECT_EQ(convert(eftDate, DayNumber(2001, 1, 1), eftTimeStamp),
              DayNumber(2001, 1, 1) * kMsPerDay);
    EXPECT_EQ(convert(eftTimeStamp, static_cast<double>(DayNumber(2001, 1, 1) * kMsPerDay + 5000),
                      eftDate),
              DayNumber(2001, 1, 1));
    // A pair not listed keeps the value.
    EXPECT_EQ(convert(eftTime, std::int32_t{5000}, eftInteger), 5000);
}

// Converts a constant to the target's type: a timestamp becomes a 4-byte date constant, NULL stays
// NULL with no type, and an unchecked string stays text.
TEST_F(EvaluatorTest, EvaluateConstantAsKeepsNullsAndStrings) {
    TExpTokenPtr target = Checked("D");
    TExpTokenPtr stamp = Checked("CURRENT_TIMESTAMP");
    TExpTokenPtr asDate(EvaluateConstantAs(target.get(), stamp.get(), TColumnValue{}, 0, 0));
    EXPECT_EQ(asDate->DataType, eftDate);
    EXPECT_EQ(asDate->DataSize, 4);
    EXPECT_EQ(asDate->Kind, ExpKind::Constant);
    TExpTokenPtr null = Checked("NULL");
    TExpTokenPtr same(EvaluateConstantAs(target.get(), null.get(), TColumnValue{}, 0, 0));
    EXPECT_TRUE(same->IsNull);
    EXPECT_EQ(same->DataType, eftNone);
    parser_.SetText("'x'");  // unchecked: a string stays a string
    parser_.NextToken();
    TExpTokenPtr text(parser_.ParseExpression(kFlags));
    TExpTokenPtr kept(EvaluateConstantAs(target.get(), text.get(), TColumnValue{}, 0, 0));
    EXPECT_EQ(Show(kept.get()), "'x'");
}

// Comparisons with NULL and IS [NOT] NULL are removed. AND and OR keep their other side, and a NOT
// or OR left with nothing is reported as removed. LIKE and IN lists containing NULL are left
// alone.
TEST_F(EvaluatorTest, PruneRemovesComparisonsWithNull) {
    auto pruned = [this](const std::string& text) {
        parser_.SetText(text);
        parser_.NextToken();
        TExpToken* tree = parser_.ParseExpression(kFlags);
        if (PruneExpression(tree)) return std::string("removed");
        const std::string dump = DumpExpression(tree);
        FreeExpression(tree);
        return dump;
    };
    EXPECT_EQ(pruned("Qty = NULL"), "removed");
    EXPECT_EQ(pruned("Qty IS NOT NULL"), "removed");
    EXPECT_EQ(pruned("Qty > 1"), "(> Qty 1)");
    EXPECT_EQ(pruned("Name IS NULL AND Qty > 1"), "(> Qty 1)");
    EXPECT_EQ(pruned("Qty > 1 OR Name = NULL"), "(> Qty 1)");
    EXPECT_EQ(pruned("Qty = NULL OR Name = NULL"), "removed");
    EXPECT_EQ(pruned("NOT (Qty = NULL)"), "removed");
    EXPECT_EQ(pruned("(Qty = NULL AND B) OR A"), "(OR B A)");
    EXPECT_EQ(pruned("IF(Qty = NULL THEN 1 ELSE 2) > 1"), "1");
    EXPECT_EQ(pruned("Name LIKE 'a%' AND Qty IN (1, NULL)"), "(AND (LIKE Name 'a%') (IN Qty 1 NULL))");
}

// HasAggregates finds aggregates nested inside arithmetic, functions and IF branches, and
// HasColumns is false only for the constant sum.
TEST_F(EvaluatorTest, TreeQueries) {
    struct TCase {
        const char* Text;
        bool TopLevelOr, HasColumns, HasAggregates;
    };
    for (const TCase& c : {TCase{"Qty = 1 OR Qty = 2", true, true, false},
                           TCase{"NOT (Qty = 1 OR Qty = 2)", false, true, false},
                           TCase{"NOT Qty = 1", true, true, false},
                           TCase{"Qty = 1 AND B", false, true, false},
                           TCase{"1 + 2", false, false, false},
                           TCase{"-Qty", false, true, false},
                           TCase{"UPPER(Name)", false, true, false},
                           TCase{"IF(A THEN 1 ELSE Qty)", false, true, false},
                           TCase{"Name LIKE 'x%y'", false, true, false},
                           TCase{"SUM(Qty) + 1", false, true, true},
                           TCase{"ABS(MAX(Qty))", false, true, true},
                           TCase{"IF(A THEN 0 ELSE COUNT(Qty))", false, true, true}}) {
        TExpTokenPtr tree = Checked(c.Text);
        EXPECT_EQ(IsTopLevelOr(tree.get()), c.TopLevelOr) << c.Text;
        EXPECT_EQ(ExpressionHasColumns(tree.get()), c.HasColumns) << c.Text;
        EXPECT_EQ(ExpressionHasAggregates(tree.get()), c.HasAggregates) << c.Text;
    }
    // A prepared partial compare still has its column.
    EXPECT_TRUE(ExpressionHasColumns(Prepared("Name = 'Sm*'").get()));

    // IsUnderNot walks the Parent links, which in a prepared tree point into
    // the prepared tree itself.
    TExpTokenPtr prepared = Prepared("NOT (Qty = 1 AND Name = 'x')");
    // The first comparison, under AND under NOT; its Parent chain leads up to the NOT.
    const TExpToken* comparison = prepared->Left->Left;
    EXPECT_TRUE(IsUnderNot(comparison));
    // A null node counts as not under NOT.
    EXPECT_FALSE(IsUnderNot(nullptr));
    prepared = Prepared("Qty = 1 AND Name = 'x'");
    EXPECT_FALSE(IsUnderNot(prepared->Left));
}

}  // namespace
}  // namespace vantrel
