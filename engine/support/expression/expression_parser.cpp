/*
 * Turns expression text into a tree of TExpToken nodes by recursive descent. NextToken scans the
 * private copy made by SetText into identifiers, numbers, quoted strings, bracketed names,
 * character codes and single-character symbols, and records the token's bounds and where the
 * previous token ended. The grammar methods read the current token and call NextToken to move past
 * it, and SetText leaves the kind at End, so a token must be read before a Parse entry point is
 * called. Precedence runs from OR through AND, NOT, comparisons and predicates, sums, products and
 * signs down to primaries, and each level builds left-associative nodes. Nesting is bounded twice:
 * TNestedLevel counts parentheses and calls while the parser recurses, and TooDeep checks the
 * finished tree.
 */
#include "engine/support/expression/expression_parser.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/expression/sub_select.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace vantrel {
namespace {


// Names, texts and messages are limited to kShortStringMax characters; longer ones are truncated,
// not refused.
std::string Cut(std::string s) {
    if (s.size() > kShortStringMax) s.resize(kShortStringMax);
    return s;
}

// The node stays in a TExpTokenPtr until release() hands it to a parent's link.
TExpTokenPtr MakeNode(std::uint8_t kind, std::uint8_t code, const std::string& text) {
    TExpTokenPtr node(NewExpToken());
    node->Kind = kind;
    node->Code = code;
    node->Text = text;
    return node;
}

// A NULL constant has no type; the NULL rules of = and <> then decide any comparison with it.
TExpTokenPtr MakeNullConstant(const std::string& text) {
    TExpTokenPtr node = MakeNode(ExpKind::Constant, 0, text);
    node->IsNull = 1;
    return node;
}

// Text keeps what was written, such as a qualified name, while ColumnName holds the bare column
// name.
TExpTokenPtr MakeColumn(const std::string& text, const std::string& name) {
    TExpTokenPtr node = MakeNode(ExpKind::Column, 0, text);
    node->ColumnName = Cut(name);
    return node;
}

// Code is the node code that ParseFunction dispatches on. For TRIM and EXTRACT it is replaced by
// the kind or part named after the parenthesis.
struct TFunctionName {
    const char* Name;
    std::uint8_t Code;
    bool Joined;  // its "Left parentheses expected" message lacks the blank before "after"
};

constexpr TFunctionName kScalarFunctions[] = {
    {"LOWER", ExpCode::Lower, true},          {"UPPER", ExpCode::Upper, true},
    {"SUBSTRING", ExpCode::Substring, false}, {"REPLACE", ExpCode::Replace, false},
    {"POS", ExpCode::Pos, false},             {"OCCURS", ExpCode::Occurs, false},
    {"CAST", ExpCode::Cast, false},           {"TRIM", ExpCode::TrimBoth, false},
    {"EXTRACT", ExpCode::ExtractYear, false}, {"ABS", ExpCode::Abs, true},
    {"ROUND", ExpCode::Round, true},          {"IF", ExpCode::If, true},
};

// A case-insensitive linear search. Returning nullptr sends the name on to the keyword constants
// and columns.
const TFunctionName* FindScalarFunction(const std::string& name) {
    for (const auto& f : kScalarFunctions)
        if (SameTextIgnoreCase(name, f.Name)) return &f;
    return nullptr;
}

struct TKeywordCode {
    const char* Word;
    std::uint8_t Code;
};

// ParseFunction searches these tables for the word right after TRIM( or EXTRACT(. Every entry is
// tested, and since the words differ at most one matches.
constexpr TKeywordCode kTrimKinds[] = {
    {"LEADING", ExpCode::TrimLeading}, {"TRAILING", ExpCode::TrimTrailing}, {"BOTH", ExpCode::TrimBoth}};

constexpr TKeywordCode kExtractParts[] = {
    {"YEAR", ExpCode::ExtractYear},     {"MONTH", ExpCode::ExtractMonth},   {"DAY", ExpCode::ExtractDay},
    {"DAYOFWEEK", ExpCode::ExtractDayOfWeek}, {"HOUR", ExpCode::ExtractHour}, {"MINUTE", ExpCode::ExtractMinute},
    {"SECOND", ExpCode::ExtractSecond}};

// How a data type keyword takes its arguments.
enum class TTypeArgs { None, PrecisionScale, Length, OptionalLength, BlobPair };

struct TDataTypeKeyword {
    const char* Word;
    TEngineFieldType Type;
    std::uint8_t SubType;
    TTypeArgs Args;
};

// Each keyword sets the node's type and subtype. DECIMAL is stored as BCD, NUMERIC and FLOAT both
// give a float, and AUTOINC and MONEY differ from INTEGER and FLOAT only by subtype.
constexpr TDataTypeKeyword kDataTypes[] = {
    {"SMALLINT", eftSmallInt, 0, TTypeArgs::None},
    {"WORD", eftWord, 0, TTypeArgs::None},
    {"INTEGER", eftInteger, 0, TTypeArgs::None},
    {"AUTOINC", eftInteger, efsAutoIncrement, TTypeArgs::None},
    {"DECIMAL", eftBCD, 0, TTypeArgs::PrecisionScale},
    {"NUMERIC", eftFloat, 0, TTypeArgs::PrecisionScale},
    {"FLOAT", eftFloat, 0, TTypeArgs::PrecisionScale},
    {"MONEY", eftFloat, efsMoney, TTypeArgs::None},
    {"CHARACTER", eftString, 0, TTypeArgs::Length},
    {"CHAR", eftString, 0, TTypeArgs::Length},
    {"VARCHAR", eftString, 0, TTypeArgs::Length},
    {"DATE", eftDate, 0, TTypeArgs::None},
    {"TIME", eftTime, 0, TTypeArgs::None},
    {"TIMESTAMP", eftTimeStamp, 0, TTypeArgs::None},
    {"BOOLEAN", eftBoolean, 0, TTypeArgs::None},
    {"BYTES", eftBytes, 0, TTypeArgs::OptionalLength},
    {"BLOB", eftBlob, 0, TTypeArgs::BlobPair},
};

// Read anew on each call, so the character that makes a number real follows the current format
// settings, in the lexer and in StrToFloat alike.
char DecimalSeparator() { return rtl::FormatSettings().DecimalSeparator; }

}  // namespace

// Without an owner, IN (SELECT ...) is refused even when the flags allow sub-selects.
TExpressionParser::TExpressionParser(TSubSelectOwner* owner) : owner_(owner) {}

TExpressionParser::~TExpressionParser() { FreeText(); }

// ---- text and lexer ------------------------------------------------------

void TExpressionParser::SetText(const std::string& text) {
    // strnlen stops at an embedded NUL, so any text after it is dropped; textSize_ counts one byte
    // beyond the length.
    FreeText();
    const std::size_t length = strnlen(text.c_str(), text.size());
    textSize_ = static_cast<std::int32_t>(length + 1);
    text_ = static_cast<char*>(EngineGetMem(textSize_));
    std::memcpy(text_, text.data(), length);
    // Parsing starts with the kind at End. mark_ and previousEnd_ stay null, so MarkedText yields
    // an empty string until they are set.
    scan_ = tokenStart_ = tokenEnd_ = text_;
    tokenKind_ = TokenKind::End;
    mark_ = previousEnd_ = nullptr;
}

void TExpressionParser::FreeText() {
    // Afterwards scan_ is null, and NextToken reports End without reading anything.
    EngineFreeMem(text_);
    textSize_ = 0;
    scan_ = tokenStart_ = tokenEnd_ = mark_ = previousEnd_ = nullptr;
    tokenKind_ = TokenKind::End;
}

// Every byte from 1 to 32 counts as a blank, so tabs and line breaks separate tokens. The zero
// byte ends the text, and bytes above 127 are not blanks.
void TExpressionParser::SkipBlanks() {
    while (static_cast<unsigned char>(*scan_) >= 1 && static_cast<unsigned char>(*scan_) <= 32) ++scan_;
}

void TExpressionParser::SkipComment() {
    if (scan_[0] != '/' || scan_[1] != '*') return;
    // The comment ends at its first asterisk, which must be followed by a slash.
    const char* p = scan_ + 2;
    while (*p && *p != '*') ++p;
    if (*p != '*' || p[1] != '/') RaiseInContext("Missing ending comment slash and asterisk in ");
    scan_ = p + 2;
}

// The rest runs to the end of the whole text; for a rest of 'abcde' the message shows 'abc'.
std::string TExpressionParser::QuotedRestOfText(const char* afterQuote) const {
    std::string rest(afterQuote);
    // The text shown stops two characters before the end, never before the quote.
    return rest.size() < 2 ? std::string() : rest.substr(0, rest.size() - 2);
}

std::uint8_t TExpressionParser::NextToken() {
    if (!scan_) return tokenKind_ = TokenKind::End;
    // Taken before blanks and comments are skipped, so previousEnd_ marks where the previous token
    // ended, the bound that MarkedText uses.
    previousEnd_ = scan_;
    SkipBlanks();
    SkipComment();
    SkipBlanks();
    tokenStart_ = tokenEnd_ = scan_;
    const char c = *scan_;
    const char separator = DecimalSeparator();
    // A sign belongs to a number only right after E or e. '1E-5' is one real token, while '1-5' is
    // an integer, a '-' and another integer.
    auto isExponentSign = [this](char ch) { return (ch == '+' || ch == '-') && (scan_[-1] == 'E' || scan_[-1] == 'e'); };
    if (c == 0) {
        tokenKind_ = TokenKind::End;
    } else if (IsIdentStartChar(c)) {
        while (IsIdentChar(*scan_)) ++scan_;
        tokenKind_ = TokenKind::Identifier;
    } else if (c == '#') {
        ++scan_;
        while (IsDigitChar(*scan_)) ++scan_;
        tokenKind_ = TokenKind::CharCode;
    } else if (c == '\'' || c == '"') {
        ++scan_;
        for (;;) {
            // The token runs to the matching quote. Text that ends first raises, showing what
            // followed the opening quote.
            if (*scan_ == 0)
                RaiseError(std::string(c == '\'' ? "Missing single quote after '" : "Missing double quote after '") +
                           QuotedRestOfText(tokenStart_ + 1) + "' in " + Context);
            if (*scan_ == c) {
                if (scan_[1] != c) break;
                ++scan_;  // a doubled quote stands for one
            }
            ++scan_;
        }
        // tokenEnd_ points past the closing quote; TokenText strips both quotes.
        tokenEnd_ = ++scan_;
        tokenKind_ = TokenKind::QuotedString;
    } else if (c == '[') {
        // A bracketed name has no escape: the first ']' ends it, so a name cannot contain one.
        ++scan_;
        while (*scan_ && *scan_ != ']') ++scan_;
        if (*scan_ == 0) RaiseError("Missing right bracket after '" + QuotedRestOfText(tokenStart_ + 1) + "' in " + Context);
        tokenEnd_ = ++scan_;
        tokenKind_ = TokenKind::BracketedName;
    } else if (IsDigitChar(c)) {
        while (IsDigitChar(*scan_)) ++scan_;
        // A digit run is an integer unless a separator, E, e or exponent sign follows; then all
        // those characters join one real token. '1.2.3' scans as one token, and the number
        // conversion judges it.
        tokenKind_ = TokenKind::Integer;
        for (;;) {
            const char n = *scan_;
            if (!(IsDigitChar(n) || n == 'E' || n == 'e' || n == separator || isExponentSign(n))) break;
            ++scan_;
            tokenKind_ = TokenKind::Real;
        }
    } else if (c == separator && IsDigitChar(scan_[1])) {
        ++scan_;
        for (;;) {
            const char n = *scan_;
            if (!(IsDigitChar(n) || n == 'E' || n == 'e' || isExponentSign(n))) break;
            ++scan_;
        }
        tokenKind_ = TokenKind::Real;
    } else {
        // Any other character is a token of its own, whose kind is its character code.
        // Two-character operators such as '<=' are joined by the grammar.
        ++scan_;
        tokenKind_ = static_cast<std::uint8_t>(c);
    }
    return tokenKind_;
}

// Quoted strings and bracketed names lose their delimiters. Doubled quotes are undone, and the
// result is cut to kShortStringMax.
std::string TExpressionParser::TokenText() const {
    if (!tokenStart_) return {};
    std::string raw;
    if (tokenKind_ == TokenKind::QuotedString || tokenKind_ == TokenKind::BracketedName)
        raw.assign(tokenStart_ + 1, tokenEnd_ - 1);
    else
        raw.assign(tokenStart_, scan_);
    return Cut(UndoubleQuotes(raw));
}

// Only identifiers are keywords, so a quoted 'AND' is a string and a bracketed [AND] is a name.
bool TExpressionParser::IsKeyword(std::string_view word) const {
    return tokenKind_ == TokenKind::Identifier && SameTextIgnoreCase(TokenText(), std::string(word));
}

// The byte offset of the current token in the text, or 0 when no token has been scanned.
std::int32_t TExpressionParser::TokenOffset() const {
    return tokenStart_ ? static_cast<std::int32_t>(tokenStart_ - text_) : 0;
}

// The source text from mark_ up to the end of the token before the current one, with line breaks
// removed. It is empty when the bounds are unset or reversed.
std::string TExpressionParser::MarkedText() const {
    if (!mark_ || !previousEnd_ || previousEnd_ < mark_) return {};
    return RemoveLineBreaks(Cut(std::string(mark_, previousEnd_)));
}

// ---- errors --------------------------------------------------------------

void TExpressionParser::RaiseError(const std::string& message) const {
    // Messages are cut to kShortStringMax as well, so a long Context may be shortened.
    RaiseEngineError(ErrorCode, TableName, {}, {}, Cut(message));
}

void TExpressionParser::RaiseUnexpected(const std::string& prefix) const {
    // Prefixes end with an opening quote. The current token's text follows, and the quote is
    // closed before ' in ' and the Context.
    RaiseError(prefix + TokenText() + "' in " + Context);
}

void TExpressionParser::RaiseInContext(const std::string& prefix) const { RaiseError(prefix + Context); }

// The token is consumed only when it matches.
void TExpressionParser::Expect(int kind, const std::string& prefix) {
    if (!IsTokenKind(kind)) RaiseUnexpected(prefix);
    NextToken();
}

void TExpressionParser::ExpectKeyword(std::string_view word, const std::string& prefix) {
    if (!IsKeyword(word)) RaiseUnexpected(prefix);
    NextToken();
}

// Chains `next` behind `head` through Right. An operand that already has a
// second operand of its own (a parenthesised sum, most functions) cannot take
// the link without losing that operand, and is never a constant: refused with
// the message the checker gives for a non-constant in that place.
void TExpressionParser::CheckChainable(const TExpToken* head, const char* prefix) const {
    if (head->Right) RaiseInContext(prefix);
}

// The same for the next item of an IN list or the high bound of BETWEEN.
void TExpressionParser::CheckItemChainable(const TExpToken* head, const char* operatorName) const {
    if (head->Right)
        RaiseError(std::string("Constant expression expected after ") + operatorName + " operator, instead found '" +
                   head->Text + "' in " + Context);
}

// ---- nesting -------------------------------------------------------------

namespace {

// Used both for the count kept while parsing and for the check of the finished tree, so either
// refusal reads the same.
std::string NestingMessage() {
    return "Expressions nested more than " + std::to_string(kMaxExpressionNesting) +
           " levels deep are not allowed in ";
}

// The passes over a tree recurse once per level through operands; the
// Right link of a node that has no right operand of its own chains the next
// list item or argument, one level with it.
bool RightIsOperand(const TExpToken& node) {
    // Binary nodes, predicates and multi-argument functions use Right as an operand. LOWER, UPPER,
    // ABS, the aggregates and the EXTRACT codes take only Left, so their Right is free to chain.
    switch (node.Kind) {
        case ExpKind::Binary:
        case ExpKind::PartialCompare:
        case ExpKind::Predicate:
            return true;
        case ExpKind::Function:
            switch (node.Code) {
                case ExpCode::Upper:
                case ExpCode::Lower:
                case ExpCode::Abs:
                case ExpCode::Sum:
                case ExpCode::Count:
                case ExpCode::Min:
                case ExpCode::Max:
                case ExpCode::Avg:
                    return false;
                default:
                    return node.Code < ExpCode::ExtractYear || node.Code > ExpCode::ExtractSecond;
            }
        default:
            return false;
    }
}

// Whether the tree has more than kMaxExpressionNesting levels; walked with a
// stack of its own, since the tree may be as deep as it is long.
bool TooDeep(const TExpToken* root) {
    // Each entry pairs a node with its level, the root being level 1. For 'x IN (1, 2, 3)' the
    // predicate is level 1 and x and 1 are level 2; 2 and 3 are chained through the Right links of
    // constants and stay at level 2.
    std::vector<std::pair<const TExpToken*, std::int32_t>> pending;
    if (root) pending.emplace_back(root, 1);
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        // The first node beyond the limit answers at once; the rest of the tree is not walked.
        if (level > kMaxExpressionNesting) return true;
        if (node->Left) pending.emplace_back(node->Left, level + 1);
        if (node->Third) pending.emplace_back(node->Third, level + 1);
        if (node->Right) pending.emplace_back(node->Right, RightIsOperand(*node) ? level + 1 : level);
    }
    return false;
}

}  // namespace

// One level of parentheses or of a function call, counted while its inside
// is parsed: the parser recurses once per level.
class TExpressionParser::TNestedLevel {
public:
    // The check comes before the increment, so at most kMaxExpressionNesting levels are open at
    // once. The destructor gives the level back on every way out of the scope.
    explicit TNestedLevel(TExpressionParser& parser) : parser_(parser) {
        if (parser_.nesting_ >= kMaxExpressionNesting) parser_.RaiseInContext(NestingMessage());
        ++parser_.nesting_;
    }
    TNestedLevel(const TNestedLevel&) = delete;
    TNestedLevel& operator=(const TNestedLevel&) = delete;
    ~TNestedLevel() { --parser_.nesting_; }

private:
    TExpressionParser& parser_;
};

// ---- grammar -------------------------------------------------------------

TExpToken* TExpressionParser::ParseExpression(std::uint8_t flags) {
    // The operator loops build long left-deep chains such as 1+1+...+1 without recursing. Only
    // this check over the finished tree bounds their depth for later passes.
    TExpTokenPtr tree = ParseOr(flags);
    if (TooDeep(tree.get())) RaiseInContext(NestingMessage());
    // The caller takes ownership of the tree.
    return tree.release();
}

TExpToken* TExpressionParser::ParseSignedOperand(std::uint8_t flags) {
    // The entry points for a signed operand and for a single primary apply the same depth check.
    TExpTokenPtr tree = ParseUnary(flags);
    if (TooDeep(tree.get())) RaiseInContext(NestingMessage());
    return tree.release();
}

TExpToken* TExpressionParser::ParsePrimaryOperand(std::uint8_t flags) {
    TExpTokenPtr tree = ParsePrimary(flags);
    if (TooDeep(tree.get())) RaiseInContext(NestingMessage());
    return tree.release();
}

TExpTokenPtr TExpressionParser::ParseOr(std::uint8_t flags) {
    // OR binds loosest, so 'a AND b OR c' parses as (a AND b) OR c.
    return ParseLogical("OR", ExpCode::Or, &TExpressionParser::ParseAnd, flags);
}

TExpTokenPtr TExpressionParser::ParseAnd(std::uint8_t flags) {
    return ParseLogical("AND", ExpCode::And, &TExpressionParser::ParseNot, flags);
}

// Operands joined by the keyword, left-associative.
TExpTokenPtr TExpressionParser::ParseLogical(std::string_view keyword, std::uint8_t code, TLevel operand,
                                             std::uint8_t flags) {
    // 'a OR b OR c' becomes OR(OR(a, b), c): each new node takes the tree built so far as its
    // Left.
    TExpTokenPtr tree = (this->*operand)(flags);
    while (IsKeyword(keyword)) {
        TExpTokenPtr node = MakeNode(ExpKind::Binary, code, TokenText());
        node->DataType = eftBoolean;
        NextToken();
        node->Left = tree.release();
        node->Right = (this->*operand)(flags).release();
        tree = std::move(node);
    }
    return tree;
}

TExpTokenPtr TExpressionParser::ParseNot(std::uint8_t flags) {
    // NOT covers one comparison, so 'NOT a = b' is NOT (a = b).
    if (!IsKeyword("NOT")) return ParseComparison(flags);
    TExpTokenPtr node = MakeNode(ExpKind::Unary, ExpCode::Not, TokenText());
    node->DataType = eftBoolean;
    NextToken();
    node->Left = ParseComparison(flags).release();
    return node;
}

TExpTokenPtr TExpressionParser::ParseComparison(std::uint8_t flags) {
    // There is at most one comparison per level: in 'a < b < c' the second '<' is left for the
    // caller.
    TExpTokenPtr left = ParseSum(flags);
    auto comparison = [&](std::uint8_t code, const std::string& text) {
        TExpTokenPtr node = MakeNode(ExpKind::Binary, code, text);
        node->DataType = eftBoolean;
        node->Left = left.release();
        node->Right = ParseSum(flags).release();
        return node;
    };
    if (IsTokenKind('=')) {
        NextToken();
        return comparison(ExpCode::Equal, "=");
    }
    // '<' and '>' are separate tokens, so '<>' and '<=' may also be written with blanks between
    // them. The node text records them as '< >' and '< ='.
    if (IsTokenKind('<')) {
        NextToken();
        if (IsTokenKind('>')) {
            NextToken();
            return comparison(ExpCode::NotEqual, "< >");
        }
        if (IsTokenKind('=')) {
            NextToken();
            return comparison(ExpCode::LessEqual, "< =");
        }
        return comparison(ExpCode::Less, "<");
    }
    if (IsTokenKind('>')) {
        NextToken();
        if (IsTokenKind('=')) {
            NextToken();
            return comparison(ExpCode::GreaterEqual, "> =");
        }
        return comparison(ExpCode::Greater, ">");
    }
    // With no comparison operator, the operand may still be followed by a predicate.
    return ParsePredicate(std::move(left), flags);
}

// NOT, BETWEEN, LIKE, IN and IS after an operand; a separate step so that the
// frame on the parser's recursive path stays small.
TExpTokenPtr TExpressionParser::ParsePredicate(TExpTokenPtr left, std::uint8_t flags) {
    const bool extended =
        IsKeyword("NOT") || IsKeyword("BETWEEN") || IsKeyword("LIKE") || IsKeyword("IN") || IsKeyword("IS");
    if (!extended) return left;
    // Any predicate keyword after an operand is refused unless ParseFlag::Predicates is set.
    if (!(flags & ParseFlag::Predicates))
        RaiseInContext("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in ");

    if (IsKeyword("IS")) {
        std::string text = TokenText();
        NextToken();
        // IS NULL and IS NOT NULL become = and <> against a NULL constant, and the NULL rules of
        // those operators give the answer.
        std::uint8_t code = ExpCode::Equal;
        if (IsKeyword("NOT")) {
            text += " " + TokenText();
            NextToken();
            code = ExpCode::NotEqual;
            if (!IsKeyword("NULL")) RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + Context);
        } else if (!IsKeyword("NULL")) {
            RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + Context);
        }
        text += " " + TokenText();
        NextToken();
        TExpTokenPtr node = MakeNode(ExpKind::Binary, code, text);
        node->DataType = eftBoolean;
        node->Left = left.release();
        node->Right = MakeNullConstant("NULL").release();
        return node;
    }

    bool negated = false;
    std::string notText;
    // A leading NOT must be followed by BETWEEN, LIKE or IN.
    if (IsKeyword("NOT")) {
        negated = true;
        notText = TokenText() + " ";
        NextToken();
        if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN")) RaiseUnexpected("Unknown or unexpected symbol '");
    }

    if (IsKeyword("BETWEEN")) {
        TExpTokenPtr node =
            MakeNode(ExpKind::Predicate, negated ? ExpCode::NotBetween : ExpCode::Between, notText + TokenText());
        node->DataType = eftBoolean;
        NextToken();
        node->Left = left.release();
        // The bounds are sums, so the AND between them is read by ExpectKeyword rather than taken
        // as a logical AND. 'x BETWEEN 1 AND 5' gives Left x and Right 1, with 5 chained behind 1.
        node->Right = ParseSum(flags).release();
        ExpectKeyword("AND", "Expected AND operator in BETWEEN operator, instead found '");
        // The high bound is linked through the low bound's Right, which therefore has to be free.
        CheckItemChainable(node->Right, negated ? "NOT BETWEEN" : "BETWEEN");
        node->Right->Right = ParseSum(flags).release();
        return node;
    }
    if (IsKeyword("LIKE")) {
        TExpTokenPtr node = MakeNode(ExpKind::Predicate, negated ? ExpCode::NotLike : ExpCode::Like, TokenText());
        node->DataType = eftBoolean;
        NextToken();
        node->Left = left.release();
        // The pattern can be any sum, a column as well as a constant.
        node->Right = ParseSum(flags).release();
        return node;
    }
    return ParseInList(std::move(left), negated, flags);
}

// Items are chained through Right: 'x IN (1, 2)' gives Left x and Right 1, with 2 as the Right of
// 1.
TExpTokenPtr TExpressionParser::ParseInList(TExpTokenPtr value, bool negated, std::uint8_t flags) {
    TExpTokenPtr node = MakeNode(ExpKind::Predicate, negated ? ExpCode::NotIn : ExpCode::In, TokenText());
    node->DataType = eftBoolean;
    node->Left = value.release();
    NextToken();
    Expect('(', negated ? "Expected left parentheses for IN operator, instead found '"
                        : "Expected left parentheses after IN operator, instead found '");
    if (IsKeyword("SELECT")) {
        // A sub-select needs both the flag and an owner to parse it.
        if (!(flags & ParseFlag::SubSelects) || !owner_) RaiseInContext("Sub-select queries are not allowed in ");
        // The code switches to the sub-select form, and the SubSelect node carries the query that
        // the owner creates.
        node->Code = negated ? ExpCode::NotInSelect : ExpCode::InSelect;
        node->Right = MakeNode(ExpKind::SubSelect, 0, TokenText()).release();
        // The statement parses the sub-select through this parser again.
        const TNestedLevel level(*this);
        node->Right->SubQuery = owner_->CreateSubSelect(*this);
    } else {
        node->Right = ParseSum(flags).release();
        TExpToken* tail = node->Right;
        while (IsTokenKind(',')) {
            NextToken();
            // Each item must leave its Right free for the next one.
            CheckItemChainable(tail, negated ? "NOT IN" : "IN");
            tail->Right = ParseSum(flags).release();
            tail = tail->Right;
        }
    }
    Expect(')', "Expected right parentheses after IN operator, instead found '");
    return node;
}

// 'a - b + c' becomes (a - b) + c.
TExpTokenPtr TExpressionParser::ParseSum(std::uint8_t flags) {
    TExpTokenPtr tree = ParseProduct(flags);
    for (;;) {
        std::uint8_t code;
        std::string text;
        if (IsTokenKind('+')) {
            code = ExpCode::Add;
            text = "+";
        } else if (IsTokenKind('-')) {
            code = ExpCode::Subtract;
            text = "-";
        } else if (IsTokenKind('|')) {
            // Concatenation is written '||'. The first '|' is consumed here and the second by the
            // common step below. It becomes Add, which EvaluateBinary treats as concatenation when
            // both operands are text.
            NextToken();
            if (!IsTokenKind('|'))
                RaiseUnexpected(
                    "Second concatenation symbol '|' expected after first concatentation symbol, instead found '");
            code = ExpCode::Add;
            text = "||";
        } else {
            return tree;
        }
        NextToken();
        TExpTokenPtr node = MakeNode(ExpKind::Binary, code, text);
        // The node starts with the type of its left operand.
        node->DataType = tree->DataType;
        node->Left = tree.release();
        node->Right = ParseProduct(flags).release();
        tree = std::move(node);
    }
}

TExpTokenPtr TExpressionParser::ParseProduct(std::uint8_t flags) {
    TExpTokenPtr tree = ParseUnary(flags);
    // '*' here is multiplication; a '*' at the start of an operand is the all-columns symbol that
    // ParseLiteral handles.
    while (IsTokenKind('*') || IsTokenKind('/')) {
        TExpTokenPtr node =
            MakeNode(ExpKind::Binary, IsTokenKind('*') ? ExpCode::Multiply : ExpCode::Divide, TokenText());
        NextToken();
        node->DataType = tree->DataType;
        node->Left = tree.release();
        node->Right = ParseUnary(flags).release();
        tree = std::move(node);
    }
    return tree;
}

TExpTokenPtr TExpressionParser::ParseUnary(std::uint8_t flags) {
    // A sign applies to a single primary, so '-a * b' is (-a) * b, and a second sign as in '- -1'
    // is not accepted.
    if (!IsTokenKind('+') && !IsTokenKind('-')) return ParsePrimary(flags);
    TExpTokenPtr node = MakeNode(ExpKind::Unary, IsTokenKind('+') ? ExpCode::Positive : ExpCode::Negate, TokenText());
    NextToken();
    node->Left = ParsePrimary(flags).release();
    node->DataType = node->Left->DataType;
    return node;
}

// The parser recurses through here, so this step only dispatches: the work
// and the locals of each kind of operand live in their own frames.
TExpTokenPtr TExpressionParser::ParsePrimary(std::uint8_t flags) {
    if (IsTokenKind('(')) return ParseParenthesised(flags);
    if (IsTokenKind(TokenKind::Identifier)) return ParseName(flags);
    return ParseLiteral(flags);
}

TExpTokenPtr TExpressionParser::ParseParenthesised(std::uint8_t flags) {
    // No node is made for the parentheses; the inner tree is returned. So '(a + b)' used where a
    // chain link is needed already has its Right taken and is refused by CheckChainable.
    const TNestedLevel level(*this);
    NextToken();
    TExpTokenPtr inner = ParseOr(flags);
    Expect(')', "Right parentheses expected, instead found '");
    return inner;
}

TExpTokenPtr TExpressionParser::ParseName(std::uint8_t flags) {
    const std::string name = TokenText();
    // The current token is still the name, and ParseAggregate and ParseFunction read it again.
    if (AggregateFunctionCode(name) != 0) return ParseAggregate(flags);
    if (const TFunctionName* function = FindScalarFunction(name)) return ParseFunction(function->Code, flags);
    TExpTokenPtr constant;
    // Keyword constants are checked before columns, so TRUE, FALSE, NULL and the CURRENT_ words
    // cannot name an unbracketed column. A bracketed name goes to ParseLiteral instead.
    if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
        constant = MakeNode(ExpKind::Constant, 0, name);
        constant->DataType = eftBoolean;
        // A boolean constant is a 2-byte word of 1 or 0.
        constant->SetDataSize(2);
        constant->SetWordValue(IsKeyword("TRUE") ? 1 : 0);
    } else if (IsKeyword("NULL")) {
        constant = MakeNullConstant(name);
    } else if (IsKeyword("CURRENT_DATE") || IsKeyword("CURRENT_TIME")) {
        // The clock is read when the text is parsed, not when it is evaluated.
        const bool date = IsKeyword("CURRENT_DATE");
        const rtl::TTimeStamp now = rtl::CurrentTimeStamp();
        constant = MakeNode(ExpKind::Constant, 0, name);
        constant->DataType = date ? eftDate : eftTime;
        constant->SetDataSize(4);
        // A date or time constant is the 4-byte day or time-of-day part of one clock reading.
        constant->SetIntegerValue(date ? now.Date : now.Time);
    } else if (IsKeyword("CURRENT_TIMESTAMP")) {
        constant = MakeNode(ExpKind::Constant, 0, name);
        constant->DataType = eftTimeStamp;
        constant->SetDataSize(8);
        // The timestamp is stored as milliseconds, the form the operators read for timestamps.
        constant->SetFloatValue(rtl::TimeStampToMSecs(rtl::CurrentTimeStamp()));
    }
    // The name is consumed for constants and columns alike before the next token is tested.
    NextToken();
    if (constant) return constant;
    // A name followed by '(' that is neither an aggregate nor a listed function raises here.
    if (IsTokenKind('(')) RaiseError("Unknown or unexpected function '" + name + "' found in " + Context);
    if (IsTokenKind('.')) return ParseQualifiedColumn(name, flags);
    return MakeColumn(name, name);
}

TExpTokenPtr TExpressionParser::ParseLiteral(std::uint8_t flags) {
    switch (tokenKind_) {
        case TokenKind::BracketedName: {
            const std::string name = TokenText();
            NextToken();
            if (IsTokenKind('.')) return ParseQualifiedColumn(name, flags);
            return MakeColumn(name, name);
        }
        case TokenKind::QuotedString: {
            // Whether the text names a column is the checker's decision.
            const std::string text = TokenText();
            NextToken();
            if (IsTokenKind('.')) return ParseQualifiedColumn(text, flags);
            // An empty string '' becomes a NULL constant, so x = '' is decided by the NULL rules.
            if (text.empty()) return MakeNullConstant(text);
            TExpTokenPtr constant = MakeNode(ExpKind::Constant, 0, text);
            constant->SetStringValue(text);
            return constant;
        }
        case TokenKind::CharCode:
            return ParseCharCode();
        case TokenKind::Integer: {
            TExpTokenPtr constant = MakeNode(ExpKind::Constant, 0, TokenText());
            constant->DataType = eftInteger;
            constant->SetDataSize(4);
            // Only digits reach an Integer token; StrToInt converts them.
            constant->SetIntegerValue(rtl::StrToInt(constant->Text));
            NextToken();
            return constant;
        }
        case TokenKind::Real: {
            TExpTokenPtr constant = MakeNode(ExpKind::Constant, 0, TokenText());
            constant->DataType = eftFloat;
            constant->SetDataSize(8);
            // The separator passed here is the same one the lexer used.
            constant->SetFloatValue(rtl::StrToFloat(constant->Text, DecimalSeparator()));
            NextToken();
            return constant;
        }
        case '*': {
            // At the start of an operand, '*' means all columns and needs ParseFlag::AllColumns.
            if (!(flags & ParseFlag::AllColumns)) RaiseInContext("* (all columns) symbol is not allowed in ");
            NextToken();
            return MakeColumn("*", "*");
        }
        case '?': {
            if (!(flags & ParseFlag::Parameters)) RaiseInContext("Parameters are not allowed in ");
            // The '?' gets no type or value here; only its byte offset in the text is recorded, in
            // TextOffset.
            const std::int32_t offset = TokenOffset();
            NextToken();
            TExpTokenPtr parameter = MakeNode(ExpKind::Constant, 0, "?");
            parameter->IsParameter = 1;
            parameter->TextOffset = offset;
            return parameter;
        }
        default:
            // Any other token raises, such as ')' or the end of the text where an operand is due.
            RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + Context);
    }
}

TExpTokenPtr TExpressionParser::ParseCharCode() {
    // Drops the '#' and converts the decimal digits that follow.
    const std::string digits = TokenText().substr(1);
    int code = 0;
    for (const char c : digits) {
        code = code * 10 + (c - '0');
        // The loop stops once past 255, so a long digit run cannot overflow code; '#256' and
        // '#1000000' both raise.
        if (code > 255) break;
    }
    if (digits.empty() || code > 255) RaiseInContext("Character constants (#) must be within the range of 0 to 255 in ");
    TExpTokenPtr constant = MakeNode(ExpKind::Constant, 0, digits);
    constant->DataType = eftString;
    // '#65' gives a 2-byte string: the character with code 65 and its terminator.
    constant->SetDataSize(2);
    constant->Value[0] = static_cast<std::uint8_t>(code);
    constant->Value[1] = 0;
    NextToken();
    return constant;
}

TExpTokenPtr TExpressionParser::ParseQualifiedColumn(const std::string& qualifier, std::uint8_t flags) {
    NextToken();  // the point
    std::string name;
    // After the point, a string, identifier or bracketed name is the column name; '*' needs
    // ParseFlag::AllColumns.
    if (IsTokenKind(TokenKind::QuotedString) || IsTokenKind(TokenKind::Identifier) ||
        IsTokenKind(TokenKind::BracketedName)) {
        name = TokenText();
    } else if (IsTokenKind('*')) {
        if (!(flags & ParseFlag::AllColumns)) RaiseInContext("* (all columns) symbol is not allowed in ");
        name = "*";
    } else {
        RaiseUnexpected("Symbol or string expression expected after table correlation name separator '.', instead found '");
    }
    NextToken();
    // Text keeps qualifier.name, and ColumnName keeps the bare name.
    TExpTokenPtr column = MakeColumn(qualifier + "." + name, name);
    // A quoted full path of the table file and the bare name are one table.
    column->TableQualifier = Cut(FileBaseName(qualifier));
    return column;
}

TExpTokenPtr TExpressionParser::ParseAggregate(std::uint8_t flags) {
    const std::string name = TokenText();
    // Aggregates are refused unless ParseFlag::Aggregates is set.
    if (!(flags & ParseFlag::Aggregates)) RaiseInContext("Aggregate functions are not allowed in ");
    NextToken();
    if (!IsTokenKind('('))
        RaiseError("Left parentheses expectedafter aggregate function '" + name + "', instead found '" + TokenText() +
                   "' in " + Context);
    NextToken();
    TExpTokenPtr node = MakeNode(ExpKind::Function, AggregateFunctionCode(name), name);
    // The level is counted once the '(' has been consumed; the argument is a single sum.
    const TNestedLevel level(*this);
    node->Left = ParseSum(flags).release();
    if (!IsTokenKind(')'))
        RaiseError("Right parentheses expected after aggregate " + name + " function argument, instead found '" +
                   TokenText() + "' in " + Context);
    NextToken();
    return node;
}

TExpTokenPtr TExpressionParser::ParseFunction(std::uint8_t code, std::uint8_t flags) {
    // The name is looked up again from the still-current token to get the spelling the messages
    // use.
    const TFunctionName* function = FindScalarFunction(TokenText());
    const char* const name = function->Name;
    TExpTokenPtr node = MakeNode(ExpKind::Function, code, TokenText());
    // Messages are put together only when raised: this frame lies on the
    // parser's recursive path once per nested call.
    auto expect = [this](bool found, const char* a, const char* b = "", const char* c = "", const char* d = "") {
        if (!found) RaiseUnexpected(std::string(a) + b + c + d + ", instead found '");
        NextToken();
    };
    auto expectKeyword = [this, &expect](const char* word, const char* a, const char* b = "", const char* c = "") {
        expect(IsKeyword(word), a, b, c);
    };
    auto close = [this, &expect](const char* a, const char* b = "", const char* c = "") {
        expect(IsTokenKind(')'), a, b, c);
    };
    NextToken();
    // Joined decides only whether the message has a blank before 'after'.
    expect(IsTokenKind('('), "Left parentheses expected", function->Joined ? "after " : " after ", name, " keyword");
    const TNestedLevel level(*this);
    switch (code) {
        case ExpCode::Lower:
        case ExpCode::Upper:
            node->DataType = eftString;
            // LOWER and UPPER take their argument in Left and leave Right free.
            node->Left = ParseSum(flags).release();
            close("Right parentheses expected after ", name, " function argument");
            break;
        case ExpCode::Substring:
            node->DataType = eftString;
            node->Left = ParseSum(flags).release();
            expectKeyword("FROM", "FROM keyword expected after first SUBSTRING function argument");
            // The FROM and FOR arguments are single primaries, so 'SUBSTRING(s FROM 1 + 1)' stops
            // at '+' and then fails to find ')'. The result is Left string, Right start, and
            // Right->Right length.
            node->Right = ParsePrimary(flags).release();
            if (IsKeyword("FOR")) {
                NextToken();
                CheckChainable(node->Right, "FROM argument of SUBSTRING function must be an integer constant in ");
                node->Right->Right = ParsePrimary(flags).release();
            }
            close("Right parentheses expected after SUBSTRING function arguments");
            break;
        case ExpCode::Replace:
            node->DataType = eftString;
            // REPLACE(search WITH replacement IN target) gives Right search, Right->Right
            // replacement and Left target.
            node->Right = ParseSum(flags).release();
            expectKeyword("WITH", "WITH keyword expected after first REPLACE function argument");
            CheckChainable(node->Right, "Search argument of REPLACE function must be a string constant in ");
            node->Right->Right = ParseSum(flags).release();
            expectKeyword("IN", "IN keyword expected after second REPLACE function argument");
            node->Left = ParsePrimary(flags).release();
            close("Right parentheses expected after REPLACE function arguments");
            break;
        case ExpCode::Pos:
        case ExpCode::Occurs:
            node->DataType = eftInteger;
            // POS(search IN target) and OCCURS keep the search in Right and the target in Left.
            node->Right = ParseSum(flags).release();
            expectKeyword("IN", "IN keyword expected after first ", name, " function argument");
            node->Left = ParsePrimary(flags).release();
            close("Right parentheses expected after ", name, " function arguments");
            break;
        case ExpCode::Cast:
            // CAST takes a full condition, so 'CAST(a = b AS BOOLEAN)' parses. ParseDataType then
            // writes the target type into this node.
            node->Left = ParseOr(flags).release();
            expectKeyword("AS", "AS keyword expected after first CAST function argument");
            ParseDataType(node.get(), flags, false);
            close("Right parentheses expected after CAST function arguments");
            break;
        case ExpCode::TrimBoth: {
            const TKeywordCode* kind = nullptr;
            // TRIM(LEADING 'x' FROM s) gives the TrimLeading code, Right 'x' and Left s; the kind
            // keyword is required.
            for (const auto& k : kTrimKinds)
                if (IsKeyword(k.Word)) kind = &k;
            expect(kind != nullptr, "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword");
            node->Code = kind->Code;
            node->DataType = eftString;
            node->Right = ParsePrimary(flags).release();
            expectKeyword("FROM", "FROM keyword expected after second TRIM function argument");
            node->Left = ParseSum(flags).release();
            close("Right parentheses expected after TRIM function arguments");
            break;
        }
        case ExpCode::ExtractYear: {
            const TKeywordCode* part = nullptr;
            // EXTRACT(MONTH FROM d) gives the code ExtractMonth with d in Left.
            for (const auto& k : kExtractParts)
                if (IsKeyword(k.Word)) part = &k;
            expect(part != nullptr,
                   "YEAR, MONTH, DAY, DAYOFWEEK, HOUR, MINUTE, or SECOND keyword expected after EXTRACT keyword");
            node->Code = part->Code;
            node->DataType = eftInteger;
            expectKeyword("FROM", "FROM keyword expected after second EXTRACT function argument");
            node->Left = ParsePrimary(flags).release();
            close("Right parentheses expected after EXTRACT function arguments");
            break;
        }
        case ExpCode::Abs:
            // ABS starts as integer and ROUND as float; each argument is one sum.
            node->DataType = eftInteger;
            node->Left = ParseSum(flags).release();
            close("Right parentheses expected after ABS function argument");
            break;
        case ExpCode::Round:
            node->DataType = eftFloat;
            node->Left = ParseSum(flags).release();
            // The TO operand of ROUND is optional and goes to Right.
            if (IsKeyword("TO")) {
                NextToken();
                node->Right = ParseSum(flags).release();
            }
            close("Right parentheses expected after ROUND function arguments");
            break;
        case ExpCode::If:
            // IF(cond THEN a ELSE b) puts a full condition in Left and the branches in Right and
            // Third; TooDeep walks Third as an operand.
            node->Left = ParseOr(flags).release();
            expectKeyword("THEN", "THEN keyword expected after first IF function argument");
            node->Right = ParseSum(flags).release();
            expectKeyword("ELSE", "ELSE keyword expected after second IF function argument");
            node->Third = ParseSum(flags).release();
            close("Right parentheses expected after IF function arguments");
            break;
    }
    return node;
}

void TExpressionParser::ParseDataType(TExpToken* node, std::uint8_t flags, bool optional) {
    // When optional is set and there is no type keyword, nothing is consumed and the node is left
    // unchanged.
    const TDataTypeKeyword* keyword = nullptr;
    for (const auto& k : kDataTypes)
        if (IsKeyword(k.Word)) keyword = &k;
    if (!keyword) {
        if (optional) return;
        RaiseUnexpected("SQL data type keyword expected, instead found '");
    }
    node->DataType = keyword->Type;
    node->SubType = keyword->SubType;
    NextToken();
    const std::string word = keyword->Word;
    switch (keyword->Args) {
        case TTypeArgs::None:
            break;
        // DECIMAL(10, 2) gives Right 10 with 2 chained behind it. DECIMAL(10) leaves only Right,
        // and no parenthesis leaves both unset.
        case TTypeArgs::PrecisionScale:
            if (!IsTokenKind('(')) break;
            NextToken();
            node->Right = ParsePrimary(flags).release();
            if (IsTokenKind(')')) {
                NextToken();
                break;
            }
            Expect(',', "Comma expected after first " + word + " argument, instead found '");
            // The precision is never used; one that is no plain value is refused
            // like a length.
            CheckChainable(node->Right, "Length argument must be an integer in ");
            node->Right->Right = ParsePrimary(flags).release();
            Expect(')', "Right parentheses expected after " + word + " data type arguments, instead found '");
            break;
        // CHAR, CHARACTER and VARCHAR require a single length in parentheses, kept in Right.
        case TTypeArgs::Length: {
            const bool isVarchar = word == "VARCHAR";
            const std::string shown = isVarchar ? "VARCHAR" : "CHARACTER or CHAR";
            Expect('(', "Left parentheses expected after " + shown + " data type, instead found '");
            node->Right = ParsePrimary(flags).release();
            Expect(')', "Right parentheses expected after " + shown + " data type arguments, instead found '");
            break;
        }
        // BYTES takes an optional length in Right.
        case TTypeArgs::OptionalLength:
            if (!IsTokenKind('(')) break;
            NextToken();
            node->Right = ParsePrimary(flags).release();
            Expect(')', "Right parentheses expected after CHARACTER data type arguments, instead found '");
            break;
        // BLOB takes two arguments, the second chained behind the first.
        case TTypeArgs::BlobPair:
            Expect('(', "Left parentheses expected after BLOB data type, instead found '");
            node->Right = ParsePrimary(flags).release();
            Expect(',', "Comma expected after first BLOB argument, instead found '");
            CheckChainable(node->Right, "First BLOB type argument must be an integer with the value of 1 in ");
            node->Right->Right = ParsePrimary(flags).release();
            Expect(')', "Right parentheses expected after BLOB data type arguments, instead found '");
            break;
    }
}

// True for UPPER applied directly to a column, as in UPPER(name); nullptr and every other shape
// give false.
bool IsUpperOfColumn(const TExpToken* node) {
    return node && node->Kind == ExpKind::Function && node->Code == ExpCode::Upper && node->Left &&
           node->Left->Kind == ExpKind::Column;
}

}  // namespace vantrel
