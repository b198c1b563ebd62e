// CREATE TABLE, CREATE INDEX, ALTER TABLE, DROP TABLE and DROP INDEX.
#include <memory>
#include <utility>

#include "engine/sql/parsing/statement_parser.h"
#include "engine/support/expression/expression_parser.h"

namespace vantrel {

// [MEMORY] name: the statement's target table.
void TStatementParser::ParseTargetName(const char* firstMessage) {
    // Steps past the token the caller stopped on, for example ON in CREATE INDEX, so that the name
    // comes next.
    Next();
    if (!IsName()) FailFound(firstMessage);
    // MEMORY passed the name check above; a second check then requires the actual table name.
    if (Keyword("MEMORY")) {
        parsed_.Memory = true;
        Next();
    }
    if (!IsName()) FailFound("Table name expected, instead found '");
    parsed_.TargetTableName = Parser().TokenText();
    Next();
}

bool TStatementParser::AtIndexClause() const {
    // These are the keywords that can open an index clause. They end CREATE TABLE's column list
    // and, after ADD or REDEFINE in ALTER TABLE, select an index clause over a column.
    return Keyword("CONSTRAINT") || Keyword("PRIMARY") || Keyword("UNIQUE") || Keyword("ASC") ||
           Keyword("ASCENDING") || Keyword("DESC") || Keyword("DESCENDING") || Keyword("NOCASE");
}

void TStatementParser::ParseColumnOptions(TCreateField& field, bool alter) {
    // A comma directly after the definition means the column has no options.
    if (Parser().IsTokenKind(',')) return;
    // A position with AT is read only when altering.
    if (alter && Keyword("AT")) {
        Next();
        ParseColumnPosition(field);
    }
    if (Keyword("DESCRIPTION")) {
        Next();
        field.Description = Parser().TokenText();
        // Each Given flag is set only when altering, so ALTER TABLE changes just the attributes
        // that were written; under CREATE TABLE the values are stored but the flags stay false.
        field.DescriptionGiven = alter;
        Next();
    }
    if (Keyword("NOT")) {
        Next();
        ExpectKeyword("NULL", "NULL keyword expected after NOT keyword, instead found '");
        field.Required = true;
        field.RequiredGiven = alter;
    }
    if (Keyword("DEFAULT")) {
        Next();
        field.DefaultText = Parser().TokenText();
        field.DefaultGiven = alter;
        Next();
    }
    // Options are read in one fixed order. An option written earlier than its place, such as
    // DEFAULT after MIN, is not read here and is left for the caller's next check.
    if (Keyword("MIN") || Keyword("MINIMUM")) {
        Next();
        field.MinimumText = Parser().TokenText();
        field.MinimumGiven = alter;
        Next();
    }
    if (Keyword("MAX") || Keyword("MAXIMUM")) {
        Next();
        field.MaximumText = Parser().TokenText();
        field.MaximumGiven = alter;
        Next();
    }
    if (Keyword("CHARCASE")) {
        Next();
        // Any word other than the three case keywords fails here, and the flag is set only after a
        // match.
        if (Keyword("UPPER"))
            field.CharCase = TCharCase::Upper;
        else if (Keyword("LOWER"))
            field.CharCase = TCharCase::Lower;
        else if (Keyword("NOCHANGE"))
            field.CharCase = TCharCase::NoChange;
        else
            FailFound("UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found '");
        field.CharCaseGiven = alter;
        Next();
    }
}

// UNIQUE, ASC or DESC, NOCASE: each optional, in this order.
void TStatementParser::ParseIndexOptions(TCreateIndex& index) {
    if (Keyword("UNIQUE")) {
        index.Unique = true;
        Next();
    }
    // ASC and ASCENDING are only consumed, which leaves Descending as it was.
    if (Keyword("ASC") || Keyword("ASCENDING")) {
        Next();
    } else if (Keyword("DESC") || Keyword("DESCENDING")) {
        index.Descending = true;
        Next();
    }
    if (Keyword("NOCASE")) {
        index.CaseInsensitive = true;
        Next();
    }
}

void TStatementParser::ParseIndexColumns(TCreateIndex& index) {
    if (!Parser().IsTokenKind('(')) FailFound("Left parentheses expected after KEY keyword, instead found '");
    Next();
    // At least one column is read; columns are separated by commas until the closing parenthesis.
    for (;;) {
        ParseIndexColumn(index);
        if (!Parser().IsTokenKind(',')) break;
        Next();
    }
    if (!Parser().IsTokenKind(')')) FailFound("Right parentheses expected after primary key clause, instead found '");
    Next();
}

void TStatementParser::ParseCompression(TCreateIndex& index) {
    // Without COMPRESS, Compression keeps whatever value the index was created with.
    if (!Keyword("COMPRESS")) return;
    Next();
    if (Keyword("FULL"))
        index.Compression = TIndexCompression::Full;
    else if (Keyword("DUPBYTE"))
        index.Compression = TIndexCompression::DupByte;
    else if (Keyword("TRAILBYTE"))
        index.Compression = TIndexCompression::TrailByte;
    else if (Keyword("NONE"))
        index.Compression = TIndexCompression::None;
    else
        FailFound("FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found '");
    Next();
}

// [CONSTRAINT name] [UNIQUE] [ASC|DESC] [NOCASE] PRIMARY KEY (columns) [COMPRESS ...]
void TStatementParser::ParseIndexClause(TCreateIndex& index) {
    // Both Next calls skip the CONSTRAINT keyword and the token after it.
    if (Keyword("CONSTRAINT")) {
        Next();
        Next();  // the constraint's name is not kept
    }
    ParseIndexOptions(index);
    ExpectKeyword("PRIMARY", "PRIMARY keyword expected, instead found '");
    ExpectKeyword("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
    ParseIndexColumns(index);
    ParseCompression(index);
}

// Table options in their fixed order; ALTER TABLE also reads LAST AUTOINC
// and NOBACKUP. The given flags tell ALTER TABLE which options to change.
void TStatementParser::ParseTableOptions(bool alter) {
    // Unlike the column options, these Given flags are set for CREATE TABLE as well as ALTER
    // TABLE.
    if (Keyword("DESCRIPTION")) {
        Next();
        parsed_.Description = Parser().TokenText();
        parsed_.DescriptionGiven = true;
        Next();
    }
    if (Keyword("BLOB")) {
        Next();
        ExpectKeyword("BLOCK", "BLOCK keyword expected after BLOB keyword, instead found '");
        ExpectKeyword("SIZE", "SIZE keyword expected after BLOCK keyword, instead found '");
        ParseBlobBlockSize();
        parsed_.BlobBlockSizeGiven = true;
    }
    if (Keyword("LANGUAGE")) ParseLanguage();
    if (Keyword("ENCRYPTED")) ParseEncrypted();
    if (Keyword("USER")) ParseUserVersions();
    // CREATE TABLE stops here; LAST AUTOINC and NOBACKUP are read only by ALTER TABLE.
    if (!alter) return;
    if (Keyword("LAST")) {
        Next();
        ExpectKeyword("AUTOINC", "AUTOINC keyword expected after LAST keyword, instead found '");
        ParseNextAutoInc();
    }
    if (Keyword("NOBACKUP")) {
        Next();
        parsed_.NoBackup = true;
    }
}

void TStatementParser::ParseCreateTable() {
    ParseTargetName("Table name expected after CREATE TABLE keywords, instead found '");
    if (!Parser().IsTokenKind('('))
        FailFound("Left parentheses expected before list of table columns, instead found '");
    Next();
    // These are the first words ParseTableOptions reads for CREATE TABLE, so the column list ends
    // where the table options begin.
    auto atTableOption = [this] {
        return Keyword("DESCRIPTION") || Keyword("BLOB") || Keyword("LANGUAGE") || Keyword("ENCRYPTED") ||
               Keyword("USER");
    };
    // The column loop also stops at ')' and after any column that no comma follows.
    while (!AtIndexClause() && !atTableOption() && !Parser().IsTokenKind(')')) {
        parsed_.CreateFields.push_back(std::make_unique<TCreateField>(&query_));
        TCreateField& field = *parsed_.CreateFields.back();
        ParseColumnDefinition(field, true);
        ParseColumnOptions(field, false);
        if (!Parser().IsTokenKind(',')) break;
        Next();
    }
    // At most one index clause is read, after the columns; a comma after it may be omitted.
    if (AtIndexClause()) {
        parsed_.CreateIndexes.push_back(std::make_unique<TCreateIndex>(&query_));
        ParseIndexClause(*parsed_.CreateIndexes.back());
        if (Parser().IsTokenKind(',')) Next();
    }
    ParseTableOptions(false);
    // The table options sit inside the parentheses, so the closing parenthesis comes after them.
    if (!Parser().IsTokenKind(')'))
        FailFound("Right parentheses expected after CREATE TABLE statement, instead found '");
    Next();
    EndOfStatement("CREATE TABLE");
}

void TStatementParser::ParseCreateIndex() {
    parsed_.CreateIndexes.push_back(std::make_unique<TCreateIndex>(&query_));
    TCreateIndex& index = *parsed_.CreateIndexes.back();
    // Options come before INDEX, as in CREATE UNIQUE DESC INDEX i ON t (a).
    ParseIndexOptions(index);
    ExpectKeyword("INDEX", "INDEX keyword expected, instead found '");
    if (!IsName()) FailFound("Index name expected after INDEX keyword, instead found '");
    index.IndexName = Parser().TokenText();
    Next();
    // ON is checked but not consumed, because the first Next in ParseTargetName steps past it.
    if (!Keyword("ON")) FailFound("ON keyword expected after index name, instead found '");
    ParseTargetName("Table name expected after ON keyword, instead found '");
    ParseIndexColumns(index);
    ParseCompression(index);
    EndOfStatement("CREATE INDEX");
}

void TStatementParser::ParseAlterTable() {
    ParseTargetName("Table name expected after ALTER TABLE keywords, instead found '");
    // Each item starts with ADD, REDEFINE or DROP and items are separated by commas. The two flags
    // are taken before Next consumes the keyword, and neither set means DROP.
    while (Keyword("ADD") || Keyword("REDEFINE") || Keyword("DROP")) {
        const bool add = Keyword("ADD");
        const bool redefine = Keyword("REDEFINE");
        Next();
        if (!add && !redefine) {  // DROP
            // DROP PRIMARY KEY, with or without CONSTRAINT and a name, adds an index entry marked
            // Drop that has no columns.
            if (Keyword("CONSTRAINT") || Keyword("PRIMARY")) {
                parsed_.CreateIndexes.push_back(std::make_unique<TCreateIndex>(&query_));
                parsed_.CreateIndexes.back()->Drop = true;
                if (Keyword("CONSTRAINT")) {
                    Next();
                    Next();
                }
                ExpectKeyword("PRIMARY", "PRIMARY keyword expected, instead found '");
                ExpectKeyword("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
            } else {
                // COLUMN is optional; the dropped column is read as a definition with false
                // passed.
                if (Keyword("COLUMN")) Next();
                parsed_.CreateFields.push_back(std::make_unique<TCreateField>(&query_));
                TCreateField& field = *parsed_.CreateFields.back();
                field.Drop = true;
                ParseColumnDefinition(field, false);
            }
        } else if (AtIndexClause()) {
            // ADD or REDEFINE followed by an index keyword gives an index clause marked with the
            // same flag.
            parsed_.CreateIndexes.push_back(std::make_unique<TCreateIndex>(&query_));
            TCreateIndex& index = *parsed_.CreateIndexes.back();
            index.Add = add;
            index.Redefine = redefine;
            ParseIndexClause(index);
        } else {
            if (Keyword("COLUMN")) Next();
            parsed_.CreateFields.push_back(std::make_unique<TCreateField>(&query_));
            TCreateField& field = *parsed_.CreateFields.back();
            field.Add = add;
            field.Redefine = redefine;
            // The second argument is true only for ADD.
            ParseColumnDefinition(field, add);
            if (redefine) {
                const bool optionFollows = Keyword("AT") || Keyword("DESCRIPTION") || Keyword("NOT") ||
                                           Keyword("DEFAULT") || Keyword("MIN") || Keyword("MINIMUM") ||
                                           Keyword("MAX") || Keyword("MAXIMUM") || Keyword("CHARCASE");
                // For REDEFINE, a second definition is read when anything other than the end, a
                // comma or a column option follows the first one.
                if (!Parser().IsTokenKind(TokenKind::End) && !Parser().IsTokenKind(',') && !optionFollows)
                    ParseColumnDefinition(field, false);
            }
            ParseColumnOptions(field, true);
        }
        if (!Parser().IsTokenKind(',')) break;
        Next();
    }
    // Table options come after all items and include LAST AUTOINC and NOBACKUP.
    ParseTableOptions(true);
    EndOfStatement("ALTER TABLE");
}

void TStatementParser::ParseDropTable() {
    ParseTargetName("Table name expected after TABLE keyword, instead found '");
    EndOfStatement("DROP TABLE");
}

void TStatementParser::ParseDropIndex() {
    // Steps past the token the parser stands on; the message treats it as INDEX. After the
    // optional MEMORY, ParseIndexName reads the rest of the statement.
    Next();
    if (!IsName()) FailFound("Table name expected after INDEX keyword, instead found '");
    if (Keyword("MEMORY")) {
        parsed_.Memory = true;
        Next();
    }
    if (!IsName()) FailFound("Table name expected, instead found '");
    ParseIndexName();
    EndOfStatement("DROP INDEX");
}

}  // namespace vantrel
