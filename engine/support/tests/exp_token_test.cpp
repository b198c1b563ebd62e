#include "engine/support/expression/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/support/core/engine_library.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/expression/expression_tree.h"
#include "expression_dump.h"

namespace vantrel {
namespace {

class ExpTokenTest : public ::testing::Test {
protected:
    void SetUp() override { InitEngineLibrary(); }
    void TearDown() override { DoneEngineLibrary(); }

    TExpToken* Parse(const std::string& text) {
        parser_.ErrorCode = err::SqlError;
        parser_.Context = "test";
        parser_.SetText(text);
        parser_.NextToken();
        return parser_.ParseExpression(0xFF);
    }

    TExpressionParser parser_;
};

bool AllZero(const TExpToken* node) {
    for (std::int64_t i = 0; i < node->Capacity; ++i)
        if (node->Value[i] != 0) return false;
    return true;
}

TEST_F(ExpTokenTest, ValueBufferGrowsInStepsOf255AndNeverShrinks) {
    TExpToken* node = NewExpToken();
    EXPECT_EQ(node->Capacity, 255);
    EXPECT_TRUE(AllZero(node));

    node->SetDataSize(256);
    EXPECT_EQ(node->Capacity, 510);
    node->Value[509] = 7;
    node->SetDataSize(10);
    EXPECT_EQ(node->Capacity, 510);
    EXPECT_EQ(node->DataSize, 10);
    EXPECT_EQ(node->Value[509], 7) << "contents are kept";

    node->SetDataSize(0);
    EXPECT_EQ(node->Capacity, 0);
    EXPECT_EQ(node->Value, nullptr);
    node->SetDataSize(4);
    EXPECT_EQ(node->Capacity, 255);
    FreeExpToken(node);
}

TEST_F(ExpTokenTest, PoolHandsBackTheLastReturnedNodeClearedOverItsWholeBuffer) {
    TExpTokenStack* pool = ExpTokenPool();
    ASSERT_NE(pool, nullptr);
    TExpToken* node = NewExpToken();
    node->SetDataSize(300);
    std::memset(node->Value, 0xAB, 510);
    node->Kind = ExpKind::Column;
    node->ColumnName = "Title";
    node->TableQualifier = "b";
    node->IsNull = 1;
    node->Left = node;  // any link; Clear must drop it
    TExpToken* const address = node;

    const std::int32_t idle = pool->IdleCount();
    FreeExpToken(node);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(pool->IdleCount(), idle + 1);

    TExpToken* again = NewExpToken();
    EXPECT_EQ(again, address);
    EXPECT_EQ(again->Capacity, 510);
    EXPECT_TRUE(AllZero(again));
    EXPECT_EQ(again->Kind, 0);
    EXPECT_EQ(again->DataSize, 0);
    EXPECT_TRUE(again->ColumnName.empty());
    EXPECT_TRUE(again->TableQualifier.empty());
    EXPECT_EQ(again->IsNull, 0);
    EXPECT_EQ(again->Left, nullptr);
    FreeExpToken(again);

    TExpToken* none = nullptr;
    FreeExpToken(none);
    FreeExpression(none);
    EXPECT_EQ(pool->IdleCount(), idle + 1);
}

TEST_F(ExpTokenTest, FreeingATreeReturnsEveryNodeIncludingChains) {
    TExpTokenStack* pool = ExpTokenPool();
    const std::int32_t idle = pool->IdleCount();
    // IF: three operands; IN: a chain of four on Right; BETWEEN: bound chain.
    TExpToken* tree = Parse("IF(a IN (1, 2, 3, 4) THEN b ELSE c) + d BETWEEN 1 AND 2");
    FreeExpression(tree);
    EXPECT_EQ(tree, nullptr);
    // 1 BETWEEN + 2 bounds + 1 '+' + d + IF + b + c + IN + a + 4 items
    EXPECT_EQ(pool->IdleCount(), idle + 14);
}

TEST_F(ExpTokenTest, AssignCopiesEveryFieldAndTheWholeBuffer) {
    TExpToken* source = NewExpToken();
    source->SetDataSize(300);
    source->Value[400] = 9;  // beyond DataSize, still copied
    source->Text = "T.Name";
    source->Kind = ExpKind::Column;
    source->OptimizeLevel = 2;
    source->JoinMark = 3;
    source->PlannerMark = 1;
    source->ColumnName = "Name";
    source->FieldNumber = 4;
    int binding = 0;
    source->ColumnRef = &binding;
    source->SavedSize = 17;
    TExpToken* child = NewExpToken();
    source->Left = child;

    TExpToken* copy = NewExpToken();
    copy->Assign(*source);
    EXPECT_EQ(copy->Capacity, 510);
    EXPECT_EQ(copy->Value[400], 9);
    EXPECT_NE(copy->Value, source->Value);
    EXPECT_EQ(copy->Text, "T.Name");
    EXPECT_EQ(copy->OptimizeLevel, 2);
    EXPECT_EQ(copy->JoinMark, 3);
    EXPECT_EQ(copy->PlannerMark, 1);
    EXPECT_EQ(copy->FieldNumber, 4);
    EXPECT_EQ(copy->ColumnRef, &binding);
    EXPECT_EQ(copy->SavedSize, 17u);
    EXPECT_EQ(copy->Left, child) << "links are shallow";
    copy->Left = nullptr;
    FreeExpToken(copy);
    FreeExpression(source);
}

TEST_F(ExpTokenTest, SameAsComparesValuesByBytesAndNamesIgnoringCase) {
    TExpToken* a = Parse("'abc'");
    TExpToken* b = Parse("'ABC'");
    EXPECT_FALSE(a->SameAs(*b));
    TExpToken* c = Parse("'abc'");
    c->Value[10] = 5;  // beyond DataSize: not compared
    EXPECT_TRUE(a->SameAs(*c));

    TExpToken* x = Parse("T.Name");
    TExpToken* y = Parse("t.NAME");
    x->DataType = y->DataType = eftString;
    x->FieldNumber = 1;
    y->FieldNumber = 2;  // field numbers are not compared
    EXPECT_TRUE(x->SameAs(*y));

    TExpToken* n1 = Parse("NULL");
    TExpToken* n2 = Parse("NULL");
    n2->IsNull = 0;
    EXPECT_FALSE(n1->SameAs(*n2));
    for (TExpToken* t : {a, b, c, x, y, n1, n2}) FreeExpression(t);
}

TEST_F(ExpTokenTest, SameExpressionComparesShapesAndNodes) {
    struct Case {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"ROUND(x)", "ROUND(x TO 2)", false},
        {"ROUND(x TO 2)", "round(X to 2)", true},
        {"IF(a THEN b ELSE c)", "IF(a THEN b ELSE c)", true},
        {"a + b", "a - b", false},
        {"x IN (1, 2)", "x IN (1, 2, 3)", false},
        {"x IN (1, 2)", "x IN (1, 2)", true},
        {"a = 'x'", "a = 'X'", false},
    };
    for (const Case& c : cases) {
        TExpToken* a = Parse(c.A);
        TExpToken* b = Parse(c.B);
        EXPECT_EQ(SameExpression(a, b), c.Same) << c.A << " vs " << c.B;
        FreeExpression(a);
        FreeExpression(b);
    }
    // A Third operand on one side only.
    TExpToken* a = Parse("IF(a THEN b ELSE c)");
    TExpToken* b = Parse("IF(a THEN b ELSE c)");
    FreeExpression(b->Third);
    EXPECT_FALSE(SameExpression(a, b));
    EXPECT_TRUE(SameExpression(nullptr, nullptr));
    EXPECT_FALSE(SameExpression(a, nullptr));
    FreeExpression(a);
    FreeExpression(b);
}

TEST_F(ExpTokenTest, CopiedTreeSurvivesItsSourceAndSharesOnlyBindings) {
    TExpToken* source = Parse("SUBSTRING(Name FROM 2 FOR 3) = 'ab' AND x IN (1, 2)");
    int binding = 0;
    source->Left->Left->Left->ColumnRef = &binding;
    TExpToken* copy = CopyExpression(source);
    EXPECT_TRUE(SameExpression(source, copy));
    EXPECT_NE(copy->Left, source->Left);
    EXPECT_EQ(copy->Left->Left->Left->ColumnRef, &binding);
    FreeExpression(source);
    EXPECT_EQ(testing_support::DumpExpression(copy), "(AND (= (SUBSTRING Name 2 3) 'ab') (IN x 1 2))");
    FreeExpression(copy);
    EXPECT_EQ(CopyExpression(nullptr), nullptr);
}

TEST(AggregateFunctionCode, NamesIgnoringCase) {
    EXPECT_EQ(AggregateFunctionCode("count"), 24);
    EXPECT_EQ(AggregateFunctionCode("Sum"), 23);
    EXPECT_EQ(AggregateFunctionCode("AVG"), 27);
    EXPECT_EQ(AggregateFunctionCode("min"), 25);
    EXPECT_EQ(AggregateFunctionCode("MAX"), 26);
    EXPECT_EQ(AggregateFunctionCode("TOTAL"), 0);
}

TEST(ExpTokenPool, NodesOutsideTheLibraryAreFreedDirectly) {
    ASSERT_EQ(ExpTokenPool(), nullptr);
    TExpToken* node = NewExpToken();
    EXPECT_EQ(node->Capacity, 255);
    FreeExpToken(node);
    EXPECT_EQ(node, nullptr);
}

}  // namespace
}  // namespace vantrel
