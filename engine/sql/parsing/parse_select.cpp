// SELECT: select list, INTO, FROM with joins, WHERE, GROUP BY, HAVING,
// ORDER BY and the result table's options.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/sql/parsing/statement_parser.h"
#include "engine/support/expression/expression_parser.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// Marks an ON condition for the planner: its root and the NOT, AND, OR and
// comparison nodes reached through NOT, AND and OR come from an ON clause;
// comparisons between columns also record the join kind.
void MarkJoinCondition(TExpToken* root, TJoinKind kind) {
    // The stack holds nodes still to visit. Only children of NOT, AND and OR are pushed, so
    // comparisons inside function arguments or comparison operands are never reached.
    std::vector<TExpToken*> pending{root};
    bool isRoot = true;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        const bool logical = IsNotAndOr(*node);
        const bool comparison = IsComparison(*node);
        // The root is marked whatever its kind, so a single-column ON condition such as `ON
        // t.flag` is still marked.
        if (isRoot || logical || comparison) node->JoinMark |= kOnClauseMark;
        isRoot = false;
        // Only a comparison with columns on both sides gets the join kind. It replaces the bits
        // under kJoinKindMask and keeps the other bits, including the ON mark set just above.
        if (comparison && ReadsColumns(node->Left) && ReadsColumns(node->Right))
            node->JoinMark = static_cast<std::uint8_t>((node->JoinMark & ~kJoinKindMask) | static_cast<std::uint8_t>(kind));
        if (logical) {
            if (node->Left) pending.push_back(node->Left);
            if (node->Right) pending.push_back(node->Right);
        }
    }
}

// 16 bits of a written column number; larger numbers wrap and are refused
// by the planner's range check.
std::uint16_t ColumnNumber(const std::string& digits) {
    std::uint16_t value = 0;
    // Each step keeps the value modulo 65536. For example, "65537" yields 1. The digits come from
    // an integer token, so no other characters are expected.
    for (const char c : digits) value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
    return value;
}

}  // namespace

// Next() steps past SELECT. ALL is accepted and changes nothing, and DISTINCT only sets a flag.
// Clauses are then read in one fixed order: select list, INTO, FROM, WHERE, GROUP BY, HAVING,
// ORDER BY, WITH LOCKS, LANGUAGE, ENCRYPTED, NOJOINOPTIMIZE.
void TStatementParser::ParseSelect() {
    Next();
    if (Keyword("ALL")) Next();
    if (Keyword("DISTINCT")) {
        parsed_.Distinct = true;
        Next();
    }

    // Select list.
    for (;;) {
        // The field goes into the plan before its expression is parsed. The unique_ptr keeps the
        // object in place, so the reference stays valid as more fields are appended.
        plan_.ResultFields.push_back(std::make_unique<TResultField>(&query_));
        TResultField& field = *plan_.ResultFields.back();
        ParseSourceColumn(field);
        bool alias = false;
        if (Keyword("AS")) {
            Next();
            if (!IsAliasWord()) FailFound("Symbol or string expected after AS keyword, instead found '");
            alias = true;
        } else if (IsAliasWord() && !Keyword("INTO") && !Keyword("FROM")) {
            alias = true;
        }
        if (alias) {
            field.ResultName = Parser().TokenText();
            field.DefaultName = false;
            Next();
            // An alias of the form `x.y` keeps only the part after the point as the result name.
            // The part before it is dropped.
            if (Parser().IsTokenKind('.')) {
                Next();
                if (!IsAliasWord()) FailFound("Symbol or string expected after table correlation name, instead found '");
                field.ResultName = Parser().TokenText();
                Next();
            }
        }
        // Only a comma continues the list. Any other token ends it and is checked by the INTO/FROM
        // tests below.
        if (!Parser().IsTokenKind(',')) break;
        Next();
    }

    if (Keyword("INTO")) {
        Next();
        // Any INTO clause turns the request's live setting off, whether or not MEMORY follows.
        query_.SetRequestLive(false);
        if (Keyword("MEMORY")) {
            Next();
            parsed_.Memory = true;
            if (!IsName()) FailFound("Result table name expected in INTO MEMORY clause, instead found '");
        } else if (!IsName()) {
            FailFound("Result table name expected in INTO clause, instead found '");
        }
        parsed_.TargetTableName = Parser().TokenText();
        Next();
    }

    ExpectKeyword("FROM", "FROM keyword expected, instead found '");
    for (;;) {
        // Each comma-separated item starts with a plain table, and any JOIN, INNER, LEFT or RIGHT
        // chain follows it before the next comma.
        ParseTableReference(false, TJoinKind::Plain);
        while (Keyword("JOIN") || Keyword("INNER") || Keyword("LEFT") || Keyword("RIGHT")) {
            ParseJoin();
            // Every join brings an ON condition, which ParseJoin ANDs into the WHERE tree, so the
            // flag is set even when no WHERE clause follows.
            parsed_.HasWhereOrOnConditions = true;
        }
        // FULL is refused here, after the joins, because ParseJoin does not recognise it as a join
        // start.
        if (Keyword("FULL")) Fail("Full outer joins are currently not supported in Vantrel SQL SELECT statements");
        if (!Parser().IsTokenKind(',')) break;
        // A comma between tables counts as a join too, although it carries no ON condition.
        parsed_.HasJoin = true;
        Next();
    }

    if (Keyword("WHERE")) {
        parsed_.HasWhereOrOnConditions = true;
        Next();
        // Subselects are allowed only here. The condition is ANDed onto any ON conditions already
        // kept in parsed_.Where.
        ParseWhere(true);
    }
    if (Keyword("GROUP")) {
        Next();
        ExpectKeyword("BY", "BY keyword expected after GROUP keyword, instead found '");
        parsed_.Grouped = true;
        for (;;) {
            ParseGroupByItem();
            if (!Parser().IsTokenKind(',')) break;
            Next();
        }
    }
    if (Keyword("HAVING")) {
        Next();
        parsed_.HavingGiven = parsed_.HavingPresent = true;
        ParseHaving();
    }
    if (Keyword("ORDER")) {
        Next();
        ExpectKeyword("BY", "BY keyword expected after ORDER keyword, instead found '");
        parsed_.OrderByGiven = true;
        for (;;) {
            ParseOrderByItem();
            if (!Parser().IsTokenKind(',')) break;
            Next();
        }
        // NOCASE follows the whole ORDER BY list, so it is one setting for all items, not one per
        // item.
        if (Keyword("NOCASE")) {
            parsed_.OrderByNoCase = true;
            Next();
        }
    }
    if (Keyword("WITH")) {
        Next();
        ExpectKeyword("LOCKS", "LOCKS keyword expected after WITH keyword, instead found '");
        parsed_.WithLocks = true;
    }
    // These options are only recognised in this order. Any other order leaves a word unread, and
    // EndOfStatement refuses it.
    if (Keyword("LANGUAGE")) ParseLanguage();
    if (Keyword("ENCRYPTED")) ParseEncrypted();
    if (Keyword("NOJOINOPTIMIZE")) {
        Next();
        parsed_.NoJoinOptimize = true;
    }
    EndOfStatement("SELECT");
}

// A table of FROM (appended) or of a join (a right-joined table goes to the
// front of the source list); MEMORY, the name and the correlation name.
TSourceTable& TStatementParser::ParseTableReference(bool join, TJoinKind kind) {
    auto made = std::make_unique<TSourceTable>(&query_);
    TSourceTable& table = *made;
    // A right-joined table is inserted at index 0, so in `a RIGHT JOIN b` the list becomes b, a.
    if (join && kind == TJoinKind::Right)
        plan_.SourceTables.insert(plan_.SourceTables.begin(), std::move(made));
    else
        plan_.SourceTables.push_back(std::move(made));
    if (Keyword("MEMORY")) {
        table.InMemory = true;
        Next();
    }
    if (!IsName())
        FailFound(join ? "Table name expected after JOIN keyword, instead found '"
                       : "Table name expected after FROM keyword, instead found '");
    // FromNumber is the list size after insertion. An appended table gets its 1-based position. A
    // right-joined table gets the size as well, so in `a RIGHT JOIN b` b gets 2 while it sits at
    // index 0.
    table.FromNumber = static_cast<std::uint16_t>(plan_.SourceTables.size());
    table.SetTableName(Parser().TokenText());
    Next();
    if (Keyword("AS")) {
        Next();
        if (!IsName()) FailFound("Symbol or string expected after AS keyword, instead found '");
        table.SetCorrelationName(Parser().TokenText());
        Next();
    } else if (IsName()) {
        static const char* const kFromEnds[] = {"LEFT",  "RIGHT",  "INNER", "JOIN", "WHERE",
                                                "ORDER", "GROUP",  "HAVING", "WITH", "ENCRYPTED"};
        bool ends = false;
        if (join) {
            ends = Keyword("ON");
        } else {
            for (const char* word : kFromEnds) ends = ends || Keyword(word);
            if (parsed_.InsertSelectSource) ends = ends || Keyword("NOAUTOINC") || Keyword("COMMIT");
        }
        if (!ends) {
            table.SetCorrelationName(Parser().TokenText());
            Next();
        }
    }
    // Called after the table is in the list, so each new table is compared against every table
    // parsed before it.
    CheckCorrelationName(table);
    return table;
}

// The comparison ignores case and skips only the same object. For example, aliases `X` and `x` on
// two tables fail.
void TStatementParser::CheckCorrelationName(const TSourceTable& table) const {
    for (const auto& other : plan_.SourceTables) {
        if (other.get() != &table && SameTextIgnoreCase(other->CorrelationName, table.CorrelationName))
            Fail("Duplicate table correlation name '" + table.CorrelationName + "' found in source tables");
    }
}

// A bare JOIN gives an inner join. In each branch the current token is JOIN when the shared Next()
// below skips it.
void TStatementParser::ParseJoin() {
    parsed_.HasJoin = true;
    TJoinKind kind = TJoinKind::Inner;
    if (Keyword("INNER")) {
        Next();
        if (!Keyword("JOIN")) FailFound("JOIN keyword expected after INNER keyword, instead found '");
    } else if (Keyword("LEFT") || Keyword("RIGHT")) {
        const bool left = Keyword("LEFT");
        kind = left ? TJoinKind::Left : TJoinKind::Right;
        Next();
        // OUTER is optional after LEFT or RIGHT and changes nothing.
        if (Keyword("OUTER")) Next();
        if (!Keyword("JOIN"))
            FailFound(left ? "JOIN keyword expected after LEFT or OUTER keyword, instead found '"
                           : "JOIN keyword expected after RIGHT or OUTER keyword, instead found '");
    }
    Next();
    TSourceTable& joined = ParseTableReference(true, kind);
    ExpectKeyword("ON", "ON keyword expected in JOIN clause, instead found '");
    // No subselects are allowed in ON. The returned pointer is not owned here: the tree is kept
    // inside parsed_.Where, ANDed with earlier conditions.
    TExpToken* on = ParseWhere(false);
    // Marks are written on nodes that stay owned by parsed_.Where, so the planner sees them
    // through both the WHERE tree and OnClauses.
    MarkJoinCondition(on, kind);
    // Each entry pairs the ON condition with the joined table and the join kind, in the order the
    // joins were written.
    parsed_.OnClauses.push_back({on, &joined, kind});
}

// A GROUP BY or ORDER BY item: `[correlation.]column` or a column number.
template <class Item>
void TStatementParser::ParseColumnReference(Item& item, const char* expected) {
    // A name followed by a point is `correlation.column`: the first word moves to CorrelationName
    // and the word after the point becomes the column name.
    if (IsAliasWord()) {
        item.ColumnName = Parser().TokenText();
        Next();
        if (Parser().IsTokenKind('.')) {
            Next();
            item.CorrelationName = std::move(item.ColumnName);
            item.ColumnName = Parser().TokenText();
            Next();
        }
    } else if (Parser().IsTokenKind(TokenKind::Integer)) {
        item.ColumnNumber = ColumnNumber(Parser().TokenText());
        Next();
    } else {
        FailFound(expected);
    }
}

void TStatementParser::ParseGroupByItem() {
    parsed_.GroupBy.push_back(std::make_unique<TGroupByField>(&query_));
    ParseColumnReference(*parsed_.GroupBy.back(),
                         "Column name or column number expected in GROUP BY clause, instead found '");
}

// Items are ascending unless DESC or DESCENDING follows. ASC and ASCENDING are only skipped.
void TStatementParser::ParseOrderByItem() {
    parsed_.OrderBy.push_back(std::make_unique<TOrderByField>(&query_));
    TOrderByField& item = *parsed_.OrderBy.back();
    ParseColumnReference(item, "Column name or column number expected in ORDER BY clause, instead found '");
    if (Keyword("ASC") || Keyword("ASCENDING")) {
        Next();
    } else if (Keyword("DESC") || Keyword("DESCENDING")) {
        item.Descending = true;
        Next();
    }
}

}  // namespace vantrel
