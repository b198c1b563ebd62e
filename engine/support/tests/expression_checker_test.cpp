#include "engine/support/expression/expression_checker.h"

#include <gtest/gtest.h>

#include "engine/support/core/engine_library.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/expression/sub_select.h"
#include "expression_dump.h"

namespace vantrel {
namespace {

using testing_support::DumpExpression;
using testing_support::ErrorOf;
using testing_support::TFakeColumn;
using testing_support::TFakeTable;

class CheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitEngineLibrary();
        parser_.ErrorCode = err::SqlError;
        parser_.Context = "test";
    }
    void TearDown() override {
        FreeExpression(tree_);
        parser_.FreeText();
        DoneEngineLibrary();
    }

    // Parses and checks; the tree stays in tree_ (also after a failed check).
    TExpToken* Check(const std::string& text, bool convertBooleans = true) {
        FreeExpression(tree_);
        parser_.SetText(text);
        parser_.NextToken();
        tree_ = parser_.ParseExpression(31);
        EXPECT_TRUE(parser_.IsTokenKind(TokenKind::End)) << text;
        CheckExpression(err::SqlError, "", "test", tree_, nullptr, table_.Binder(), convertBooleans);
        return tree_;
    }
    std::string Error(const std::string& text) {
        return ErrorOf([&] { Check(text); });
    }

    TFakeTable table_{{
        {"Name", eftString, 0, 31},
        {"Title", eftString, 0, 41},
        {"Price", eftFloat, efsMoney, 8},
        {"Qty", eftInteger, 0, 4},
        {"Small", eftSmallInt, 0, 2},
        {"Copies", eftWord, 0, 2},
        {"Flag", eftBoolean, 0, 2},
        {"Issued", eftDate, 0, 4},
        {"At", eftTime, 0, 4},
        {"Stamp", eftTimeStamp, 0, 8},
        {"Memo", eftBlob, efsMemo, 8},
        {"Cover", eftBlob, efsGraphic, 8},
        {"Amount", eftBCD, 0, 8, 2},
        {"Raw", eftBytes, 0, 6},
        {"Issue Date", eftString, 0, 11},
        {"Long1", eftString, 0, 251},
        {"Long2", eftString, 0, 251},
    }};
    testing_support::TFakeStatement statement_;
    TExpressionParser parser_{&statement_};
    TExpToken* tree_ = nullptr;
    // Checks run under the table's language settings, here the standard set.
    TLanguageSettingsSwitch settings_{0, 0};
};

TEST_F(CheckerTest, QuotedStringsNameColumnsUnlessBothSidesWouldBeColumns) {
    struct Case {
        const char* Text;
        const char* Tree;
    } cases[] = {
        {"Name = 'Title'", "(= Name 'Title')"},
        {"'Title' = 'abc'", "(= Title 'abc')"},
        {"'Title' = 'Name'", "(= Title 'Name')"},
        {"\"Issue Date\" = 'x'", "(= Issue Date 'x')"},
        {"'Title' = Name", "(= 'Title' Name)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DumpExpression(Check(c.Text)), c.Tree) << c.Text;
        for (const TExpToken* operand : {tree_->Left, tree_->Right}) {
            if (operand->Kind == ExpKind::Constant) {
                EXPECT_EQ(operand->DataType, eftString) << c.Text;
                EXPECT_TRUE(operand->ColumnName.empty()) << c.Text;
                EXPECT_EQ(operand->DataSize, static_cast<std::int32_t>(operand->Text.size() + 1)) << c.Text;
            } else {
                EXPECT_NE(operand->FieldNumber, 0) << c.Text;
            }
        }
    }
    EXPECT_EQ(Check("'Title' = 'abc'")->Left->BoundFromText, 1);

    // Items, patterns and function constants are never tried as names.
    table_.Asked.clear();
    Check("Qty IN (1, 2) AND Name LIKE 'Title' AND POS('Name' IN Title) > 0");
    EXPECT_EQ(table_.Asked, (std::vector<std::string>{"Qty", "Name", "Title"}));
}

TEST_F(CheckerTest, BooleanOperandsOfConditionsBecomeComparisonsWithTrue) {
    struct Case {
        const char* Text;
        bool Convert;
        const char* Tree;
    } cases[] = {
        {"Flag", true, "(= Flag TRUE)"},
        {"NOT Flag", true, "(NOT (= Flag TRUE))"},
        {"Flag = FALSE", true, "(= Flag FALSE)"},
        {"Flag AND Qty > 1 OR 'Flag'", true, "(OR (AND (= Flag TRUE) (> Qty 1)) (= Flag TRUE))"},
        {"IF(Qty > 1 THEN Flag ELSE FALSE)", true, "(= (IF (> Qty 1) Flag FALSE) TRUE)"},
        {"CAST(Qty AS BOOLEAN)", true, "(= (CAST Qty AS 4/0) TRUE)"},
        {"Flag", false, "Flag"},
        {"NOT Flag", false, "(NOT Flag)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DumpExpression(Check(c.Text, c.Convert)), c.Tree) << c.Text;

    Check("NOT Flag");
    const TExpToken* comparison = tree_->Left;
    EXPECT_EQ(comparison->Kind, ExpKind::Binary);
    EXPECT_EQ(comparison->Code, ExpCode::Equal);
    EXPECT_EQ(comparison->Text, "=");
    EXPECT_EQ(comparison->DataType, eftBoolean);
    EXPECT_EQ(comparison->Parent, tree_);
    EXPECT_EQ(comparison->Left->Parent, comparison);
    EXPECT_EQ(comparison->Left->FieldNumber, 7);
    EXPECT_EQ(comparison->Right->Text, "True");
    EXPECT_EQ(comparison->Right->DataSize, 2);
}

TEST_F(CheckerTest, ResultTypesSizesAndScales) {
    struct Case {
        const char* Text;
        int Type;
        std::uint8_t SubType;
        std::int32_t Size;
        std::uint8_t Scale;
    } cases[] = {
        {"Price * 2", 7, 21, 8, 0},
        {"2 * Price", 7, 21, 8, 0},
        {"2 - Price", 7, 0, 8, 0},
        {"Price / 2", 7, 21, 8, 0},
        {"Copies - 5", 12, 0, 4, 0},
        {"Qty - 5", 6, 0, 4, 0},
        {"Small + Small", 6, 0, 2, 0},
        {"Qty / 2", 7, 0, 4, 0},
        {"Amount + 1", 8, 0, 8, 2},
        {"Issued - Issued", 6, 0, 4, 0},
        {"Stamp - Stamp", 7, 0, 8, 0},
        {"Stamp - At", 6, 0, 8, 0},
        {"1 + Issued", 2, 0, 4, 0},
        {"-Price", 7, 21, 8, 0},
        {"+Copies", 12, 0, 2, 0},
        {"Name || Title", 1, 0, 71, 0},
        // Kept whole beyond the longest stored string, never wrapped: the
        // result column's check refuses it.
        {"Long1 || Long2", 1, 0, 501, 0},
        {"IF(Flag THEN Long1 || Name ELSE Title)", 1, 0, 281, 0},
        {"Name + Memo", 3, 22, 38, 0},
        {"Memo + Name", 3, 22, 38, 0},
        {"Name = Title", 4, 0, 41, 0},
        {"Qty = NULL", 4, 0, 4, 0},
        {"Name LIKE 'A%'", 4, 0, 2, 0},
        {"Qty IN (1, 2, -3)", 4, 0, 2, 0},
        {"Qty BETWEEN 1 AND 5", 4, 0, 2, 0},
        {"SUM(Price)", 7, 21, 8, 0},
        {"AVG(Amount)", 8, 0, 8, 2},
        {"MIN(Issued)", 2, 0, 4, 0},
        {"COUNT(*)", 6, 0, 4, 0},
        {"COUNT(Name)", 6, 0, 4, 0},
        {"UPPER(Name)", 1, 0, 31, 0},
        {"LOWER(Memo)", 3, 22, 8, 0},
        {"SUBSTRING(Name FROM 3)", 1, 0, 29, 0},
        {"SUBSTRING(Name FROM 40)", 1, 0, 1, 0},  // FROM beyond the end: room for the terminator only
        {"SUBSTRING(Name FROM 2 FOR 5)", 1, 0, 6, 0},
        {"SUBSTRING(Memo FROM 1 FOR 5)", 3, 22, 6, 0},
        {"REPLACE('a' WITH 'bb' IN Name)", 1, 0, 31, 0},
        {"POS('a' IN Name)", 6, 0, 4, 0},
        {"OCCURS('a' IN Memo)", 6, 0, 4, 0},
        {"TRIM(BOTH ' ' FROM Name)", 1, 0, 31, 0},
        {"TRIM(LEADING #48 FROM Memo)", 3, 22, 8, 0},
        {"EXTRACT(YEAR FROM Issued)", 6, 0, 4, 0},
        {"EXTRACT(HOUR FROM Stamp)", 6, 0, 4, 0},
        {"ABS(Price)", 6, 0, 4, 0},
        {"ROUND(Amount TO 2)", 7, 0, 8, 0},
        {"ROUND(Price)", 7, 0, 8, 0},
        {"IF(Flag THEN Name ELSE Title)", 1, 0, 41, 0},
        {"IF(Flag THEN Amount ELSE Amount)", 8, 0, 8, 2},
        {"CAST(Qty AS CHAR(5))", 1, 0, 6, 0},
        {"CAST(Qty AS VARCHAR(250))", 1, 0, 251, 0},
        {"CAST(Name AS BYTES)", 9, 0, 31, 0},
        {"CAST(Qty AS BYTES(3))", 9, 0, 3, 0},
        {"CAST(Price AS DECIMAL(10, 4))", 8, 0, 8, 4},
        {"CAST(Price AS NUMERIC(10, 5))", 7, 0, 8, 5},
        {"CAST(Price AS FLOAT)", 7, 0, 8, 0},
        {"CAST(Memo AS BLOB(1, 1))", 3, 22, 8, 0},
        {"CAST(Cover AS BLOB(1, 7))", 3, 28, 8, 0},
        {"CAST(Name AS DATE)", 2, 0, 4, 0},
        {"CAST(Qty AS SMALLINT)", 5, 0, 2, 0},
        {"CAST(Flag AS WORD)", 12, 0, 2, 0},
        {"CAST(Issued AS TIMESTAMP)", 11, 0, 8, 0},
        {"CAST(Stamp AS TIME)", 10, 0, 4, 0},
        {"CAST(NULL AS CHAR(3))", 1, 0, 4, 0},
    };
    for (const Case& c : cases) {
        const TExpToken* node = Check(c.Text, false);
        EXPECT_EQ(node->DataType, c.Type) << c.Text;
        EXPECT_EQ(node->SubType, c.SubType) << c.Text;
        EXPECT_EQ(node->DataSize, c.Size) << c.Text;
        EXPECT_EQ(node->Scale, c.Scale) << c.Text;
    }
}

TEST_F(CheckerTest, DateTextsConvertOnceAtCheckTime) {
    EXPECT_EQ(DumpExpression(Check("Issued = '2001-06-30'")), "(= Issued date:730666)");
    EXPECT_EQ(tree_->Right->DataSize, 4);
    EXPECT_EQ(DumpExpression(Check("'2001-06-30' < Issued")), "(< date:730666 Issued)");
    EXPECT_EQ(DumpExpression(Check("Issued IN ('2001-01-01', '2001-06-30')")), "(IN Issued date:730486 date:730666)");
    EXPECT_EQ(DumpExpression(Check("Stamp BETWEEN '2001-01-01' AND '2001-01-02 10:00'")),
              "(BETWEEN Stamp timestamp:63113990400000 timestamp:63114112800000)");
    EXPECT_EQ(DumpExpression(Check("At > '10:30'")), "(> At time:37800000)");
}

TEST_F(CheckerTest, SubSelectsBindTheirOneColumn) {
    testing_support::TFakeSubSelect& query = statement_.Query;
    EXPECT_EQ(DumpExpression(Check("Qty IN (SELECT x FROM t)")), "(IN Qty (SELECT))");
    EXPECT_EQ(query.Resolved, 1);
    EXPECT_EQ(tree_->Right->Parent, tree_);
    EXPECT_EQ(tree_->DataType, eftBoolean);

    query.Type = eftString;
    EXPECT_EQ(Error("Qty NOT IN (select x FROM t)"), "11949: Type mismatch between NOT IN operator and expression 'select' in test");
    query.Columns = 2;
    EXPECT_EQ(Error("Qty IN (SELECT x, y FROM t)"), "11949: More than 1 column for sub-select  specified in test");
    query.Columns = 1;
    query.Resolves = false;
    EXPECT_EQ(Error("Qty IN (SELECT x FROM t)"),
              "11949: Invalid column name '' or table correlation name '' specified in test");
}

TEST_F(CheckerTest, MismatchesGiveTheirMessages) {
    struct Case {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"Nope = 1", "Invalid column name 'Nope' or table correlation name '' specified in test"},
        {"x.Nope = 1", "Invalid column name 'Nope' or table correlation name 'x' specified in test"},
        {"NOT Qty", "Type mismatch between 'NOT' operator and 'Qty' in test"},
        {"-Copies", "Type mismatch between '-' operator and 'Copies' in test"},
        {"-Count", "Left parentheses expectedafter aggregate function 'Count', instead found '' in test"},
        {"-Name", "Type mismatch between '-' operator and 'Name' in test"},
        {"Qty + Name", "Type mismatch between column 'Qty' and column 'Name' in test"},
        {"(Qty + 1) = Name", "Type mismatch between expression '+' and column 'Name' in test"},
        {"UPPER(Name) = 1", "Type mismatch between function 'UPPER' and constant '1' in test"},
        {"Name = Issued", "Type mismatch between column 'Name' and column 'Issued' in test"},
        {"Qty > NULL", "Type mismatch between column 'Qty' and constant 'NULL' in test"},
        {"NULL = Qty", "Type mismatch between constant 'NULL' and column 'Qty' in test"},
        {"Flag > TRUE", "Type mismatch between column 'Flag' and constant 'TRUE' in test"},
        {"Cover = Cover", "Type mismatch between column 'Cover' and column 'Cover' in test"},
        {"Raw = Raw", "Type mismatch between column 'Raw' and column 'Raw' in test"},
        {"Qty AND Flag", "Type mismatch between column 'Qty' and expression '=' in test"},
        {"Issued + Issued", "Type mismatch between column 'Issued' and column 'Issued' in test"},
        {"Issued = At", "Type mismatch between column 'Issued' and column 'At' in test"},
        {"Issued = 'junk'", "Date, time, or timestamp expression expected, instead found 'junk' in test"},
        {"Name = CURRENT_DATE", "Date, time, or timestamp expression expected, instead found 'Name' in test"},
        {"Issued IN ('junk')", "Date, time, or timestamp expression expected, instead found 'junk' in test"},
        {"SUM(Name)", "SUM aggregate function must contain a numeric, date, time, or timestamp expression in test"},
        {"max(Flag)", "max aggregate function must contain a numeric, date, time, or timestamp expression in test"},
        {"UPPER(Qty)", "Type mismatch between UPPER function and function argument in test"},
        {"lower(Cover)", "Type mismatch between lower function and function argument in test"},
        {"SUBSTRING(Qty FROM 1)", "Expression argument of SUBSTRING function must be a string or memo in test"},
        {"SUBSTRING(Name FROM Qty)", "FROM argument of SUBSTRING function must be an integer constant in test"},
        {"SUBSTRING(Name FROM 0)", "FROM argument of SUBSTRING function must be an integer constant greater than 0 in test"},
        {"SUBSTRING(Name FROM 1 FOR 'a')", "FOR argument of SUBSTRING function must be an integer constant in test"},
        {"SUBSTRING(Name FROM 1 FOR 0)", "FOR argument of SUBSTRING function must be an integer constant greater than 0 in test"},
        {"REPLACE('a' WITH 'b' IN Qty)", "IN argument of REPLACE function must be a string or memo in test"},
        {"REPLACE(Name WITH 'b' IN Name)", "Search argument of REPLACE function must be a string constant in test"},
        {"REPLACE('a' WITH 1 IN Name)", "WITH argument of REPLACE function must be a string constant in test"},
        {"POS('a' IN Qty)", "Type mismatch between POS function and IN argument in test"},
        {"OCCURS(Name IN Name)", "Search string argument of OCCURS function must be a string constant in test"},
        {"TRIM(BOTH ' ' FROM Qty)", "FROM argument of TRIM function must be a string or memo in test"},
        {"TRIM(BOTH 'ab' FROM Name)", "Trim character argument of TRIM function must be a single character constant in test"},
        {"CAST(Price AS BOOLEAN)", "Type mismatch between column 'Price' and AS argument in test"},
        {"CAST(Memo AS CHAR(5))", "Type mismatch between column 'Memo' and AS argument in test"},
        {"CAST(Flag AS INTEGER)", "Type mismatch between column 'Flag' and AS argument in test"},
        {"CAST(Qty + 1 AS DATE)", "Type mismatch between expression '+' and AS argument in test"},
        {"EXTRACT(YEAR FROM Qty)", "FROM argument of EXTRACT function must be a date, time, or timestamp in test"},
        {"IF(Qty THEN 1 ELSE 2)", "First expression argument of IF function must be a boolean type in test"},
        {"IF(Flag THEN 1 ELSE 'a')", "Type mismatch between second and third IF expression arguments in test"},
        {"IF(Flag THEN Price ELSE 1.5)", "Type mismatch between second and third IF expression arguments in test"},
        {"ABS(Name)", "Expression argument of ABS function must be an integer or floating-point type in test"},
        {"ROUND(Qty)", "Expression argument of ROUND function must be a floating-point type in test"},
        {"ROUND(Price TO Qty)", "Decimal places argument of ROUND function must be an integer constant in test"},
        {"ROUND(Price TO 33)", "Decimal places argument of ROUND function must be an integer constant between 0 and 32 in test"},
        {"Qty LIKE 'a'", "Type mismatch between LIKE operator and expression 'Qty' in test"},
        {"Name NOT LIKE Title", "Constant expression expected after NOT LIKE operator, instead found 'Title' in test"},
        {"Name LIKE 1", "Type mismatch between LIKE operator and expression '1' in test"},
        {"Qty IN (1, 'a')", "Type mismatch between IN operator and expression 'a' in test"},
        {"Qty NOT IN (1, Qty)", "Constant expression expected after NOT IN operator, instead found 'Qty' in test"},
        {"Qty BETWEEN 'a' AND 5", "Type mismatch between BETWEEN operator and expression 'a' in test"},
        {"Qty NOT BETWEEN 1 AND Qty", "Constant expression expected after NOT BETWEEN operator, instead found 'Qty' in test"},
        {"CAST(Qty AS CHAR(0))", "Length argument must be an integer greater than 0 and less than or equal to 250 in test"},
        {"CAST(Qty AS VARCHAR(251))", "Length argument must be an integer greater than 0 and less than or equal to 250 in test"},
        {"CAST(Qty AS CHAR('a'))", "Length argument must be an integer in test"},
        {"CAST(Qty AS BYTES(300))", "Length argument must be an integer greater than 0 and less than or equal to 250 in test"},
        {"CAST(Price AS DECIMAL(10, 5))", "Scale argument must be an integer less than or equal to 4 for the BCD data type test"},
        {"CAST(Price AS FLOAT(10, 'a'))", "Scale argument must be an integer in test"},
        {"CAST(Memo AS BLOB('a', 1))", "First BLOB type argument must be an integer with the value of 1 in test"},
        {"CAST(Memo AS BLOB(1, 'a'))", "BLOB type argument must be an integer in test"},
        {"CAST(Memo AS BLOB(1, 8))", "BLOB type argument must be an integer greater than 0 and less than or equal to 5 in test"},
        {"CAST(Memo AS BLOB(1, 0))", "BLOB type argument must be an integer greater than 0 and less than or equal to 5 in test"},
    };
    for (const Case& c : cases) EXPECT_EQ(Error(c.Text), std::string("11949: ") + c.Message) << c.Text;
}

TEST_F(CheckerTest, ErrorsCarryTheCallersCodeAndTable) {
    parser_.SetText("Nope");
    parser_.NextToken();
    tree_ = parser_.ParseExpression(4);
    EXPECT_EQ(ErrorOf([&] {
                  CheckExpression(err::FilterError, "books", "filter expression", tree_, nullptr, table_.Binder(), true);
              }),
              "10051: Invalid column name 'Nope' or table correlation name '' specified in filter expression");
    EXPECT_EQ(GetErrorContextText(ContextTableName), "books");
}

}  // namespace
}  // namespace vantrel
