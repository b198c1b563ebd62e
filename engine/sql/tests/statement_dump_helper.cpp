/*
 * Turns parsed statements into the compact one-line text the parser tests compare against, and
 * turns a thrown engine error into a short "code: message" string. DumpStatement walks the main
 * query and then each further query of the statement as a sub-select. DumpQuery prints the flags,
 * the plan's source tables and result columns, then the parsed clauses and options, and calls
 * DumpTree for every expression. DumpTree and Chain recurse through expression nodes: operators
 * print in prefix form and leaves print through Leaf. Apart from the statement kind, a part is
 * printed only when it is set, so an absent clause leaves no trace in the text.
 */
#include "statement_dump.h"

#include <cstdio>

#include "engine/storage/session/data_directory.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/path_utils.h"

namespace vantrel::testing_support {
namespace {

// Kinds not listed here, and any value outside them, print as NONE rather than failing.
const char* KindName(TStatementKind kind) {
    switch (kind) {
        case TStatementKind::Select: return "SELECT";
        case TStatementKind::Insert: return "INSERT";
        case TStatementKind::Update: return "UPDATE";
        case TStatementKind::Delete: return "DELETE";
        case TStatementKind::CreateTable: return "CREATE TABLE";
        case TStatementKind::AlterTable: return "ALTER TABLE";
        case TStatementKind::DropTable: return "DROP TABLE";
        case TStatementKind::CreateIndex: return "CREATE INDEX";
        case TStatementKind::DropIndex: return "DROP INDEX";
        default: return "NONE";
    }
}

// Gives the empty string for None and any unlisted kind; DumpQuery calls it only when a field has
// an aggregate.
const char* AggregateName(TAggregateKind kind) {
    switch (kind) {
        case TAggregateKind::Sum: return "SUM";
        case TAggregateKind::Min: return "MIN";
        case TAggregateKind::Max: return "MAX";
        case TAggregateKind::Avg: return "AVG";
        case TAggregateKind::Count: return "COUNT";
        default: return "";
    }
}

// Plain and every unlisted kind print as plain, so an unknown join kind reads the same as a plain
// one in a dump.
const char* JoinName(TJoinKind kind) {
    switch (kind) {
        case TJoinKind::Inner: return "inner";
        case TJoinKind::Left: return "left";
        case TJoinKind::Right: return "right";
        default: return "plain";
    }
}

// The checks run in order: column first, then sub-select, then parameter, then NULL, and only then
// the constant's data type. A column prints as written when Text is set, otherwise by its resolved
// name. Types other than string, integer and boolean print their raw text, so a constant written
// 1.5 stays 1.5.
std::string Leaf(const TExpToken* node) {
    if (node->Kind == ExpKind::Column) return node->Text.empty() ? node->ColumnName : node->Text;
    if (node->Kind == ExpKind::SubSelect) return "(SELECT)";
    if (node->IsParameter) return node->Text == "?" ? "?" : "?" + node->Text;  // a test may number them
    if (node->IsNull) return "NULL";
    switch (node->DataType) {
        case eftString: return "'" + node->StringValue() + "'";
        case eftInteger: return std::to_string(node->IntegerValue());
        case eftBoolean: return node->WordValue() ? "TRUE" : "FALSE";
        default: return node->Text;
    }
}

// Constants, columns and sub-selects are leaves; every other node kind is dumped as an operator
// with its children.
bool IsLeaf(const TExpToken* node) {
    return node->Kind == ExpKind::Column || node->Kind == ExpKind::Constant || node->Kind == ExpKind::SubSelect;
}

// A leaf's Right links the next item of a list.
std::string Chain(const TExpToken* node) {
    std::string out = DumpTree(node);
    // Only leaves follow Right, because for an operator Right is its second operand, which
    // DumpTree already prints. So the IN list 1, 2, 3 prints as "1 2 3" inside (IN e 1 2 3).
    if (IsLeaf(node) && node->Right) out += " " + Chain(node->Right);
    return out;
}

// A set flag adds a leading space and its name, so consecutive flags join into text such as "
// distinct join" with no separator handling.
std::string Flag(bool set, const char* name) { return set ? std::string(" ") + name : std::string(); }

std::string Number(std::int64_t n) { return std::to_string(n); }

}  // namespace

std::string DumpTree(const TExpToken* node) {
    // A missing child or condition prints as nil instead of being dereferenced.
    if (!node) return "nil";
    if (IsLeaf(node)) return Leaf(node);
    std::string out = "(" + node->Text;
    // Any nonzero mark prints, even when its masked kind bits are zero, which is why a node inside
    // an ON clause can show as AND@0.
    if (node->JoinMark) out += "@" + Number(node->JoinMark & kJoinKindMask);
    // Children print in the order Left, Right, Third, and absent ones are skipped. A unary minus
    // therefore prints as (- 3), and BETWEEN shows three operands.
    for (const TExpToken* child : {node->Left, node->Right, node->Third})
        if (child) out += " " + Chain(child);
    return out + ")";
}

std::string DumpQuery(const TDataQuery& q, const std::string& databasePath) {
    // The kind is always printed. The flags follow in this fixed order, each taken from the parsed
    // statement except live, which comes from the query's RequestLive.
    std::string out = KindName(q.Parsed().Kind);
    out += Flag(q.Parsed().Distinct, "distinct") + Flag(q.Parsed().HasJoin, "join") +
           Flag(q.Parsed().HasWhereOrOnConditions, "conditions") + Flag(q.Parsed().Grouped, "grouped") +
           Flag(q.Parsed().HavingGiven, "having") + Flag(q.Parsed().OrderByGiven, "ordered") +
           Flag(q.Parsed().OrderByNoCase, "nocase") + Flag(q.Parsed().WithLocks, "locks") +
           Flag(q.Parsed().NoJoinOptimize, "nojoinopt") + Flag(q.Parsed().HasAvg, "avg") +
           Flag(q.Parsed().HasExpressionColumns, "exprcols") + Flag(q.Parsed().Memory, "memory") +
           Flag(q.Parsed().InsertSelect, "insertselect") + Flag(q.RequestLive(), "live") +
           Flag(q.Parsed().NoAutoInc, "noautoinc") + Flag(q.Parsed().NoBackup, "nobackup");
    // Source tables are listed in the plan's order, which can differ from their FROM numbers; a
    // plan can put e#5 ahead of a#1.
    if (!q.Plan().SourceTables.empty()) {
        out += " from[";
        for (std::size_t i = 0; i < q.Plan().SourceTables.size(); ++i) {
            const TSourceTable& t = *q.Plan().SourceTables[i];
            if (i) out += ", ";
            out += t.TableName + "#" + Number(t.FromNumber);
            // The correlation name is shown only when it differs from the table name without its
            // extension, so t.dat with correlation name t prints as just t.dat#1.
            if (t.CorrelationName != RemoveFileExt(t.TableName)) out += " " + t.CorrelationName;
            if (t.InMemory) out += " mem";
            // The directory is shown unless it equals databasePath, so tables in the statement's
            // own directory print no " in ..." part.
            if (t.DirectoryPath != databasePath) out += " in " + t.DirectoryPath;
            // Each join edge of this table prints as {kind>target condition}, with the condition
            // dumped as a tree.
            for (const auto& j : t.Joins)
                out += std::string(" {") + JoinName(j->Kind) + ">" + j->Target->CorrelationName + " " +
                       DumpTree(j->Condition.get()) + "}";
        }
        out += "]";
    }
    if (!q.Plan().ResultFields.empty()) {
        out += " cols[";
        for (std::size_t i = 0; i < q.Plan().ResultFields.size(); ++i) {
            const TResultField& f = *q.Plan().ResultFields[i];
            if (i) out += ", ";
            // An expression column prints its source text in braces; otherwise it prints an
            // optional correlation prefix and the column name. An aggregate then wraps either
            // form, and the alias shows only when the result name is not the default one.
            std::string item = f.IsExpression ? "{" + f.ExpressionText + "}"
                                               : (f.CorrelationName.empty() ? "" : f.CorrelationName + ".") + f.ColumnName;
            if (f.Aggregate != TAggregateKind::None) item = std::string(AggregateName(f.Aggregate)) + "(" + item + ")";
            out += item;
            if (!f.DefaultName) out += " AS " + f.ResultName;
        }
        out += "]";
    }
    if (!q.Parsed().TargetTableName.empty()) out += " target=" + q.Parsed().TargetTableName;
    if (!q.Parsed().IndexName.empty()) out += " index=" + q.Parsed().IndexName;
    if (q.Parsed().Where) out += " where=" + DumpTree(q.Parsed().Where.get());
    if (!q.Parsed().GroupBy.empty()) {
        out += " group[";
        for (std::size_t i = 0; i < q.Parsed().GroupBy.size(); ++i) {
            const TGroupByField& g = *q.Parsed().GroupBy[i];
            // A group or order item given by number has no column name and prints as #n; for
            // example, GROUP BY 2 prints #2.
            out += std::string(i ? ", " : "") + (g.CorrelationName.empty() ? "" : g.CorrelationName + ".") +
                   (g.ColumnName.empty() ? "#" + Number(g.ColumnNumber) : g.ColumnName);
        }
        out += "]";
    }
    if (q.Parsed().Having) out += " having=" + DumpTree(q.Parsed().Having.get());
    if (!q.Parsed().OrderBy.empty()) {
        out += " order[";
        for (std::size_t i = 0; i < q.Parsed().OrderBy.size(); ++i) {
            const TOrderByField& o = *q.Parsed().OrderBy[i];
            out += std::string(i ? ", " : "") + (o.CorrelationName.empty() ? "" : o.CorrelationName + ".") +
                   (o.ColumnName.empty() ? "#" + Number(o.ColumnNumber) : o.ColumnName) + (o.Descending ? " desc" : "");
        }
        out += "]";
    }
    if (!q.Parsed().UpdateFields.empty()) {
        out += " targets[";
        for (std::size_t i = 0; i < q.Parsed().UpdateFields.size(); ++i) {
            const TUpdateField& u = *q.Parsed().UpdateFields[i];
            out += std::string(i ? ", " : "") + (u.CorrelationName.empty() ? "" : u.CorrelationName + ".") + u.ColumnName;
        }
        out += "]";
    }
    if (!q.Parsed().UpdateValues.empty()) {
        out += " values[";
        for (std::size_t i = 0; i < q.Parsed().UpdateValues.size(); ++i)
            out += std::string(i ? ", " : "") + DumpTree(q.Parsed().UpdateValues[i]->Expression.get());
        out += "]";
    }
    if (!q.Parsed().CreateFields.empty()) {
        out += " fields[";
        for (std::size_t i = 0; i < q.Parsed().CreateFields.size(); ++i) {
            const TCreateField& f = *q.Parsed().CreateFields[i];
            if (i) out += ", ";
            // Modifiers come before the name and a rename follows it after ">". The type is
            // printed as four raw numbers, and only when a type was given.
            out += (f.Add ? "add " : "") + std::string(f.Redefine ? "redefine " : "") + (f.Drop ? "drop " : "") +
                   f.ColumnName;
            if (!f.NewName.empty()) out += ">" + f.NewName;
            if (f.TypeGiven)
                out += " " + Number(f.FieldType) + "/" + Number(f.SubType) + "/" + Number(f.Size) + "/" +
                       Number(f.Decimals);
            if (f.AtPosition) out += " at " + Number(f.AtPosition);
            // A description is printed when it is non-empty or was given explicitly, so an
            // explicitly given empty description still shows as desc=''; char case follows the
            // same rule.
            if (!f.Description.empty() || f.DescriptionGiven) out += " desc='" + f.Description + "'";
            if (f.Required) out += " notnull";
            if (!f.DefaultText.empty()) out += " default='" + f.DefaultText + "'";
            if (!f.MinimumText.empty()) out += " min='" + f.MinimumText + "'";
            if (!f.MaximumText.empty()) out += " max='" + f.MaximumText + "'";
            if (f.CharCase != TCharCase::NoChange || f.CharCaseGiven) out += " case=" + Number(static_cast<int>(f.CharCase));
            // "given" is added once when any of the attribute Given flags is set, however many
            // there are.
            if (f.DescriptionGiven || f.RequiredGiven || f.DefaultGiven || f.MinimumGiven || f.MaximumGiven ||
                f.CharCaseGiven)
                out += " given";
        }
        out += "]";
    }
    if (!q.Parsed().CreateIndexes.empty()) {
        out += " indexes[";
        for (std::size_t i = 0; i < q.Parsed().CreateIndexes.size(); ++i) {
            const TCreateIndex& x = *q.Parsed().CreateIndexes[i];
            if (i) out += ", ";
            // An index without a name prints as primary, and its column list is comma-joined
            // without spaces.
            out += (x.Add ? "add " : "") + std::string(x.Redefine ? "redefine " : "") + (x.Drop ? "drop " : "") +
                   (x.IndexName.empty() ? "primary" : x.IndexName) + "(";
            for (std::size_t c = 0; c < x.ColumnNames.size(); ++c) out += std::string(c ? "," : "") + x.ColumnNames[c];
            out += ")" + Flag(x.Unique, "unique") + Flag(x.Descending, "desc") + Flag(x.CaseInsensitive, "nocase");
            if (x.Compression != TIndexCompression::None) out += " compress=" + Number(static_cast<int>(x.Compression));
        }
        out += "]";
    }
    if (q.Parsed().DescriptionGiven) out += " description='" + q.Parsed().Description + "'";
    if (q.Parsed().BlobBlockSizeGiven) out += " blocksize=" + Number(q.Parsed().BlobBlockSize);
    if (q.Parsed().LanguageGiven) out += " language=" + Number(q.Parsed().LanguageID);
    if (q.Parsed().SortGiven) out += " sort=" + Number(q.Parsed().SortID);
    if (q.Parsed().EncryptedGiven) out += std::string(" encrypted=") + (q.Parsed().Encrypted ? "yes" : "no");
    if (q.Parsed().UserMajorVersionGiven) out += " major=" + Number(q.Parsed().UserMajorVersion);
    if (q.Parsed().UserMinorVersionGiven) out += " minor=" + Number(q.Parsed().UserMinorVersion);
    // -1 is taken as "no LAST AUTOINC", so every other value is printed, negatives included.
    if (q.Parsed().LastAutoInc != -1) out += " lastautoinc=" + Number(q.Parsed().LastAutoInc);
    if (q.Parsed().CommitIntervalGiven) out += " commit=" + Number(q.Parsed().CommitInterval);
    return out;
}

std::string DumpStatement(TQueryStatement& statement) {
    // Without a directory the path is empty, so any table with a non-empty DirectoryPath then
    // shows it.
    const std::string path = statement.Directory() ? statement.Directory()->Path() : std::string();
    std::string out = DumpQuery(statement.MainQuery(), path);
    // Queries from index 1 on follow the main query, each marked as a sub-select, in the order the
    // statement holds them.
    for (std::int32_t i = 1; i < statement.QueryCount(); ++i) out += " | sub: " + DumpQuery(statement.Query(i), path);
    return out;
}

std::string SqlErrorOf(const std::function<void()>& action) {
    try {
        // Only the engine's own error type is caught, so any other exception escapes to the test;
        // a normal return yields "no error".
        action();
    } catch (const EVantrelEngineError& e) {
        // Only the first error entry is used. Its text after the first " - " is kept, and a
        // message without " - " passes whole, giving results such as "11949: FROM keyword
        // expected, instead found 't'".
        const std::string& message = e.GetError(0).Message;
        const auto dash = message.find(" - ");
        return std::to_string(e.GetError(0).ErrorCode) + ": " +
               (dash == std::string::npos ? message : message.substr(dash + 3));
    }
    return "no error";
}

}  // namespace vantrel::testing_support
