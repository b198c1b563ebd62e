#pragma once
// The lexer and parser of filter texts and SQL statements. A cursor owns one
// for its filters, an SQL statement one for its whole text; the statement
// parsers use the lexer directly and ParseExpression/ParseDataType for
// expressions. Every syntax error is raised with the user's error code and
// table name, the message ending with the context being parsed. The parser
// keeps a private copy of the text on the engine heap; the trees it returns
// belong to the caller.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TSubSelectOwner;

namespace TokenKind {
inline constexpr std::uint8_t End = 0;
inline constexpr std::uint8_t Identifier = 1;
inline constexpr std::uint8_t BracketedName = 2;
inline constexpr std::uint8_t QuotedString = 3;
inline constexpr std::uint8_t CharCode = 4;
inline constexpr std::uint8_t Integer = 5;
inline constexpr std::uint8_t Real = 6;
// Any other kind is the character code of a one-character symbol.
}  // namespace TokenKind

// What an expression may contain; passed unchanged to every nested expression.
namespace ParseFlag {
inline constexpr std::uint8_t Aggregates = 1;
inline constexpr std::uint8_t AllColumns = 2;
inline constexpr std::uint8_t Predicates = 4;  // LIKE, BETWEEN, IN, IS [NOT] NULL, NOT after an operand
inline constexpr std::uint8_t Parameters = 8;
inline constexpr std::uint8_t SubSelects = 16;
}  // namespace ParseFlag

// Deepest expression the parser accepts, counted both ways that make the
// later passes or the parser itself recurse: parentheses and function calls
// nested in each other, and the levels of the finished tree (every operator
// over its operands, so a chain of 300 ORs is 300 levels; the items of an IN
// list are one level). Far beyond any written expression, and well inside
// the stack of a small thread even in sanitizer builds.
inline constexpr std::int32_t kMaxExpressionNesting = 256;

class TExpressionParser : public TEngineObject {
public:
    // `owner` creates sub-selects; nullptr where none may occur (filters).
    explicit TExpressionParser(TSubSelectOwner* owner = nullptr);
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;
    virtual ~TExpressionParser();

    // Set by the user before each parse: 10051 for filters, 11949 for SQL.
    TEngineErrorCode ErrorCode = 0;
    std::string TableName;
    std::string Context;

    // Copies the text (up to its first NUL); call NextToken for the first token.
    void SetText(const std::string& text);
    void FreeText();

    std::uint8_t NextToken();
    std::uint8_t TokenKindNow() const { return tokenKind_; }
    // Between the delimiters for quoted strings and bracketed names; doubled
    // quotes undone; at most 255 characters.
    std::string TokenText() const;
    bool IsKeyword(std::string_view word) const;
    bool IsTokenKind(int kind) const { return tokenKind_ == kind; }
    std::int32_t TokenOffset() const;
    void MarkPosition() { mark_ = tokenStart_; }
    // From the mark to the end of the previous token, without line breaks.
    std::string MarkedText() const;
    void SkipBlanks();
    void SkipComment();

    // Parse from the current token and stop on the first token not used; the
    // end of the text is the caller's concern. An expression nested deeper
    // than kMaxExpressionNesting is refused with a parse error.
    TExpToken* ParseExpression(std::uint8_t flags);
    // One operand where a statement's grammar takes no whole expression: a
    // signed operand, or a primary alone (a name, a constant, a function or
    // a parenthesised expression). Limited and left like ParseExpression.
    TExpToken* ParseSignedOperand(std::uint8_t flags);
    TExpToken* ParsePrimaryOperand(std::uint8_t flags);
    // Reads an SQL data type into the node's type and subtype and hangs its
    // arguments on the node's Right chain; without a type keyword it raises,
    // or does nothing when `optional`.
    void ParseDataType(TExpToken* node, std::uint8_t flags, bool optional);

    // Raises the parse error with the message (cut to 255 characters).
    [[noreturn]] void RaiseError(const std::string& message) const;

private:
    class TNestedLevel;
    using TLevel = TExpTokenPtr (TExpressionParser::*)(std::uint8_t flags);
    TExpTokenPtr ParseOr(std::uint8_t flags);
    TExpTokenPtr ParseLogical(std::string_view keyword, std::uint8_t code, TLevel operand, std::uint8_t flags);
    TExpTokenPtr ParseAnd(std::uint8_t flags);
    TExpTokenPtr ParseNot(std::uint8_t flags);
    TExpTokenPtr ParseComparison(std::uint8_t flags);
    TExpTokenPtr ParsePredicate(TExpTokenPtr left, std::uint8_t flags);
    TExpTokenPtr ParseInList(TExpTokenPtr value, bool negated, std::uint8_t flags);
    TExpTokenPtr ParseSum(std::uint8_t flags);
    TExpTokenPtr ParseProduct(std::uint8_t flags);
    TExpTokenPtr ParseUnary(std::uint8_t flags);
    TExpTokenPtr ParsePrimary(std::uint8_t flags);
    TExpTokenPtr ParseParenthesised(std::uint8_t flags);
    TExpTokenPtr ParseName(std::uint8_t flags);
    TExpTokenPtr ParseLiteral(std::uint8_t flags);
    TExpTokenPtr ParseAggregate(std::uint8_t flags);
    TExpTokenPtr ParseFunction(std::uint8_t code, std::uint8_t flags);
    TExpTokenPtr ParseQualifiedColumn(const std::string& qualifier, std::uint8_t flags);
    TExpTokenPtr ParseCharCode();

    // "<prefix><token text>' in <context>": the common form of the messages.
    [[noreturn]] void RaiseUnexpected(const std::string& prefix) const;
    // "<prefix><context>".
    [[noreturn]] void RaiseInContext(const std::string& prefix) const;
    void Expect(int kind, const std::string& prefix);
    void ExpectKeyword(std::string_view word, const std::string& prefix);
    std::string QuotedRestOfText(const char* afterQuote) const;
    void CheckChainable(const TExpToken* head, const char* prefix) const;
    void CheckItemChainable(const TExpToken* head, const char* operatorName) const;

    TSubSelectOwner* owner_ = nullptr;
    std::int32_t textSize_ = 0;
    char* text_ = nullptr;
    const char* scan_ = nullptr;
    const char* tokenStart_ = nullptr;
    std::uint8_t tokenKind_ = TokenKind::End;
    const char* tokenEnd_ = nullptr;
    const char* mark_ = nullptr;
    const char* previousEnd_ = nullptr;
    std::int32_t nesting_ = 0;  // parentheses and function calls being parsed
};

// True when the node is UPPER applied directly to a column.
bool IsUpperOfColumn(const TExpToken* node);

}  // namespace vantrel
