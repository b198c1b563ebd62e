#pragma once
// The parser of one SQL statement or sub-select: reads the tokens of its
// statement's expression parser and fills the query's parsed statement (and
// the source tables and result columns its plan starts from). One per
// parse; the statement kinds' clauses are in parse_select.cpp,
// parse_change.cpp and parse_definition.cpp. Every syntax error is raised as
// engine error 11949; whatever a failed parse had built stays owned by the
// query and is released with it.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TExpressionParser;

class TStatementParser {
public:
    explicit TStatementParser(TQueryParts& query);

    // Parses one statement from the parser's current token under the
    // session's language settings; `subSelect` skips the end-of-statement
    // check. Does nothing once the query has executed.
    void Parse(bool subSelect);

private:
    TExpressionParser& Parser() const;
    [[noreturn]] void Fail(const std::string& message) const;
    // The message with the current token's text and a closing quote.
    [[noreturn]] void FailFound(const std::string& prefix) const;
    void Next() const;
    bool Keyword(const char* word) const;
    bool IsName() const;
    bool IsAliasWord() const;
    void ExpectKeyword(const char* word, const std::string& prefix) const;
    void ParseStatement();
    void EndOfStatement(const char* statementName) const;

    // Clause parsers shared by the statement kinds.
    void ParseSourceColumn(TResultField& field);
    TExpToken* ParseWhere(bool allowSubSelects);
    void ParseHaving();
    void ParseInsertColumn(TUpdateField& field);
    void ParseSetColumn(TUpdateField& field);
    void ParseValue(TUpdateValue& value);
    void ParseColumnDefinition(TCreateField& field, bool typeRequired);
    void ParseIndexColumn(TCreateIndex& index);
    void ParseIndexName();
    void ParseLanguage();
    void ParseEncrypted();

    // Integer options: a plain integer, optionally signed, within the range,
    // else an error naming the option and the value.
    struct TIntegerOption;
    std::int64_t ParseIntegerOption(const TIntegerOption& option);
    void ParseColumnPosition(TCreateField& field);
    void ParseBlobBlockSize();
    void ParseUserVersions();
    void ParseNextAutoInc();
    void ParseCommitInterval();

    // SELECT.
    void ParseSelect();
    TSourceTable& ParseTableReference(bool join, TJoinKind kind);
    void ParseJoin();
    template <class Item>
    void ParseColumnReference(Item& item, const char* expected);
    void ParseGroupByItem();
    void ParseOrderByItem();
    void CheckCorrelationName(const TSourceTable& table) const;

    // INSERT, UPDATE, DELETE.
    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    TSourceTable& ParseTargetTable(const char* firstMessage);
    void ParseChangeOptions(bool allowNoAutoInc);
    // An optional correlation name after an UPDATE's or DELETE's table, with
    // AS or bare; a bare word among `stops` begins the next clause instead.
    void ParseTargetCorrelation(TSourceTable& table, std::initializer_list<const char*> stops);
    // The optional WHERE clause of an UPDATE or DELETE.
    void ParseChangeWhere();

    // Definitions.
    void ParseCreateTable();
    void ParseCreateIndex();
    void ParseAlterTable();
    void ParseDropTable();
    void ParseDropIndex();
    void ParseTargetName(const char* firstMessage);
    void ParseColumnOptions(TCreateField& field, bool alter);
    bool AtIndexClause() const;
    void ParseIndexOptions(TCreateIndex& index);
    void ParseIndexColumns(TCreateIndex& index);
    void ParseCompression(TCreateIndex& index);
    void ParseIndexClause(TCreateIndex& index);
    void ParseTableOptions(bool alter);

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
};

}  // namespace vantrel
