// INSERT (VALUES or SELECT), UPDATE and DELETE, with NOAUTOINC and COMMIT
// INTERVAL.
#include <algorithm>
#include <memory>
#include <utility>

#include "engine/sql/parsing/statement_parser.h"
#include "engine/support/expression/expression_parser.h"

namespace vantrel {

// The target of a data-change statement: FROM number 1, opened writable.
TSourceTable& TStatementParser::ParseTargetTable(const char* firstMessage) {
    // The first token must be a name; MEMORY counts as a name here and is only then taken as a
    // keyword, so a second name check follows it.
    if (!IsName()) FailFound(firstMessage);
    query_.SetRequestLive(true);
    // The target is appended to the plan's source tables and gets FROM number 1 before its name is
    // known.
    plan_.SourceTables.push_back(std::make_unique<TSourceTable>(&query_));
    TSourceTable& table = *plan_.SourceTables.back();
    table.FromNumber = 1;
    if (Keyword("MEMORY")) {
        table.InMemory = true;
        Next();
        // After MEMORY the real table name must follow; only INSERT's message mentions the INTO
        // keyword.
        if (!IsName())
            FailFound(parsed_.Kind == TStatementKind::Insert ? "Table name expected after INTO keyword, instead found '"
                                                             : "Table name expected, instead found '");
    }
    table.SetTableName(Parser().TokenText());
    Next();
    return table;
}

void TStatementParser::ParseChangeOptions(bool allowNoAutoInc) {
    // NOAUTOINC is read only where the caller allows it, and only before COMMIT INTERVAL; DELETE
    // passes false, so there the word is left unread for EndOfStatement.
    if (allowNoAutoInc && Keyword("NOAUTOINC")) {
        Next();
        parsed_.NoAutoInc = true;
    }
    if (Keyword("COMMIT")) {
        Next();
        ExpectKeyword("INTERVAL", "INTERVAL keyword expected after COMMIT keyword, instead found '");
        ParseCommitInterval();
    }
}

void TStatementParser::ParseTargetCorrelation(TSourceTable& table, std::initializer_list<const char*> stops) {
    // With AS a name must follow. Without AS, a name is taken as the correlation only when it is
    // none of the caller's stop words; for example, in UPDATE t SET the SET is left for the
    // caller.
    if (Keyword("AS")) {
        Next();
        if (!IsName()) FailFound("Symbol or string expected after AS keyword, instead found '");
    } else if (!IsName() || std::any_of(stops.begin(), stops.end(), [&](const char* word) { return Keyword(word); })) {
        return;
    }
    table.SetCorrelationName(Parser().TokenText());
    Next();
}

void TStatementParser::ParseChangeWhere() {
    if (!Keyword("WHERE")) return;
    // The flag is set before ParseWhere runs, whatever that call goes on to find.
    parsed_.HasWhereOrOnConditions = true;
    Next();
    ParseWhere(true);
}

void TStatementParser::ParseInsert() {
    Next();
    ExpectKeyword("INTO", "INTO keyword expected, instead found '");
    TSourceTable& table = ParseTargetTable("Table name expected after INTO clause, instead found '");
    // INSERT takes a correlation name without AS: any name except VALUES or SELECT.
    if (IsName() && !Keyword("VALUES") && !Keyword("SELECT")) {
        table.SetCorrelationName(Parser().TokenText());
        Next();
    }
    if (Parser().IsTokenKind('(')) {
        Next();
        for (;;) {
            // Each listed column becomes one update field, in the order written.
            parsed_.UpdateFields.push_back(std::make_unique<TUpdateField>(&query_));
            ParseInsertColumn(*parsed_.UpdateFields.back());
            if (!Parser().IsTokenKind(',')) break;
            Next();
        }
        if (!Parser().IsTokenKind(')'))
            FailFound("Right parentheses expected after list of table columns, instead found '");
        Next();
    } else {
        // Without a column list, a single field named "*" stands for the whole column list.
        parsed_.UpdateFields.push_back(std::make_unique<TUpdateField>(&query_));
        parsed_.UpdateFields.back()->ColumnName = "*";
    }
    if (Keyword("VALUES")) {
        Next();
        if (!Parser().IsTokenKind('('))
            FailFound("Left parentheses expected after VALUES keyword, instead found '");
        Next();
        for (;;) {
            // Each value is appended in order, so with a column list the values pair with
            // UpdateFields by position.
            parsed_.UpdateValues.push_back(std::make_unique<TUpdateValue>(&query_));
            ParseValue(*parsed_.UpdateValues.back());
            if (!Parser().IsTokenKind(',')) break;
            Next();
        }
        if (!Parser().IsTokenKind(')')) FailFound("Right parentheses expected after list of values, instead found '");
        Next();
    } else {
        if (!Keyword("SELECT")) FailFound("VALUES or SELECT  keyword expected, instead found '");
        parsed_.InsertSelect = true;
        // The SELECT source is parsed by a parser of its own into a new sub-query, which asks for
        // a live result and is marked as the insert's source.
        TQueryParts& select = query_.Statement()->AddSubQuery();
        select.SetRequestLive(true);
        select.Parsed().InsertSelectSource = true;
        TStatementParser(select).Parse(true);
    }
    // The options follow the VALUES list or the sub-select.
    ParseChangeOptions(true);
    EndOfStatement("INSERT");
}

void TStatementParser::ParseUpdate() {
    Next();
    ParseTargetCorrelation(ParseTargetTable("Table name expected, instead found '"), {"SET"});
    ExpectKeyword("SET", "SET keyword expected, instead found '");
    for (;;) {
        parsed_.UpdateFields.push_back(std::make_unique<TUpdateField>(&query_));
        // Each SET pair appends one field and one value, which keeps UpdateFields and UpdateValues
        // aligned by index.
        ParseSetColumn(*parsed_.UpdateFields.back());
        if (!Parser().IsTokenKind('='))
            FailFound("Assignment (=) operator expected after column name, instead found '");
        Next();
        parsed_.UpdateValues.push_back(std::make_unique<TUpdateValue>(&query_));
        ParseValue(*parsed_.UpdateValues.back());
        if (!Parser().IsTokenKind(',')) break;
        Next();
    }
    ParseChangeWhere();
    ParseChangeOptions(true);
    EndOfStatement("UPDATE");
}

void TStatementParser::ParseDelete() {
    Next();
    ExpectKeyword("FROM", "FROM keyword expected, instead found '");
    // WHERE, NOJOINOPTIMIZE and COMMIT are stop words here, so they are never taken as a
    // correlation name after the table.
    ParseTargetCorrelation(ParseTargetTable("Table name expected, instead found '"),
                           {"WHERE", "NOJOINOPTIMIZE", "COMMIT"});
    ParseChangeWhere();
    ParseChangeOptions(false);
    EndOfStatement("DELETE");
}

}  // namespace vantrel
