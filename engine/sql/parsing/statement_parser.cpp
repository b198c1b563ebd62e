// Parsing of a statement: dispatch on the first keywords, the end of a
// statement, and the clause parsers and options the statement kinds share.
#include "engine/sql/parsing/statement_parser.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/sql/parsing/clause_context.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_checker.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/text/language_list.h"
#include "engine/support/text/language_settings.h"
#include "platform/rtl/exception.h"

namespace vantrel {
namespace {

// Any function whose code lies in the range Sum through Avg counts as an aggregate.
// ParseSourceColumn maps codes in that range other than Sum, Min, Max and Avg to Count.
bool IsAggregate(const TExpToken& node) {
    return node.Kind == ExpKind::Function && node.Code >= ExpCode::Sum && node.Code <= ExpCode::Avg;
}

// Whether any node of the tree satisfies `test`; walked without recursion.
template <class Test>
bool AnyNode(const TExpToken* root, Test test) {
    // The walk uses an explicit stack over Left, Right and Third, so deep trees cannot overflow
    // the call stack. It stops at the first match and returns false for a null root.
    std::vector<const TExpToken*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (test(*node)) return true;
        for (const TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
    return false;
}

// A quoted string where a column is expected names the column; the node
// keeps its former type for the checker.
void QuotedStringToColumn(TExpToken& token) {
    // Parameters and non-string constants are left untouched. For a string constant, the original
    // type, subtype, size and scale are copied into the Saved fields before the node becomes a
    // column named by its text.
    if (token.Kind != ExpKind::Constant || token.IsParameter || token.DataType != eftString) return;
    token.SavedType = token.DataType;
    token.SavedSubType = token.SubType;
    token.SavedSize = static_cast<std::uint32_t>(token.DataSize);
    token.SavedScale = token.Scale;
    token.ColumnName = token.Text;
    token.Kind = ExpKind::Column;
}

// The column name a definition token gives: a quoted string its text.
std::string DefinedName(const TExpToken& token) {
    // A non-parameter constant, such as a quoted name, gives its text. Every other token gives its
    // ColumnName.
    if (token.Kind == ExpKind::Constant && !token.IsParameter) return token.Text;
    return token.ColumnName;
}

}  // namespace

// ---- helpers -------------------------------------------------------------

TStatementParser::TStatementParser(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), plan_(query.Plan()) {}

// Every helper below reads tokens through the statement's expression parser, so they all share one
// current token.
TExpressionParser& TStatementParser::Parser() const { return query_.Statement()->Parser(); }

void TStatementParser::Fail(const std::string& message) const {
    RaiseEngineError(err::SqlError, {}, {}, {}, message);
}

// The message prefixes end with an opening quote. This appends the current token's text and closes
// the quote.
void TStatementParser::FailFound(const std::string& prefix) const { Fail(prefix + Parser().TokenText() + "'"); }

void TStatementParser::Next() const { Parser().NextToken(); }

bool TStatementParser::Keyword(const char* word) const { return Parser().IsKeyword(word); }

bool TStatementParser::IsName() const {
    return Parser().IsTokenKind(TokenKind::Identifier) || Parser().IsTokenKind(TokenKind::QuotedString);
}

bool TStatementParser::IsAliasWord() const { return IsName() || Parser().IsTokenKind(TokenKind::BracketedName); }

// The keyword is consumed only when it matches. Otherwise FailFound reports the token found.
void TStatementParser::ExpectKeyword(const char* word, const std::string& prefix) const {
    if (!Keyword(word)) FailFound(prefix);
    Next();
}

// ---- statement -----------------------------------------------------------

void TStatementParser::Parse(bool subSelect) {
    // A query whose run has already executed is not parsed again. Otherwise the query is reset
    // before the subselect flag and the parser state are set.
    if (query_.Run().Executed()) return;
    query_.Reset();
    query_.SetSubSelect(subSelect);
    TExpressionParser& parser = Parser();
    parser.ErrorCode = err::SqlError;
    parser.TableName.clear();
    const TDataSession* session = query_.Session();
    // Date, time and number constants read in the session's formats.
    const TLanguageSettingsSwitch use(session ? session->LanguageID : 0, session ? session->SortID : 0);
    ParseStatement();
}

// The first keyword stays the current token for SELECT, INSERT, UPDATE and DELETE, and each of
// their parsers skips it. After CREATE, an index option word such as UNIQUE or NOCASE also selects
// CREATE INDEX.
void TStatementParser::ParseStatement() {
    if (Keyword("SELECT")) {
        parsed_.Kind = TStatementKind::Select;
        ParseSelect();
    } else if (Keyword("INSERT")) {
        parsed_.Kind = TStatementKind::Insert;
        ParseInsert();
    } else if (Keyword("UPDATE")) {
        parsed_.Kind = TStatementKind::Update;
        ParseUpdate();
    } else if (Keyword("DELETE")) {
        parsed_.Kind = TStatementKind::Delete;
        ParseDelete();
    } else if (Keyword("CREATE")) {
        Next();
        if (Keyword("TABLE")) {
            parsed_.Kind = TStatementKind::CreateTable;
            ParseCreateTable();
        } else if (Keyword("INDEX") || Keyword("UNIQUE") || Keyword("ASC") || Keyword("ASCENDING") ||
                   Keyword("DESC") || Keyword("DESCENDING") || Keyword("NOCASE")) {
            parsed_.Kind = TStatementKind::CreateIndex;
            ParseCreateIndex();
        } else {
            FailFound("TABLE or INDEX keyword expected, instead found '");
        }
    } else if (Keyword("ALTER")) {
        Next();
        if (!Keyword("TABLE")) FailFound("TABLE keyword expected, instead found '");
        parsed_.Kind = TStatementKind::AlterTable;
        ParseAlterTable();
    } else if (Keyword("DROP")) {
        Next();
        if (Keyword("TABLE")) {
            parsed_.Kind = TStatementKind::DropTable;
            ParseDropTable();
        } else if (Keyword("INDEX")) {
            parsed_.Kind = TStatementKind::DropIndex;
            ParseDropIndex();
        } else {
            FailFound("TABLE or INDEX keyword expected, instead found '");
        }
    } else {
        FailFound("SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found '");
    }
}

// A ";" ends the statement and stays the current token: nothing after it is
// read.
void TStatementParser::EndOfStatement(const char* statementName) const {
    // Inside a subselect any token may follow, because the enclosing statement parses what comes
    // next.
    if (query_.IsSubSelect() || Parser().IsTokenKind(';') || Parser().IsTokenKind(TokenKind::End)) return;
    FailFound(std::string("End of ") + statementName + " statement expected, instead found '");
}

// ---- clauses -------------------------------------------------------------

void TStatementParser::ParseSourceColumn(TResultField& field) {
    TExpressionParser& parser = Parser();
    const TClauseContext context(parser, "source column expression");
    // MarkPosition and MarkedText capture the source text of the expression, which is stored as
    // ExpressionText.
    parser.MarkPosition();
    TExpTokenPtr tree(
        parser.ParseExpression(ParseFlag::Aggregates | ParseFlag::AllColumns | ParseFlag::Predicates));
    if (!tree) Fail("Source column expression is empty");
    bool expression = true;
    // A plain column is not an expression field: its qualifier and name are copied and the tree is
    // still kept.
    if (tree->Kind == ExpKind::Column) {
        field.CorrelationName = tree->TableQualifier;
        field.SetColumnName(tree->ColumnName);
        expression = false;
    } else if (IsAggregate(*tree)) {
        switch (tree->Code) {
            case ExpCode::Sum: field.Aggregate = TAggregateKind::Sum; break;
            case ExpCode::Min: field.Aggregate = TAggregateKind::Min; break;
            case ExpCode::Max: field.Aggregate = TAggregateKind::Max; break;
            case ExpCode::Avg: field.Aggregate = TAggregateKind::Avg; break;
            default: field.Aggregate = TAggregateKind::Count; break;
        }
        if (field.Aggregate == TAggregateKind::Avg) parsed_.HasAvg = true;
        // An aggregate over a single column is a column field. Any other argument, or no argument
        // at all, leaves it an expression field.
        if (const TExpToken* argument = tree->Left) {
            // For example, SUM(MAX(a)) fails here, because the argument subtree contains an
            // aggregate.
            if (AnyNode(argument, IsAggregate)) Fail("Aggregate functions cannot be nested");
            if (argument->Kind == ExpKind::Column) {
                field.CorrelationName = argument->TableQualifier;
                field.SetColumnName(argument->ColumnName);
                field.ResultName.clear();  // the aggregate's default name applies
                expression = false;
            }
        }
    } else if (AnyNode(tree.get(), IsAggregate)) {
        Fail("Aggregate functions cannot be used within expressions");
    }
    if (expression) {
        field.IsExpression = true;
        field.ExpressionText = parser.MarkedText();
        parsed_.HasExpressionColumns = true;
    }
    // The tree is kept for every kind of field, including plain columns and aggregates.
    field.Expression = std::move(tree);
}

// Each call ANDs its condition onto what came before. For example, two ON clauses and a WHERE give
// `(on1 AND on2) AND where`. The returned pointer points into that tree.
TExpToken* TStatementParser::ParseWhere(bool allowSubSelects) {
    const TClauseContext context(Parser(), "WHERE or JOIN clause");
    std::uint8_t flags = ParseFlag::Predicates | ParseFlag::Parameters;
    if (allowSubSelects) flags |= ParseFlag::SubSelects;
    TExpTokenPtr tree(Parser().ParseExpression(flags));
    if (!tree) Fail("WHERE or JOIN clause is empty");
    TExpToken* condition = tree.get();
    if (!parsed_.Where) {
        parsed_.Where = std::move(tree);
    } else {
        // The new AND node takes ownership of both sides through release(). Its Left is the
        // earlier tree and its Right the new condition.
        TExpTokenPtr both(NewExpToken());
        both->Kind = ExpKind::Binary;
        both->Code = ExpCode::And;
        both->Text = "AND";
        both->DataType = eftBoolean;
        both->Left = parsed_.Where.release();
        both->Right = tree.release();
        parsed_.Where = std::move(both);
    }
    return condition;
}

// Only the Aggregates flag is passed, so HAVING gets neither the Predicates nor the Parameters
// flag that WHERE gets.
void TStatementParser::ParseHaving() {
    const TClauseContext context(Parser(), "HAVING clause");
    TExpTokenPtr tree(Parser().ParseExpression(ParseFlag::Aggregates));
    if (!tree) Fail("HAVING clause is empty");
    parsed_.Having = std::move(tree);
}

void TStatementParser::ParseInsertColumn(TUpdateField& field) {
    const TClauseContext context(Parser(), "table column");
    TExpTokenPtr tree(Parser().ParseExpression(0));
    if (!tree) Fail("Table column name is empty");
    // A quoted string names the column, so `"my col"` is read as a column and not as a string
    // constant.
    QuotedStringToColumn(*tree);
    field.CorrelationName = tree->TableQualifier;
    field.ColumnName = tree->ColumnName;
    field.ColumnToken = std::move(tree);
}

void TStatementParser::ParseSetColumn(TUpdateField& field) {
    const TClauseContext context(Parser(), "table column");
    // Only a primary operand is read, so the token after the column is left for the SET parser to
    // read.
    TExpTokenPtr tree(Parser().ParsePrimaryOperand(0));
    if (!tree) Fail("Table column name is empty");
    QuotedStringToColumn(*tree);
    field.CorrelationName = tree->TableQualifier;
    field.ColumnName = tree->ColumnName;
    field.ColumnToken = std::move(tree);
}

void TStatementParser::ParseValue(TUpdateValue& value) {
    TExpressionParser& parser = Parser();
    const TClauseContext context(parser, "value expression");
    parser.MarkPosition();
    TExpTokenPtr tree(parser.ParseExpression(ParseFlag::Parameters));
    if (!tree) Fail("Value expression is empty");
    value.Text = parser.MarkedText();
    value.Expression = std::move(tree);
}

void TStatementParser::ParseColumnDefinition(TCreateField& field, bool typeRequired) {
    TExpressionParser& parser = Parser();
    const TClauseContext context(parser, "table column");
    TExpTokenPtr token(parser.ParsePrimaryOperand(0));
    if (!token) Fail("Table column name is empty");
    // The type goes on a node of its own: the name's node may use its links.
    TExpTokenPtr type(NewExpToken());
    // When a type is not required, a definition with no type leaves DataType as eftNone and
    // returns after the name is stored.
    parser.ParseDataType(type.get(), 0, !typeRequired);
    // A second definition of a REDEFINE names the column's new name.
    if (field.ColumnToken) {
        field.NewName = DefinedName(*token);
        field.NewNameToken = std::move(token);
    } else {
        field.ColumnName = DefinedName(*token);
        field.ColumnToken = std::move(token);
    }
    if (type->DataType == eftNone) return;
    // The type's arguments are checked before any of them are copied into the field, with the
    // target table name passed to the check.
    CheckDataTypeArguments(err::SqlError, parsed_.TargetTableName, "table column", type.get());
    field.TypeGiven = true;
    field.FieldType = type->DataType;
    field.SubType = type->SubType;
    field.Size = type->DataSize;
    field.Decimals = type->Scale;
    field.TypeToken = std::move(type);
}

void TStatementParser::ParseIndexColumn(TCreateIndex& index) {
    const TClauseContext context(Parser(), "index column");
    TExpTokenPtr token(Parser().ParsePrimaryOperand(0));
    if (!token) Fail("Index column name is empty");
    index.ColumnTokens.push_back(std::move(token));
    // Names and tokens are pushed in pairs, so index i of ColumnNames matches index i of
    // ColumnTokens.
    index.ColumnNames.push_back(DefinedName(*index.ColumnTokens.back()));
}

void TStatementParser::ParseIndexName() {
    const TClauseContext context(Parser(), "index name expression");
    TExpTokenPtr token(Parser().ParsePrimaryOperand(0));
    if (!token) Fail("Index name expression is empty");
    // table.index: the point parses as a qualified column.
    if (token->Kind == ExpKind::Column && !token->TableQualifier.empty()) {
        const std::size_t point = token->Text.rfind('.');
        // For the token text `t.i`, the text before the last point becomes the table name, giving
        // t, and the column part gives the index name i.
        parsed_.TargetTableName = point == std::string::npos ? token->TableQualifier : token->Text.substr(0, point);
        parsed_.IndexName = token->ColumnName;
    } else {
        parsed_.IndexName = DefinedName(*token);
    }
}

void TStatementParser::ParseLanguage() {
    Next();
    const std::string language = Parser().TokenText();
    // The word after LANGUAGE is checked before use. SORT is optional, and its name is checked
    // against the language just read.
    if (!IsValidLanguageName(language))
        Fail("Invalid language constant '" + language + "' specified after LANGUAGE keyword");
    parsed_.LanguageID = static_cast<std::int16_t>(LanguageNameToID(language));
    parsed_.LanguageGiven = true;
    Next();
    if (!Keyword("SORT")) return;
    Next();
    const std::string sort = Parser().TokenText();
    if (!IsValidSortName(static_cast<TLanguageID>(parsed_.LanguageID), sort))
        Fail("Invalid sort constant '" + sort + "' specified after SORT keyword");
    parsed_.SortID = static_cast<std::int16_t>(SortNameToID(static_cast<TLanguageID>(parsed_.LanguageID), sort));
    parsed_.SortGiven = true;
    Next();
}

// The word after ENCRYPTED WITH is a password: no message shows it.
void TStatementParser::ParseEncrypted() {
    Next();
    if (!Keyword("WITH")) Fail("WITH keyword expected after ENCRYPTED keyword");
    Next();
    parsed_.Password = Parser().TokenText();
    // An empty password still marks ENCRYPTED as given, but leaves Encrypted false.
    parsed_.Encrypted = !parsed_.Password.empty();
    parsed_.EncryptedGiven = true;
    Next();
}

// ---- integer options -----------------------------------------------------

struct TStatementParser::TIntegerOption {
    // These are shown in error messages: the clause context, and the message used when the input
    // has already ended.
    const char* Context;
    const char* EmptyMessage;
    const char* Name;  // in the message of a refused value
    std::int64_t Minimum;
    std::int64_t Maximum;
    const char* BelowMinimum = nullptr;  // the requirement shown for a value below the range
};

// Accepts only an optionally signed integer constant written with digits alone. Anything else,
// such as a parameter, NULL or a non-integer, gets the range message. A value below the minimum
// gets BelowMinimum when it is set.
std::int64_t TStatementParser::ParseIntegerOption(const TIntegerOption& option) {
    TExpressionParser& parser = Parser();
    const TClauseContext context(parser, option.Context);
    if (parser.IsTokenKind(TokenKind::End)) Fail(option.EmptyMessage);
    parser.MarkPosition();
    bool plain = false;
    std::int64_t value = 0;
    std::string text;
    try {
        TExpTokenPtr tree(parser.ParseSignedOperand(0));
        text = parser.MarkedText();
        const TExpToken* node = tree.get();
        bool negative = false;
        // One leading unary minus or plus is removed, and only a minus flips the sign.
        if (node && node->Kind == ExpKind::Unary && (node->Code == ExpCode::Negate || node->Code == ExpCode::Positive)) {
            negative = node->Code == ExpCode::Negate;
            node = node->Left;
        }
        plain = node && node->Kind == ExpKind::Constant && !node->IsParameter && !node->IsNull &&
                node->DataType == eftInteger && !node->Text.empty() &&
                node->Text.find_first_not_of("0123456789") == std::string::npos;
        if (plain) value = negative ? -static_cast<std::int64_t>(node->IntegerValue()) : node->IntegerValue();
    } catch (const rtl::EConvertError&) {
        // An integer beyond 32 bits.
        text = parser.MarkedText() + parser.TokenText();
    }
    // Every path that misses this return ends in Fail, so the function has no other return.
    if (plain && value >= option.Minimum && value <= option.Maximum) return value;
    std::string requirement = "an integer from " + std::to_string(option.Minimum) + " to " + std::to_string(option.Maximum);
    // For example, COMMIT INTERVAL 0 gives 0 < 1, so the message says "must be greater than 0"
    // rather than quoting the range.
    if (plain && value < option.Minimum && option.BelowMinimum) requirement = option.BelowMinimum;
    Fail(std::string(option.Name) + " specified (" + text + ") is invalid, it must be " + requirement);
}

void TStatementParser::ParseColumnPosition(TCreateField& field) {
    // The accepted range is 1 to 65535, which fits the 16-bit AtPosition.
    static const TIntegerOption option{"column position", "column position is empty", "AT column position", 1,
                                       std::numeric_limits<std::uint16_t>::max()};
    field.AtPosition = static_cast<std::uint16_t>(ParseIntegerOption(option));
}

void TStatementParser::ParseBlobBlockSize() {
    // The accepted range is 0 to 65535, so zero is allowed here, unlike the column position.
    static const TIntegerOption option{"BLOB block size", "BLOB block size is empty", "BLOB BLOCK SIZE", 0,
                                       std::numeric_limits<std::uint16_t>::max()};
    parsed_.BlobBlockSize = static_cast<std::uint16_t>(ParseIntegerOption(option));
}

void TStatementParser::ParseNextAutoInc() {
    // The full 32-bit signed range is accepted, so a leading minus gives a negative last value.
    static const TIntegerOption option{"next auto-increment number", "Next auto-increment number is empty",
                                       "LAST AUTOINC", std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()};
    parsed_.LastAutoInc = static_cast<std::int32_t>(ParseIntegerOption(option));
}

void TStatementParser::ParseCommitInterval() {
    static const TIntegerOption option{"commit interval", "Commit interval is empty", "COMMIT INTERVAL", 1,
                                       std::numeric_limits<std::int32_t>::max(), "greater than 0"};
    // The cast is exact because the range check already limits the value to 1 through the 32-bit
    // maximum.
    parsed_.CommitInterval = static_cast<std::int32_t>(ParseIntegerOption(option));
    parsed_.CommitIntervalGiven = true;
}

// USER MAJOR VERSION n [USER MINOR VERSION m]: a first USER must be the major.
void TStatementParser::ParseUserVersions() {
    // The two options differ only in the name shown when a value is refused.
    static const TIntegerOption major{"user version number", "User version number is empty", "USER MAJOR VERSION", 0,
                                      std::numeric_limits<std::uint16_t>::max()};
    static const TIntegerOption minor{"user version number", "User version number is empty", "USER MINOR VERSION", 0,
                                      std::numeric_limits<std::uint16_t>::max()};
    Next();
    ExpectKeyword("MAJOR", "MAJOR keyword expected after USER keyword, instead found '");
    ExpectKeyword("VERSION", "VERSION keyword expected after MAJOR keyword, instead found '");
    parsed_.UserMajorVersion = static_cast<std::uint16_t>(ParseIntegerOption(major));
    parsed_.UserMajorVersionGiven = true;
    // The minor version is read only right after the major one. Any other token after the major
    // number returns without it.
    if (!Keyword("USER")) return;
    Next();
    ExpectKeyword("MINOR", "MINOR keyword expected after USER keyword, instead found '");
    ExpectKeyword("VERSION", "VERSION keyword expected after MINOR keyword, instead found '");
    parsed_.UserMinorVersion = static_cast<std::uint16_t>(ParseIntegerOption(minor));
    parsed_.UserMinorVersionGiven = true;
}

}  // namespace vantrel
