// Deep and long expressions: nesting beyond the parser's limit is a parse
// error, never a stack overflow, and a long IN list goes through every pass
// (parse, check, prepare, evaluate, copy, compare, free) without recursing
// once per item. Each case runs on a thread with a small stack, as a caller
// may use.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include "engine/support/core/engine_library.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_checker.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/expression/expression_preparer.h"
#include "engine/support/expression/expression_tree.h"
#include "expression_dump.h"
#include "testing/run_on_stack.h"

namespace vantrel {
namespace {

using testing_support::ErrorOf;
using testing_support::TFakeTable;

// A quarter of the usual main-thread stack: holds an expression at the
// nesting limit even in a sanitizer build.
constexpr std::size_t kNestingStack = 2 << 20;
// Far less than a recursion once per list item needs.
constexpr std::size_t kListStack = 256 << 10;
// Long enough that one frame per item would overflow kListStack many times.
constexpr std::int32_t kListItems = 20000;

using ::testing_support::RunOnStack;

std::string Repeat(const std::string& piece, std::int32_t times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (std::int32_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The value of the one column Qty (32-bit integer) for evaluation.
void ReadQty(void* context, const void*, TExpToken* node) {
    const std::int32_t qty = *static_cast<const std::int32_t*>(context);
    std::memcpy(node->Value, &qty, sizeof qty);
}

// Parses each sub-select (SELECT and one condition) through the same parser,
// as the SQL statements do.
class TRecursiveStatement : public TSubSelectOwner {
public:
    TSubSelect* CreateSubSelect(TExpressionParser& parser) override {
        parser.NextToken();
        TExpToken* condition = parser.ParseExpression(ParseFlag::Predicates | ParseFlag::SubSelects);
        FreeExpression(condition);
        return &Query;
    }
    testing_support::TFakeSubSelect Query;
};

class ExpressionDepth : public ::testing::Test {
protected:
    void SetUp() override {
        InitEngineLibrary();
        parser_.ErrorCode = err::FilterError;
        parser_.Context = "filter expression";
    }
    void TearDown() override {
        parser_.FreeText();
        DoneEngineLibrary();
    }

    TExpToken* Parse(const std::string& text) {
        parser_.SetText(text);
        parser_.NextToken();
        TExpToken* tree = parser_.ParseExpression(ParseFlag::Predicates);
        EXPECT_TRUE(parser_.IsTokenKind(TokenKind::End)) << parser_.TokenText();
        return tree;
    }

    // Parses, checks, prepares and evaluates a filter, copies and compares
    // the prepared tree, and frees everything; the filter's outcome.
    bool Filter(const std::string& text, std::int32_t qty) {
        TExpTokenPtr tree(Parse(text));
        CheckExpression(parser_.ErrorCode, "", parser_.Context, tree.get(), nullptr, table_.Binder(), true);
        EXPECT_EQ(tree->DataType, eftBoolean);
        TExpTokenPtr prepared(PrepareExpression(tree.get(), TColumnValue{}, 0, 0, false, false));
        TExpTokenPtr copy(CopyExpression(prepared.get()));
        EXPECT_TRUE(SameExpression(copy.get(), prepared.get()));
        TExpTokenPtr result(EvaluateExpression(prepared.get(), nullptr, TColumnValue{&ReadQty, &qty}, 0, 0));
        EXPECT_EQ(result->DataType, eftBoolean);
        return !result->IsNull && result->WordValue() != 0;
    }

    std::string Error(const std::string& text) {
        return ErrorOf([&] {
            TExpToken* tree = Parse(text);
            FreeExpression(tree);
        });
    }

    TFakeTable table_{{{"Qty", eftInteger, 0, 4}}};
    TExpressionParser parser_;
};

TEST_F(ExpressionDepth, NestingBeyondTheLimitIsAParseError) {
    constexpr std::int32_t kLimit = kMaxExpressionNesting;
    struct TCase {
        const char* Name;
        std::string (*Text)(std::int32_t levels);
        std::int32_t Deepest;  // levels that still parse
    };
    const TCase cases[] = {
        {"parentheses", [](std::int32_t n) { return Repeat("(", n) + "Qty = 1" + Repeat(")", n); }, kLimit},
        {"NOT", [](std::int32_t n) { return Repeat("NOT (", n) + "Qty = 1" + Repeat(")", n); }, kLimit - 2},
        {"unary minus", [](std::int32_t n) { return Repeat("-(", n) + "Qty" + Repeat(")", n) + " = 1"; }, kLimit - 2},
        {"ABS", [](std::int32_t n) { return Repeat("ABS(", n) + "Qty" + Repeat(")", n) + " = 1"; }, kLimit - 2},
        {"IF",
         [](std::int32_t n) { return Repeat("IF(TRUE THEN ", n) + "Qty" + Repeat(" ELSE 0)", n) + " = 1"; },
         kLimit - 2},
        // Operator chains are as deep as they are long.
        {"OR chain", [](std::int32_t n) { return "Qty = 1" + Repeat(" OR Qty = 1", n); }, kLimit - 2},
        {"sum chain", [](std::int32_t n) { return "Qty" + Repeat(" + 0", n) + " = 1"; }, kLimit - 2},
    };
    const std::string refused =
        "10051: Expressions nested more than 256 levels deep are not allowed in filter expression";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RunOnStack(kNestingStack, [&] {
            // An even count of NOTs and minus signs leaves the outcome as it is.
            EXPECT_TRUE(Filter(c.Text(c.Deepest), 1));
            EXPECT_FALSE(Filter(c.Text(c.Deepest), 2));
            EXPECT_EQ(Error(c.Text(c.Deepest + 1)), refused);
            EXPECT_EQ(Error(c.Text(10000)), refused);
        });
    }
}

TEST_F(ExpressionDepth, SqlTextsShareTheLimitWithTheirOwnCode) {
    TRecursiveStatement statement;
    TExpressionParser sql(&statement);
    sql.ErrorCode = err::SqlError;
    sql.Context = "WHERE or JOIN clause";
    auto error = [&sql](const std::string& text) {
        return ErrorOf([&] {
            sql.SetText(text);
            sql.NextToken();
            TExpToken* tree = sql.ParseExpression(ParseFlag::Predicates | ParseFlag::SubSelects);
            EXPECT_TRUE(sql.IsTokenKind(TokenKind::End)) << sql.TokenText();
            FreeExpression(tree);
        });
    };
    auto subSelects = [](std::int32_t n) { return Repeat("1 IN (SELECT ", n) + "1 = 1" + Repeat(")", n); };
    const std::string refused =
        "11949: Expressions nested more than 256 levels deep are not allowed in WHERE or JOIN clause";
    RunOnStack(kNestingStack, [&] {
        EXPECT_EQ(error(Repeat("UPPER(", 6000) + "'a'" + Repeat(")", 6000)), refused);
        EXPECT_EQ(error(subSelects(kMaxExpressionNesting)), "no error");
        EXPECT_EQ(error(subSelects(kMaxExpressionNesting + 1)), refused);
        EXPECT_EQ(error(subSelects(6000)), refused);
    });
    // The parser is usable again after a refusal.
    EXPECT_EQ(error("(1) = (1)"), "no error");
}

TEST_F(ExpressionDepth, LongInListGoesThroughEveryPassWithoutRecursion) {
    std::string items = "0";
    for (std::int32_t i = 1; i < kListItems; ++i) items += ", " + std::to_string(i);
    TExpTokenStack* pool = ExpTokenPool();
    RunOnStack(kListStack, [&] {
        EXPECT_TRUE(Filter("Qty IN (" + items + ")", kListItems - 1));
        EXPECT_TRUE(Filter("Qty NOT IN (" + items + ")", kListItems));

        TExpTokenPtr tree(Parse("Qty IN (" + items + ")"));
        TExpTokenPtr copy(CopyExpression(tree.get()));
        EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
        TExpToken* last = copy->Right;
        while (last->Right) last = last->Right;
        last->SetIntegerValue(-1);
        EXPECT_FALSE(SameExpression(tree.get(), copy.get())) << "the comparison reaches the last item";

        // The IN node, its value and every item go back to the pool.
        const std::int32_t idle = pool->IdleCount();
        TExpToken* released = tree.release();
        FreeExpression(released);
        EXPECT_EQ(released, nullptr);
        EXPECT_EQ(pool->IdleCount(), idle + 2 + kListItems);
    });
}

}  // namespace
}  // namespace vantrel
