/*
 * Checks the SQL expression parser end to end: how it splits text into tokens, which trees it
 * builds, how it types nodes and which errors it reports. Each test drives one TExpressionParser
 * bound to a fake statement. It sets text, reads the first token with NextToken and then calls
 * ParseExpression or ParseDataType, so the current token is always the parser's lookahead. Trees
 * are compared through DumpExpression's bracketed prefix form, and failures through the text of
 * the thrown error. The fixture starts and stops the engine library around each test and frees
 * every tree it parses.
 */
#include "engine/support/expression/expression_parser.h"

#include <gtest/gtest.h>

#include "engine/support/core/engine_library.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/sub_select.h"
#include "expression_dump.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"

namespace vantrel {
namespace {

using testing_support::DumpExpression;
using testing_support::ErrorOf;

// Flag set under which every construct used in these tests is accepted; cases that pass a smaller
// set check that the parser refuses the construct that set leaves out.
constexpr std::uint8_t kAll = 31;

// Fixture that owns one parser per test and wraps the three ways the tests consume a parse: the
// raw tree, its dump and its error text.
class ParserTest : public ::testing::Test {
protected:
    // The library must be up before any parse. ErrorCode and Context feed every error message,
    // which is why each expected message ends in "in test".
    void SetUp() override {
        InitEngineLibrary();
        parser_.ErrorCode = err::SqlError;
        parser_.Context = "test";
    }
    // Releases the parser's text before the library is shut down, the reverse of SetUp.
    void TearDown() override {
        parser_.FreeText();
        DoneEngineLibrary();
    }

    // ParseExpression starts from the current token, so NextToken must read the first one after
    // SetText. The caller owns the returned tree and must pass it to FreeExpression.
    TExpToken* Parse(const std::string& text, std::uint8_t flags = kAll) {
        parser_.SetText(text);
        parser_.NextToken();
        return parser_.ParseExpression(flags);
    }
    // Appends " | " and the first unconsumed token when the parse stopped early. For example,
    // "Title = 'abc' xyz" dumps as "(= Title 'abc') | xyz", which shows where the expression ends.
    std::string Tree(const std::string& text, std::uint8_t flags = kAll) {
        TExpToken* tree = Parse(text, flags);
        std::string dump = DumpExpression(tree);
        // A trailing "| ..." in the expected string means parsing stopped there, not that parsing
        // failed.
        if (!parser_.IsTokenKind(TokenKind::End)) dump += " | " + parser_.TokenText();
        FreeExpression(tree);
        return dump;
    }
    // ErrorOf runs the parse and hands back the thrown error's text. If the parse succeeds anyway,
    // the tree is still freed inside the lambda.
    std::string Error(const std::string& text, std::uint8_t flags = kAll) {
        return ErrorOf([&] { FreeExpressionFor(Parse(text, flags)); });
    }
    // One call that both parses and frees, so the lambda and EXPECT_THROW leak nothing when no
    // exception is thrown.
    static void FreeExpressionFor(TExpToken* tree) { FreeExpression(tree); }

    // Sub-select nodes point at this statement's Query (see
    // NodesCarryKindsCodesTextsAndParserTypes).
    testing_support::TFakeStatement statement_;
    // Declared after statement_, so the statement is built before the parser that keeps its
    // address and is destroyed after it.
    TExpressionParser parser_{&statement_};
};

// Multi-character operators such as ">=" and "||" come out as single-character tokens whose kind
// is the character itself. "12-3" splits into integer, '-', integer. Doubled quotes inside a
// quoted string collapse to one.
TEST_F(ParserTest, TokensOfEveryKind) {
    // "12E" still lexes as a Real, and only its conversion later fails (see
    // MalformedNumbersFailWithTheConversionError). A byte above 127 stays part of an identifier.
    parser_.SetText("Title>=12.5 [Issue No] 'It''s' \"a\"\"b\" #65 1e-5 12E .5 12-3 ? x\xBD_1 ||");
    struct Expected {
        int Kind;
        const char* Text;
    } expected[] = {
        {TokenKind::Identifier, "Title"}, {'>', ">"},
        {'=', "="},                       {TokenKind::Real, "12.5"},
        {TokenKind::BracketedName, "Issue No"}, {TokenKind::QuotedString, "It's"},
        {TokenKind::QuotedString, "a\"b"}, {TokenKind::CharCode, "#65"},
        {TokenKind::Real, "1e-5"},        {TokenKind::Real, "12E"},
        {TokenKind::Real, ".5"},          {TokenKind::Integer, "12"},
        {'-', "-"},                       {TokenKind::Integer, "3"},
        {'?', "?"},                       {TokenKind::Identifier, "x\xBD_1"},
        {'|', "|"},                       {'|', "|"},
        {TokenKind::End, ""},
    };
    // NextToken returns the kind, and TokenText then gives the text with quotes and brackets
    // removed.
    for (const Expected& e : expected) {
        EXPECT_EQ(parser_.NextToken(), e.Kind) << e.Text;
        EXPECT_EQ(parser_.TokenText(), e.Text);
    }
    // Calling NextToken again at the end keeps returning End, so a parser may safely look ahead
    // past the last token.
    EXPECT_EQ(parser_.NextToken(), TokenKind::End) << "the end of the text stays the end";
}

// Keyword matching ignores case but applies only to plain identifiers. MarkPosition and MarkedText
// capture the source text of a parsed span.
TEST_F(ParserTest, KeywordsOffsetsAndMarkedText) {
    parser_.SetText("  select [from] 'AS' Sum(x),\r\n  y + 1 FROM t");
    parser_.NextToken();
    EXPECT_TRUE(parser_.IsKeyword("SELECT"));
    // Offsets count from zero in the raw text, so the two leading spaces put SELECT at 2.
    EXPECT_EQ(parser_.TokenOffset(), 2);
    parser_.NextToken();
    EXPECT_FALSE(parser_.IsKeyword("FROM")) << "a bracketed name is no keyword";
    parser_.NextToken();
    EXPECT_FALSE(parser_.IsKeyword("AS")) << "a quoted string is no keyword";
    parser_.NextToken();
    // The mark is taken at the start of the current token, Sum. After four more tokens the current
    // token is ',', and the marked text runs up to but not including it.
    parser_.MarkPosition();
    for (int i = 0; i < 4; ++i) parser_.NextToken();  // ( x ) ,
    EXPECT_EQ(parser_.MarkedText(), "Sum(x)");
    parser_.NextToken();
    // The mark lands on y, so the preceding CR LF is not part of the marked text.
    parser_.MarkPosition();
    TExpToken* sum = parser_.ParseExpression(kAll);
    FreeExpression(sum);
    // ParseExpression stops at FROM and leaves it as the current token, and "from" matches it
    // regardless of case.
    EXPECT_TRUE(parser_.IsKeyword("from"));
    // The span ends at the last consumed token, so the space before FROM is not included.
    EXPECT_EQ(parser_.MarkedText(), "y + 1");

    parser_.SetText("a\r\n+\nb c");
    parser_.NextToken();
    parser_.MarkPosition();
    sum = parser_.ParseExpression(kAll);
    FreeExpression(sum);
    // "a\r\n+\nb" marks as "a+b": line breaks vanish, and parsing stops at c, which is not part of
    // the sum.
    EXPECT_EQ(parser_.MarkedText(), "a+b") << "line breaks are dropped";
}

// The table pins down operator precedence, associativity and how each special form is rearranged.
// Comparisons do not chain: "a = b = d" stops at the second '='. AND binds tighter than OR, and OR
// groups to the left. The second NOT in "NOT NOT a" is taken as an operand. "''" parses as NULL.
// REPLACE, POS, OCCURS and TRIM reorder their arguments so the target string comes first, and IS
// NULL becomes a comparison against a NULL constant.
TEST_F(ParserTest, ExpressionsParseToTreesWithTheirPrecedence) {
    struct Case {
        const char* Text;
        const char* Tree;
    } cases[] = {
        {"Title = 'abc' xyz", "(= Title 'abc') | xyz"},
        {"a < > b", "(< > a b)"},
        {"a <> b", "(< > a b)"},
        {"a<>b", "(< > a b)"},
        {"a <= b", "(< = a b)"},
        {"a >= b", "(> = a b)"},
        {"a < b", "(< a b)"},
        {"a > b", "(> a b)"},
        {"a = b = d", "(= a b) | ="},
        {"NOT a = 1 AND b = 2", "(AND (NOT (= a 1)) (= b 2))"},
        {"a = 1 OR b = 2 AND d = 3", "(OR (= a 1) (AND (= b 2) (= d 3)))"},
        {"a OR b OR c", "(OR (OR a b) c)"},
        {"NOT NOT a", "(NOT NOT) | a"},
        {"a + b * c - d / 2", "(- (+ a (* b c)) (/ d 2))"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"-a * +2", "(* (- a) (+ 2))"},
        {"12-3", "(- 12 3)"},
        {"'x' || Name", "(|| 'x' Name)"},
        {"x IS NULL", "(IS NULL x NULL)"},
        {"x is not null", "(is not null x NULL)"},
        {"x NOT BETWEEN 1 AND 5", "(NOT BETWEEN x 1 5)"},
        {"x BETWEEN -1 AND 5 + 1", "(BETWEEN x (- 1) (+ 5 1))"},
        {"Name NOT LIKE 'A%'", "(NOT LIKE Name 'A%')"},
        {"Name LIKE 'A' || '%'", "(LIKE Name (|| 'A' '%'))"},
        {"x IN (1, 2.5, 'a', -3)", "(IN x 1 2.5 'a' (- 3))"},
        {"x NOT IN (1)", "(NOT IN x 1)"},
        {"x IN (SELECT a FROM t WHERE b IN (1, 2)) AND y = 1", "(AND (IN x (SELECT)) (= y 1))"},
        {"x NOT IN (SELECT a FROM t)", "(NOT IN x (SELECT))"},
        {"''", "NULL"},
        {"#65", "'A'"},
        {"'It''s'", "'It's'"},
        {"[Issue Date] > 5", "(> Issue Date 5)"},
        {"[a]]", "a | ]"},
        {"t.5", "t | .5"},
        {"T.Name", "T.Name"},
        {"[b].[Issue No]", "b.Issue No"},
        {"b.*", "b.*"},
        {"*", "*"},
        {"?", "?"},
        {"TRUE AND FALSE", "(AND TRUE FALSE)"},
        {"1e-5 + .5", "(+ 1e-05 0.5)"},
        {"/* note */ Qty > 5", "(> Qty 5)"},
        {"COUNT(*)", "(COUNT *)"},
        {"sum(Price * 2)", "(sum (* Price 2))"},
        {"UPPER(Name)", "(UPPER Name)"},
        {"lower(Name || 'x')", "(lower (|| Name 'x'))"},
        {"SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTRING Name 2 3)"},
        {"SUBSTRING(Name FROM 2)", "(SUBSTRING Name 2)"},
        {"REPLACE('a' WITH 'b' IN Name)", "(REPLACE Name 'a' 'b')"},
        {"POS('a' IN Name)", "(POS Name 'a')"},
        {"OCCURS('a' IN Name)", "(OCCURS Name 'a')"},
        {"TRIM(LEADING ' ' FROM Name)", "(TRIM LEADING Name ' ')"},
        {"TRIM(trailing '0' FROM Name)", "(TRIM TRAILING Name '0')"},
        {"TRIM(BOTH '*' FROM Name)", "(TRIM BOTH Name '*')"},
        {"EXTRACT(YEAR FROM d)", "(EXTRACT YEAR d)"},
        {"EXTRACT(dayofweek FROM d)", "(EXTRACT DAYOFWEEK d)"},
        {"EXTRACT(SECOND FROM t)", "(EXTRACT SECOND t)"},
        {"CAST(x AS CHAR(5))", "(CAST x 5 AS 1/0)"},
        {"CAST(x AS DECIMAL(10, 2))", "(CAST x 10 2 AS 8/0)"},
        {"CAST(x AS DECIMAL(10))", "(CAST x 10 AS 8/0)"},
        {"CAST(x AS DECIMAL)", "(CAST x AS 8/0)"},
        {"CAST(x AS MONEY)", "(CAST x AS 7/21)"},
        {"CAST(x AS AUTOINC)", "(CAST x AS 6/29)"},
        {"CAST(x AS BLOB(1, 2))", "(CAST x 1 2 AS 3/0)"},
        {"CAST(x AS BYTES)", "(CAST x AS 9/0)"},
        {"CAST(a = 1 AS BOOLEAN)", "(CAST (= a 1) AS 4/0)"},
        {"IF(a > 1 THEN 'x' ELSE 'y')", "(IF (> a 1) 'x' 'y')"},
        {"ABS(-x)", "(ABS (- x))"},
        {"ROUND(x TO 2)", "(ROUND x 2)"},
        {"ROUND(x)", "(ROUND x)"},
    };
    // Each text must dump exactly to its tree, including any unconsumed tail after " | ".
    for (const Case& c : cases) EXPECT_EQ(Tree(c.Text), c.Tree) << c.Text;
}

// The not-equal node keeps the joined text "< >". NOT BETWEEN keeps "NOT" in its Text, while NOT
// LIKE and NOT IN carry the negation only in Code.
TEST_F(ParserTest, NodesCarryKindsCodesTextsAndParserTypes) {
    TExpToken* tree = Parse("a <> 1 AND b NOT BETWEEN 1 AND 2 AND c NOT LIKE 'x' AND d NOT IN (1)");
    // The ANDs group to the left, so the first comparison sits three levels down the left spine.
    const TExpToken* notEqual = tree->Left->Left->Left;
    EXPECT_EQ(notEqual->Kind, ExpKind::Binary);
    EXPECT_EQ(notEqual->Code, ExpCode::NotEqual);
    EXPECT_EQ(notEqual->Text, "< >");
    EXPECT_EQ(notEqual->DataType, eftBoolean);
    const TExpToken* notBetween = tree->Left->Left->Right;
    EXPECT_EQ(notBetween->Kind, ExpKind::Predicate);
    EXPECT_EQ(notBetween->Code, ExpCode::NotBetween);
    EXPECT_EQ(notBetween->Text, "NOT BETWEEN");
    EXPECT_EQ(tree->Left->Right->Code, ExpCode::NotLike);
    EXPECT_EQ(tree->Left->Right->Text, "LIKE");
    EXPECT_EQ(tree->Right->Code, ExpCode::NotIn);
    EXPECT_EQ(tree->Right->Text, "IN");
    FreeExpression(tree);

    // A quoted file path before '.' is accepted as a table qualifier.
    tree = Parse("'/data/Books.dat'.Title");
    EXPECT_EQ(tree->Kind, ExpKind::Column);
    EXPECT_EQ(tree->Text, "/data/Books.dat.Title");
    EXPECT_EQ(tree->ColumnName, "Title");
    EXPECT_EQ(tree->TableQualifier, "Books") << "directory and extension removed";
    FreeExpression(tree);

    tree = Parse("x IS NULL");
    // IS NULL is an Equal node whose right side is an untyped constant with IsNull set.
    EXPECT_EQ(tree->Code, ExpCode::Equal);
    EXPECT_EQ(tree->Right->Kind, ExpKind::Constant);
    EXPECT_EQ(tree->Right->IsNull, 1);
    EXPECT_EQ(tree->Right->Text, "NULL");
    EXPECT_EQ(tree->Right->DataType, eftNone);
    FreeExpression(tree);

    // A string constant's DataSize counts one byte past its length: "#0" gives 2 and "'ab'" gives
    // 3 in the table below.
    tree = Parse("#0");
    EXPECT_EQ(tree->DataType, eftString);
    EXPECT_EQ(tree->DataSize, 2);
    EXPECT_EQ(tree->Value[0], 0);
    EXPECT_EQ(tree->Text, "0");
    FreeExpression(tree);

    tree = Parse("x IN (SELECT a FROM t)");
    EXPECT_EQ(tree->Code, ExpCode::InSelect);
    EXPECT_EQ(tree->Right->Kind, ExpKind::SubSelect);
    // The sub-select is not copied into the tree; its node points at the bound statement's Query.
    EXPECT_EQ(tree->Right->SubQuery, &statement_.Query);
    FreeExpression(tree);

    // Literals carry a size (4 for "12", 8 for "1.5"), while computed nodes such as "-1.5", which
    // is a unary minus over 1.5, report 0. "2 * 1.5" is typed integer, and IF is left untyped.
    struct Typed {
        const char* Text;
        TEngineFieldType Type;
        std::int32_t Size;
    } typed[] = {
        {"12", eftInteger, 4},   {"1.5", eftFloat, 8},      {"TRUE", eftBoolean, 2},
        {"'ab'", eftString, 3},  {"-1.5", eftFloat, 0},     {"2 * 1.5", eftInteger, 0},
        {"UPPER(x)", eftString, 0}, {"POS('a' IN x)", eftInteger, 0},
        {"ROUND(x)", eftFloat, 0},  {"ABS(x)", eftInteger, 0},
        {"EXTRACT(DAY FROM x)", eftInteger, 0}, {"CURRENT_DATE", eftDate, 4},
        {"CURRENT_TIME", eftTime, 4},           {"current_timestamp", eftTimeStamp, 8},
        {"NOT a", eftBoolean, 0},               {"IF(a THEN 1 ELSE 2)", eftNone, 0},
    };
    for (const Typed& t : typed) {
        tree = Parse(t.Text);
        EXPECT_EQ(tree->DataType, t.Type) << t.Text;
        EXPECT_EQ(tree->DataSize, t.Size) << t.Text;
        FreeExpression(tree);
    }
}

// Messages are compared verbatim, so any change to their wording or spacing breaks these cases.
// Entries with flags other than kAll show which construct each smaller flag set refuses.
TEST_F(ParserTest, WrongExpressionsGiveTheirMessages) {
    struct Case {
        std::uint8_t Flags;
        const char* Text;
        const char* Message;
    } cases[] = {
        {kAll, "a =", "Unknown or unexpected symbol '' found in test"},
        {kAll, "", "Unknown or unexpected symbol '' found in test"},
        {0, "Name LIKE 'a'", "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in test"},
        {0, "a IS NULL", "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in test"},
        {0, "a NOT IN (1)", "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in test"},
        {kAll, "a NOT = 1", "Unknown or unexpected symbol '=' in test"},
        {kAll, "a IS 5", "Unknown or unexpected symbol '5' found in test"},
        {kAll, "a IS NOT 5", "Unknown or unexpected symbol '5' found in test"},
        {kAll, "x BETWEEN 1 OR 2", "Expected AND operator in BETWEEN operator, instead found 'OR' in test"},
        {kAll, "x IN 1", "Expected left parentheses after IN operator, instead found '1' in test"},
        {kAll, "x NOT IN 1", "Expected left parentheses for IN operator, instead found '1' in test"},
        {kAll, "x IN (1, 2", "Expected right parentheses after IN operator, instead found '' in test"},
        {kAll, "x IN ()", "Unknown or unexpected symbol ')' found in test"},
        {12, "x IN (SELECT a FROM t)", "Sub-select queries are not allowed in test"},
        {kAll, "a | b", "Second concatenation symbol '|' expected after first concatentation symbol, instead found 'b' in test"},
        {kAll, "--a", "Unknown or unexpected symbol '-' found in test"},
        {4, "COUNT(x) > 1", "Aggregate functions are not allowed in test"},
        {kAll, "SUM x", "Left parentheses expectedafter aggregate function 'SUM', instead found 'x' in test"},
        {kAll, "Sum(x", "Right parentheses expected after aggregate Sum function argument, instead found '' in test"},
        {kAll, "FOO(x)", "Unknown or unexpected function 'FOO' found in test"},
        {kAll, "#256", "Character constants (#) must be within the range of 0 to 255 in test"},
        {kAll, "#99999999999999", "Character constants (#) must be within the range of 0 to 255 in test"},
        {kAll, "#", "Character constants (#) must be within the range of 0 to 255 in test"},
        {kAll, "(a", "Right parentheses expected, instead found '' in test"},
        {0, "*", "* (all columns) symbol is not allowed in test"},
        {0, "t.*", "* (all columns) symbol is not allowed in test"},
        {0, "?", "Parameters are not allowed in test"},
        {kAll, "t.(", "Symbol or string expression expected after table correlation name separator '.', instead found '(' in test"},
        {kAll, "'abcd", "Missing single quote after 'ab' in test"},
        {kAll, "'a", "Missing single quote after '' in test"},
        {kAll, "'", "Missing single quote after '' in test"},
        {kAll, "\"ab", "Missing double quote after '' in test"},
        {kAll, "[Issue", "Missing right bracket after 'Iss' in test"},
        {kAll, "/* a * b */ x", "Missing ending comment slash and asterisk in test"},
        {kAll, "/* open", "Missing ending comment slash and asterisk in test"},
        {kAll, "/* a */ /* b */ x", "Unknown or unexpected symbol '/' found in test"},
        {kAll, "UPPER x", "Left parentheses expectedafter UPPER keyword, instead found 'x' in test"},
        {kAll, "lower x", "Left parentheses expectedafter LOWER keyword, instead found 'x' in test"},
        {kAll, "ABS x", "Left parentheses expectedafter ABS keyword, instead found 'x' in test"},
        {kAll, "ROUND x", "Left parentheses expectedafter ROUND keyword, instead found 'x' in test"},
        {kAll, "IF x", "Left parentheses expectedafter IF keyword, instead found 'x' in test"},
        {kAll, "SUBSTRING x", "Left parentheses expected after SUBSTRING keyword, instead found 'x' in test"},
        {kAll, "cast x", "Left parentheses expected after CAST keyword, instead found 'x' in test"},
        {kAll, "LOWER(x", "Right parentheses expected after LOWER function argument, instead found '' in test"},
        {kAll, "UPPER(x y", "Right parentheses expected after UPPER function argument, instead found 'y' in test"},
        {kAll, "SUBSTRING(x 2)", "FROM keyword expected after first SUBSTRING function argument, instead found '2' in test"},
        {kAll, "SUBSTRING(x FROM 2 3)", "Right parentheses expected after SUBSTRING function arguments, instead found '3' in test"},
        {kAll, "REPLACE('a' 'b')", "WITH keyword expected after first REPLACE function argument, instead found 'b' in test"},
        {kAll, "REPLACE('a' WITH 'b' x)", "IN keyword expected after second REPLACE function argument, instead found 'x' in test"},
        {kAll, "REPLACE('a' WITH 'b' IN x", "Right parentheses expected after REPLACE function arguments, instead found '' in test"},
        {kAll, "POS('a' x)", "IN keyword expected after first POS function argument, instead found 'x' in test"},
        {kAll, "OCCURS('a' x)", "IN keyword expected after first OCCURS function argument, instead found 'x' in test"},
        {kAll, "OCCURS('a' IN x", "Right parentheses expected after OCCURS function arguments, instead found '' in test"},
        {kAll, "CAST(x INTEGER)", "AS keyword expected after first CAST function argument, instead found 'INTEGER' in test"},
        {kAll, "CAST(x AS INTEGER", "Right parentheses expected after CAST function arguments, instead found '' in test"},
        {kAll, "CAST(x AS TEXT)", "SQL data type keyword expected, instead found 'TEXT' in test"},
        {kAll, "TRIM(' ' FROM x)", "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found ' ' in test"},
        {kAll, "TRIM(BOTH ' ' x)", "FROM keyword expected after second TRIM function argument, instead found 'x' in test"},
        {kAll, "TRIM(BOTH ' ' FROM x", "Right parentheses expected after TRIM function arguments, instead found '' in test"},
        {kAll, "EXTRACT(WEEK FROM d)",
         "YEAR, MONTH, DAY, DAYOFWEEK, HOUR, MINUTE, or SECOND keyword expected after EXTRACT keyword, instead found 'WEEK' in test"},
        {kAll, "EXTRACT(YEAR d)", "FROM keyword expected after second EXTRACT function argument, instead found 'd' in test"},
        {kAll, "EXTRACT(YEAR FROM d", "Right parentheses expected after EXTRACT function arguments, instead found '' in test"},
        {kAll, "ABS(x", "Right parentheses expected after ABS function argument, instead found '' in test"},
        {kAll, "ROUND(x 2)", "Right parentheses expected after ROUND function arguments, instead found '2' in test"},
        {kAll, "IF(a b)", "THEN keyword expected after first IF function argument, instead found 'b' in test"},
        {kAll, "IF(a THEN b c)", "ELSE keyword expected after second IF function argument, instead found 'c' in test"},
        {kAll, "IF(a THEN b ELSE c", "Right parentheses expected after IF function arguments, instead found '' in test"},
        {kAll, "CAST(x AS CHAR)", "Left parentheses expected after CHARACTER or CHAR data type, instead found ')' in test"},
        {kAll, "CAST(x AS CHARACTER(5 x", "Right parentheses expected after CHARACTER or CHAR data type arguments, instead found 'x' in test"},
        {kAll, "CAST(x AS VARCHAR 5)", "Left parentheses expected after VARCHAR data type, instead found '5' in test"},
        {kAll, "CAST(x AS VARCHAR(5 x", "Right parentheses expected after VARCHAR data type arguments, instead found 'x' in test"},
        {kAll, "CAST(x AS DECIMAL(10 2))", "Comma expected after first DECIMAL argument, instead found '2' in test"},
        {kAll, "CAST(x AS FLOAT(10 2))", "Comma expected after first FLOAT argument, instead found '2' in test"},
        {kAll, "CAST(x AS NUMERIC(10, 2 x", "Right parentheses expected after NUMERIC data type arguments, instead found 'x' in test"},
        {kAll, "CAST(x AS BYTES(5 x", "Right parentheses expected after CHARACTER data type arguments, instead found 'x' in test"},
        {kAll, "CAST(x AS BLOB 1)", "Left parentheses expected after BLOB data type, instead found '1' in test"},
        {kAll, "CAST(x AS BLOB(1 2))", "Comma expected after first BLOB argument, instead found '2' in test"},
        {kAll, "CAST(x AS BLOB(1, 2 x", "Right parentheses expected after BLOB data type arguments, instead found 'x' in test"},
        // An operand with its own second operand cannot be chained to the next one.
        {kAll, "x IN ((1 + 2), 3)", "Constant expression expected after IN operator, instead found '+' in test"},
        {kAll, "x NOT BETWEEN (1 + 1) AND 5", "Constant expression expected after NOT BETWEEN operator, instead found '+' in test"},
        {kAll, "SUBSTRING(x FROM (1 + 1) FOR 2)", "FROM argument of SUBSTRING function must be an integer constant in test"},
        {kAll, "REPLACE('a' || 'b' WITH 'c' IN x)", "Search argument of REPLACE function must be a string constant in test"},
    };
    // Every message is prefixed with the numeric error code and ": ". The context "test" from
    // SetUp supplies the ending.
    for (const Case& c : cases) EXPECT_EQ(Error(c.Text, c.Flags), std::string("11949: ") + c.Message) << c.Text;
}

// The prefix follows ErrorCode and the ending follows Context. TableName is also recorded as error
// context, which GetErrorContextText reads back.
TEST_F(ParserTest, ErrorsCarryTheCallersCodeAndTable) {
    parser_.ErrorCode = err::FilterError;
    parser_.TableName = "books";
    parser_.Context = "filter expression";
    EXPECT_EQ(Error("Title = ", 4), "10051: Unknown or unexpected symbol '' found in filter expression");
    EXPECT_EQ(GetErrorContextText(ContextTableName), "books");
}

// The lexer accepts these as numbers, but converting them throws rtl::EConvertError instead of the
// parser's own error. Integers are 4 bytes, so 99999999999 exceeds 2147483647.
TEST_F(ParserTest, MalformedNumbersFailWithTheConversionError) {
    for (const char* text : {"12E", "99999999999", "1e-"}) {
        EXPECT_THROW(FreeExpressionFor(Parse(text)), rtl::EConvertError) << text;
    }
}

// The lexer reads the decimal separator from the global format settings each time, so swapping it
// changes tokenizing mid-test.
TEST_F(ParserTest, RealsFollowTheCurrentDecimalSeparator) {
    rtl::TFormatSettings& settings = rtl::FormatSettings();
    const char saved = settings.DecimalSeparator;
    settings.DecimalSeparator = ',';
    // With ',' as the separator, "1,2" lexes as one real, so the IN list holds a single value.
    EXPECT_EQ(Tree("x IN (1,2)"), "(IN x 1.2)") << "1,2 is one real";
    // The point is now an ordinary symbol, so parsing stops after 12.
    EXPECT_EQ(Tree("12.5"), "12 | .") << "a point is a symbol now";
    EXPECT_EQ(Tree(",5 + 1"), "(+ 0.5 1)");
    // The checks above are EXPECTs, which do not abort the test, so this restore always runs and
    // later tests see the old separator.
    settings.DecimalSeparator = saved;
    EXPECT_EQ(Tree("x IN (1,2)"), "(IN x 1 2)");
}

// CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP become constants with the clock read during
// parsing. The date is a day count, the time is milliseconds into the day, and the timestamp
// combines them as days times 86400000 plus the time.
TEST_F(ParserTest, CurrentDateAndTimeAreReadWhenParsed) {
    TExpToken* tree = Parse("CURRENT_DATE + CURRENT_TIME + CURRENT_TIMESTAMP");
    const std::int32_t date = tree->Left->Left->IntegerValue();
    const std::int32_t time = tree->Left->Right->IntegerValue();
    const double stamp = tree->Right->FloatValue();
    EXPECT_GT(date, 737425) << "after 1 January 2020";
    EXPECT_GE(time, 0);
    // 86400000 = 24 * 60 * 60 * 1000 milliseconds, one full day.
    EXPECT_LT(time, 86400000);
    // Read within moments of each other (a midnight in between moves the day on).
    EXPECT_GE(stamp, date * 86400000.0 + time);
    // The upper bound allows the day to roll over once between the reads.
    EXPECT_LT(stamp, (date + 2) * 86400000.0);
    FreeExpression(tree);
}

// When its last argument is true, ParseDataType does nothing on a token that names no type. When
// it is false, the type keyword and its size arguments are consumed up to End.
TEST_F(ParserTest, DataTypesWithoutAKeywordAreOptional) {
    TExpToken* node = NewExpToken();
    parser_.SetText("NOT_A_TYPE");
    parser_.NextToken();
    // The optional form leaves DataType at 0 and the current token unchanged, so the caller can
    // still parse that token as something else.
    parser_.ParseDataType(node, kAll, true);
    EXPECT_EQ(node->DataType, 0);
    EXPECT_TRUE(parser_.IsKeyword("NOT_A_TYPE")) << "nothing consumed";

    struct Case {
        const char* Text;
        int Type;
        std::uint8_t SubType;
    } cases[] = {{"SMALLINT", 5, 0}, {"WORD", 12, 0},       {"INTEGER", 6, 0}, {"AUTOINC", 6, 29},
                 {"numeric", 7, 0},  {"MONEY", 7, 21},      {"CHAR(3)", 1, 0}, {"VARCHAR(3)", 1, 0},
                 {"DATE", 2, 0},     {"TIME", 10, 0},       {"TIMESTAMP", 11, 0}, {"BOOLEAN", 4, 0},
                 {"BYTES(4)", 9, 0}, {"BLOB(1, 1)", 3, 0}};
    for (const Case& c : cases) {
        parser_.SetText(c.Text);
        parser_.NextToken();
        // Each case reuses the same node, overwriting DataType and SubType.
        parser_.ParseDataType(node, kAll, false);
        EXPECT_EQ(node->DataType, c.Type) << c.Text;
        EXPECT_EQ(node->SubType, c.SubType) << c.Text;
        EXPECT_TRUE(parser_.IsTokenKind(TokenKind::End)) << c.Text;
        // Frees whatever the data type parse attached at Right, such as size arguments, before the
        // next case fills the node again.
        FreeExpression(node->Right);
    }
    FreeExpToken(node);
}

// IsUpperOfColumn holds only for an UPPER call over a column. It is false for UPPER over a
// constant and for a node that merely contains such a call.
TEST_F(ParserTest, UpperOfAColumn) {
    TExpToken* tree = Parse("UPPER(Name) = 'X' AND UPPER('x') = 'X'");
    EXPECT_TRUE(IsUpperOfColumn(tree->Left->Left));
    EXPECT_FALSE(IsUpperOfColumn(tree->Right->Left));
    EXPECT_FALSE(IsUpperOfColumn(tree));
    FreeExpression(tree);
}

}  // namespace
}  // namespace vantrel
