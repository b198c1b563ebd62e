/*
 * Prints expression trees in a compact prefix form, turns a raised engine error into "code:
 * detail" text, and supplies a fake column binder, sub-select and statement for tests to hand to
 * the checker and parser. DumpExpression recurses into Left, Third and any Right that is an
 * operand. List items and extra function arguments are printed through Chain, which follows Right
 * links from one sibling to the next. OwnsRight is the one rule both use to tell an operand Right
 * from a sibling link. TFakeTable logs every name it is asked to bind, and TFakeStatement counts
 * the sub-selects it creates.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/support/core/engine_error.h"
#include "engine/support/text/string_utils.h"
#include "expression_dump.h"

namespace vantrel::testing_support {
namespace {

// Nodes whose Right is an operand of their own, so a chain cannot go on after them.
bool OwnsRight(const TExpToken* node) {
    // Binary operators, prepared partial compares and predicates keep their second operand in
    // Right, as do the functions listed below; for any other node a Right is treated as the link
    // to the next sibling.
    if (node->Kind == ExpKind::Binary || node->Kind == ExpKind::PartialCompare || node->Kind == ExpKind::Predicate)
        return true;
    if (node->Kind != ExpKind::Function) return false;
    switch (node->Code) {
        case ExpCode::Substring:
        case ExpCode::Replace:
        case ExpCode::Pos:
        case ExpCode::Occurs:
        case ExpCode::TrimLeading:
        case ExpCode::TrimTrailing:
        case ExpCode::TrimBoth:
        case ExpCode::Cast:
        case ExpCode::If:
        case ExpCode::Round:
            return true;
        default:
            return false;
    }
}

// Gives the printed names of negated predicates, the sub-select forms of IN and the keyword forms
// of TRIM and EXTRACT; every other node prints its token text.
std::string Label(const TExpToken* node) {
    switch (node->Code) {
        case ExpCode::NotLike: return "NOT LIKE";
        case ExpCode::NotIn: return "NOT IN";
        case ExpCode::InSelect: return "IN";
        case ExpCode::NotInSelect: return "NOT IN";
        case ExpCode::TrimLeading: return "TRIM LEADING";
        case ExpCode::TrimTrailing: return "TRIM TRAILING";
        case ExpCode::TrimBoth: return "TRIM BOTH";
        case ExpCode::ExtractYear: return "EXTRACT YEAR";
        case ExpCode::ExtractMonth: return "EXTRACT MONTH";
        case ExpCode::ExtractDay: return "EXTRACT DAY";
        case ExpCode::ExtractDayOfWeek: return "EXTRACT DAYOFWEEK";
        case ExpCode::ExtractHour: return "EXTRACT HOUR";
        case ExpCode::ExtractMinute: return "EXTRACT MINUTE";
        case ExpCode::ExtractSecond: return "EXTRACT SECOND";
        default: return node->Text;
    }
}

// The parameter mark is tested before NULL, so a parameter prints ? even when its null flag is
// set. Dates and times print their stored integer after a type tag, and timestamps print their
// float without decimals.
std::string Constant(const TExpToken* node) {
    if (node->IsParameter) return "?";
    if (node->IsNull) return "NULL";
    char buffer[64];
    switch (node->DataType) {
        case eftString:
            return std::string("'").append(node->StringValue()).append("'");
        case eftBoolean:
            return node->WordValue() ? "TRUE" : "FALSE";
        case eftInteger:
            return std::to_string(node->IntegerValue());
        case eftFloat:
            std::snprintf(buffer, sizeof buffer, "%g", node->FloatValue());
            return buffer;
        case eftDate:
            return std::string("date:").append(std::to_string(node->IntegerValue()));
        case eftTime:
            return std::string("time:").append(std::to_string(node->IntegerValue()));
        case eftTimeStamp:
            std::snprintf(buffer, sizeof buffer, "timestamp:%.0f", node->FloatValue());
            return buffer;
        // Other types, such as the small-integer constant in Small = 100000, print their token
        // text after const:.
        default:
            return std::string("const:").append(node->Text);
    }
}

// Prints the head and each sibling reached through Right, each after one space. The walk stops
// after an item that owns its Right, because that Right is printed inside the item. Example: IN
// items 1 and NULL give " 1 NULL".
std::string Chain(const TExpToken* head) {
    std::string out;
    for (const TExpToken* item = head; item; item = OwnsRight(item) ? nullptr : item->Right)
        out.append(" ").append(DumpExpression(item));
    return out;
}

}  // namespace

// Constants, columns and sub-selects print bare. Any other node prints as (label left right
// third), with a chained Right expanded into its whole sibling list. A CAST also prints its target
// type and subtype numbers, e.g. Qty IN (1, NULL) gives "(IN Qty 1 NULL)".
std::string DumpExpression(const TExpToken* node) {
    if (!node) return "nil";
    switch (node->Kind) {
        case ExpKind::Constant:
            return Constant(node);
        case ExpKind::Column:
            return node->Text;
        case ExpKind::SubSelect:
            return "(SELECT)";
        default:
            break;
    }
    std::string out = std::string("(").append(Label(node));
    if (node->Left) out.append(" ").append(DumpExpression(node->Left));
    // Elsewhere Right is the link to the next item of a chain, shown by its head.
    const bool chained = node->Kind == ExpKind::Predicate || node->Kind == ExpKind::Function;
    // A Right that is only a sibling link is skipped here because the parent's chain prints it.
    // For a predicate or function the operand Right starts a list, such as IN items or BETWEEN
    // bounds, so all of it is printed. For a binary node or partial compare it is a single
    // operand.
    if (node->Right && OwnsRight(node)) {
        if (chained) {
            out.append(Chain(node->Right));
        } else {
            out.append(" ").append(DumpExpression(node->Right));
        }
    }
    if (node->Third) out.append(" ").append(DumpExpression(node->Third));
    if (node->Code == ExpCode::Cast && node->Kind == ExpKind::Function) {
        out.append(" AS ").append(std::to_string(node->DataType)).append("/").append(std::to_string(node->SubType));
    }
    return out.append(")");
}

// Only the engine's own error type is caught; any other exception passes on to the test. Only the
// first error in the engine error is used.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EVantrelEngineError& e) {
        // The detail follows the code's own text ("SQL error - ...").
        const std::string& message = e.GetError(0).Message;
        // The text up to the first " - " is the code's own wording and is dropped; a message
        // without that separator is kept whole. Example: code 11949 with "SQL error - Expressions
        // nested ..." gives "11949: Expressions nested ...".
        const auto dash = message.find(" - ");
        return std::to_string(e.GetError(0).ErrorCode) + ": " +
               (dash == std::string::npos ? message : message.substr(dash + 3));
    }
    return "no error";
}

// The name is logged before the search, so Asked also lists names that fail to bind. The first
// column that matches ignoring case wins, and its 1-based index becomes FieldNumber. With no match
// it returns false and leaves the node as it was.
bool TFakeTable::Bind(void* context, TExpToken* node) {
    auto* table = static_cast<TFakeTable*>(context);
    table->Asked.push_back(node->ColumnName);
    for (std::size_t i = 0; i < table->Columns.size(); ++i) {
        const TFakeColumn& column = table->Columns[i];
        if (!SameTextIgnoreCase(column.Name, node->ColumnName)) continue;
        node->DataType = column.Type;
        node->SubType = column.SubType;
        node->SetDataSize(column.Size);
        node->Scale = column.Scale;
        node->FieldNumber = static_cast<std::uint16_t>(i + 1);
        node->TableQualifier.clear();
        return true;
    }
    return false;
}

// With Resolves false the token and the counter stay unchanged. Otherwise each resolved column
// gets the configured type and a 4-byte size, whatever that type is.
bool TFakeSubSelect::ResolveColumnToken(TExpToken* token) {
    if (!Resolves) return false;
    ++Resolved;
    token->DataType = Type;
    token->SetDataSize(4);
    return true;
}

// Expects the parser on SELECT and advances to the ')' that closes the sub-select at depth 0, or
// to the end of the text. Nested parentheses raise and lower the depth, so in "SELECT f(x) FROM
// t)" it stops at the last ')'. That ')' is left for the caller to consume.
TSubSelect* TFakeStatement::CreateSubSelect(TExpressionParser& parser) {
    EXPECT_TRUE(parser.IsKeyword("SELECT"));
    int depth = 0;
    while (!parser.IsTokenKind(TokenKind::End) && !(depth == 0 && parser.IsTokenKind(')'))) {
        if (parser.IsTokenKind('(')) ++depth;
        if (parser.IsTokenKind(')')) --depth;
        parser.NextToken();
    }
    ++Created;
    return &Query;
}

}  // namespace vantrel::testing_support
