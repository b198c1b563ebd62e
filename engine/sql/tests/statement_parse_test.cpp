/*
 * Checks the SQL statement parser end to end. Each statement text is parsed against a session
 * directory opened on kDatabase, and the one-line dump or the refusal text is compared with an
 * expected string. Parse folds both outcomes into one string through SqlErrorOf, so accepted and
 * refused cases share the same table-driven loops. Further tests check that refusals never echo
 * the password given after ENCRYPTED, and that failed parses return every expression node to the
 * shared pool. Others cover parameter numbering, how far parsing consumes the text, and the small
 * operations of the source-table, result-field and join model.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/query_statement.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_library.h"
#include "engine/support/expression/exp_token_stack.h"
#include "statement_dump.h"

namespace vantrel {
namespace {

using testing_support::DumpStatement;
using testing_support::DumpTree;
using testing_support::SqlErrorOf;

// The database path the directory is opened on. A source table whose DirectoryPath equals it
// prints no " in ..." part, and a table name with a drive but no folder falls back to it.
constexpr const char* kDatabase = "/data/comics/";

class StatementParse : public ::testing::Test {
protected:
    // The library is started for each test; TearDown destroys the session before shutting the
    // library down, reversing this order.
    void SetUp() override {
        InitEngineLibrary();
        session_ = std::make_unique<TDataSession>();
        session_->LanguageID = 0;
        directory_ = session_->OpenDirectory("ComicData", kDatabase);
    }
    void TearDown() override {
        session_.reset();
        DoneEngineLibrary();
    }

    // The statement's dump, or the error its parse raised.
    std::string Parse(const std::string& text, std::int32_t* consumed = nullptr) {
        // A fresh statement for each call, so no parse state carries from one case to the next.
        TQueryStatement statement(directory_);
        std::string out;
        // Both the parse and the dump run inside the guarded call. An engine error thrown while
        // dumping is therefore reported like a parse refusal, and consumed is written only when
        // both succeed.
        const std::string error = SqlErrorOf([&] {
            // The offset restarts at 0 on every call, whatever the caller's consumed held before.
            std::int32_t offset = 0;
            statement.Parse(text, offset);
            out = DumpStatement(statement);
            if (consumed) *consumed = offset;
        });
        // A refusal returns its "code: message" text; otherwise the dump built inside the call is
        // returned.
        return error == "no error" ? out : error;
    }

    std::unique_ptr<TDataSession> session_;
    TDataDirectory* directory_ = nullptr;
};

// One expected outcome per statement text: a dump for accepted statements, "code: message" for
// refused ones.
struct TCase {
    const char* Text;
    const char* Expected;
};

TEST_F(StatementParse, EveryClauseAndOption) {
    // NOJOINOPTIMIZE right after a table name becomes its correlation name, but after WHERE it
    // sets the option. A DESCRIPTION right after a column type belongs to the column; after a
    // comma, or as a second DESCRIPTION, it belongs to the table. An aggregate over an expression
    // keeps the whole call as its text, giving MAX({MAX(b + 1)}). Parsing stops at the first
    // semicolon, so a DELETE after it leaves no trace. ENCRYPTED WITH '' records encrypted=no.
    const TCase cases[] = {
        {"SELECT a FROM t",
         "SELECT from[t#1] cols[a]"},
        {"select all distinct a x, b AS t.y, 'Q' AS \"z\", [c d] FROM t",
         "SELECT distinct exprcols from[t#1] cols[a AS x, b AS y, {'Q'} AS z, c d]"},
        {"SELECT * FROM t NOJOINOPTIMIZE",
         "SELECT from[t#1 NOJOINOPTIMIZE] cols[*]"},
        {"SELECT * FROM t WHERE a = 1 NOJOINOPTIMIZE",
         "SELECT conditions nojoinopt from[t#1] cols[*] where=(= a 1)"},
        {"SELECT t.*, u.x FROM \"C:\\data\\Books.dat\" t, MEMORY \"c:\\tmp\\u.dat\"",
         "SELECT join from[Books.dat#1 t in /data/, u.dat#2 mem in Memory] cols[t.*, u.x]"},
        {"SELECT a FROM \"sub/dir\\t.dat\" WHERE a > 1",
         "SELECT conditions from[t.dat#1 in sub/dir/] cols[a] where=(> a 1)"},
        {"SELECT COUNT(*), SUM(a), MIN(t.b) AS lo, MAX(b + 1), AVG(c) FROM t",
         "SELECT avg exprcols from[t#1] cols[COUNT(*), SUM(a), MIN(t.b) AS lo, MAX({MAX(b + 1)}), AVG(c)]"},
        {"SELECT UPPER(a) || 'x', a + 1 AS n FROM t",
         "SELECT exprcols from[t#1] cols[{UPPER(a) || 'x'}, {a + 1} AS n]"},
        {"SELECT a INTO MEMORY r FROM t",
         "SELECT memory from[t#1] cols[a] target=r"},
        {"SELECT a INTO \"res.dat\" FROM t",
         "SELECT from[t#1] cols[a] target=res.dat"},
        {"SELECT a.x FROM a JOIN b ON a.x = b.y INNER JOIN c ON b.y = c.z AND c.w > 1 LEFT OUTER JOIN d ON c.z = d.z RIGHT JOIN e AS ee ON e.k = a.k",
         "SELECT join conditions from[e#5 ee, a#1, b#2, c#3, d#4] cols[a.x] where=(AND (AND (AND (=@1 a.x b.y) (AND@0 (=@1 b.y c.z) (>@0 c.w 1))) (=@2 c.z d.z)) (=@3 e.k a.k))"},
        {"SELECT * FROM a LEFT JOIN b ON NOT (a.x <> b.y OR a.x = 1) WHERE a.z IS NULL",
         "SELECT join conditions from[a#1, b#2] cols[*] where=(AND (NOT@0 (OR@0 (< >@2 a.x b.y) (=@0 a.x 1))) (IS NULL a.z NULL))"},
        {"SELECT a, SUM(b) FROM t WHERE c LIKE 'x%' AND d BETWEEN 1 AND 5 AND e IN (1, 2, 3) GROUP BY a, t.c, 2 HAVING SUM(b) > 10 ORDER BY 1 DESC, t.a ASCENDING, b DESCENDING NOCASE",
         "SELECT conditions grouped having ordered nocase from[t#1] cols[a, SUM(b)] where=(AND (AND (LIKE c 'x%') (BETWEEN d 1 5)) (IN e 1 2 3)) group[a, t.c, #2] having=(> (SUM b) 10) order[#1 desc, t.a, b desc]"},
        {"SELECT a FROM t WITH LOCKS LANGUAGE 'ANSI Standard' SORT 'Default Order' ENCRYPTED WITH 'secret' NOJOINOPTIMIZE",
         "SELECT locks nojoinopt from[t#1] cols[a] language=0 sort=0 encrypted=yes"},
        {"SELECT a FROM t ENCRYPTED WITH ''",
         "SELECT from[t#1] cols[a] encrypted=no"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM s WHERE c = ?) AND d NOT IN (SELECT e FROM u)",
         "SELECT conditions from[t#1] cols[a] where=(AND (IN a (SELECT)) (IN d (SELECT))) | sub: SELECT conditions live from[s#1] cols[b] where=(= c ?) | sub: SELECT live from[u#1] cols[e]"},
        {"SELECT a FROM t; DELETE FROM t",
         "SELECT from[t#1] cols[a]"},
        {"INSERT INTO t VALUES (1, 'a', ?)",
         "INSERT live from[t#1] targets[*] values[1, 'a', ?]"},
        {"INSERT INTO MEMORY t x (a, 'b c', x.d) VALUES (1 + 2, NULL, -3)",
         "INSERT live from[t#1 x mem in Memory] targets[a, b c, x.d] values[(+ 1 2), NULL, (- 3)]"},
        {"INSERT INTO t (a, b) SELECT x, y FROM s NOAUTOINC COMMIT INTERVAL 100",
         "INSERT insertselect live noautoinc from[t#1] targets[a, b] commit=100 | sub: SELECT live from[s#1] cols[x, y]"},
        {"INSERT INTO t SELECT * FROM s COMMIT INTERVAL 5",
         "INSERT insertselect live from[t#1] targets[*] commit=5 | sub: SELECT live from[s#1] cols[*]"},
        {"UPDATE t SET a = 1, b = b + 1 WHERE c IN (SELECT d FROM s)",
         "UPDATE conditions live from[t#1] where=(IN c (SELECT)) targets[a, b] values[1, (+ b 1)] | sub: SELECT live from[s#1] cols[d]"},
        {"UPDATE t x SET x.a = ?, 'b c' = 2 NOAUTOINC COMMIT INTERVAL 7",
         "UPDATE live noautoinc from[t#1 x] targets[x.a, b c] values[?, 2] commit=7"},
        {"UPDATE MEMORY t AS y SET a = 1",
         "UPDATE live from[t#1 y mem in Memory] targets[a] values[1]"},
        {"DELETE FROM t",
         "DELETE live from[t#1]"},
        {"DELETE FROM t AS x WHERE x.a = ? COMMIT INTERVAL 10",
         "DELETE conditions live from[t#1 x] where=(= x.a ?) commit=10"},
        {"DELETE FROM MEMORY t q",
         "DELETE live from[t#1 q mem in Memory]"},
        {"CREATE TABLE t (a INTEGER DESCRIPTION 'x', b CHAR(10) NOT NULL DEFAULT 'n', PRIMARY KEY (a), DESCRIPTION 'table')",
         "CREATE TABLE target=t fields[a 6/0/4/0 desc='x', b 1/0/11/0 notnull default='n'] indexes[primary(a)] description='table'"},
        {"CREATE TABLE t (a INTEGER DESCRIPTION 'x')",
         "CREATE TABLE target=t fields[a 6/0/4/0 desc='x']"},
        {"CREATE TABLE t (a INTEGER, DESCRIPTION 'x')",
         "CREATE TABLE target=t fields[a 6/0/4/0] description='x'"},
        {"CREATE TABLE t (a INTEGER DESCRIPTION 'x' DESCRIPTION 'y')",
         "CREATE TABLE target=t fields[a 6/0/4/0 desc='x'] description='y'"},
        {"CREATE TABLE t (a INTEGER, CONSTRAINT pk PRIMARY KEY (a))",
         "CREATE TABLE target=t fields[a 6/0/4/0] indexes[primary(a)]"},
        {"CREATE TABLE MEMORY \"x y\" (\"a b\" VARCHAR(20) MIN 'a' MAX 'z' CHARCASE UPPER, c DECIMAL(10,2), d BLOB(10,1), e AUTOINC, f DATE, g BOOLEAN, h MONEY, UNIQUE DESC NOCASE PRIMARY KEY (e, f) COMPRESS FULL BLOB BLOCK SIZE 1024 LANGUAGE 'ANSI Standard' ENCRYPTED WITH 'pw' USER MAJOR VERSION 3 USER MINOR VERSION 4)",
         "CREATE TABLE memory target=x y fields[a b 1/0/21/0 min='a' max='z' case=2, c 8/0/8/2, d 3/22/0/0, e 6/29/4/0, f 2/0/4/0, g 4/0/2/0, h 7/21/8/0] indexes[primary(e,f) unique desc nocase compress=3] blocksize=1024 language=0 encrypted=yes major=3 minor=4"},
        {"CREATE UNIQUE NOCASE INDEX i ON t (a, b) COMPRESS FULL",
         "CREATE INDEX target=t indexes[i(a,b) unique nocase compress=3]"},
        {"CREATE DESCENDING INDEX \"by name\" ON MEMORY t (\"a b\") COMPRESS TRAILBYTE",
         "CREATE INDEX memory target=t indexes[by name(a b) desc compress=2]"},
        {"CREATE INDEX i ON t (a) COMPRESS DUPBYTE;",
         "CREATE INDEX target=t indexes[i(a) compress=1]"},
        {"ALTER TABLE t USER MAJOR VERSION 1 USER MINOR VERSION 2",
         "ALTER TABLE target=t major=1 minor=2"},
        {"ALTER TABLE t REDEFINE a b VARCHAR(20)",
         "ALTER TABLE target=t fields[redefine a>b 1/0/21/0]"},
        {"ALTER TABLE t REDEFINE a DESCRIPTION 'x'",
         "ALTER TABLE target=t fields[redefine a desc='x' given]"},
        {"ALTER TABLE t ADD c INTEGER AT 1, DROP d",
         "ALTER TABLE target=t fields[add c 6/0/4/0 at 1, drop d]"},
        {"ALTER TABLE t ADD COLUMN c SMALLINT NOT NULL DEFAULT '0' CHARCASE NOCHANGE, REDEFINE COLUMN e INTEGER AT 2 MIN '1', DROP COLUMN f",
         "ALTER TABLE target=t fields[add c 5/0/2/0 notnull default='0' case=0 given, redefine e 6/0/4/0 at 2 min='1' given, drop f]"},
        {"ALTER TABLE MEMORY t ADD PRIMARY KEY (a), REDEFINE CONSTRAINT k UNIQUE PRIMARY KEY (b) COMPRESS NONE, DROP CONSTRAINT k PRIMARY KEY",
         "ALTER TABLE memory target=t indexes[add primary(a), redefine primary(b) unique, drop primary()]"},
        {"ALTER TABLE t DROP PRIMARY KEY DESCRIPTION 'new' BLOB BLOCK SIZE 2048 ENCRYPTED WITH '' LAST AUTOINC 41 NOBACKUP",
         "ALTER TABLE nobackup target=t indexes[drop primary()] description='new' blocksize=2048 encrypted=no lastautoinc=41"},
        {"ALTER TABLE t LAST AUTOINC -5",
         "ALTER TABLE target=t lastautoinc=-5"},
        {"DROP TABLE t",
         "DROP TABLE target=t"},
        {"DROP TABLE MEMORY \"c:\\x\\t.dat\"",
         "DROP TABLE memory target=c:\\x\\t.dat"},
        {"DROP INDEX t.PRIMARY",
         "DROP INDEX target=t index=PRIMARY"},
        {"DROP INDEX MEMORY t.i;  junk",
         "DROP INDEX memory target=t index=i"},
    };
    // Every case runs even after a mismatch, and the statement text goes into the failure message
    // to identify the case.
    for (const TCase& c : cases) EXPECT_EQ(Parse(c.Text), c.Expected) << c.Text;
}

TEST_F(StatementParse, WrongStatementsAreRefusedWithTheirMessage) {
    // All refusals share code 11949, so only the message text tells them apart. In "SELECT a AS b.
    // FROM t" the word after the dot is consumed, so 't' is found where FROM is expected. FULL
    // directly after the first table becomes its correlation name, leaving OUTER to end the
    // statement, while after a join it is refused as unsupported. Duplicate correlation names are
    // compared without regard to case, as "t x, u X" shows.
    const TCase cases[] = {
        {"",
         "11949: SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found ''"},
        {"SHOW a",
         "11949: SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found 'SHOW'"},
        {"CREATE VIEW v",
         "11949: TABLE or INDEX keyword expected, instead found 'VIEW'"},
        {"ALTER INDEX i",
         "11949: TABLE keyword expected, instead found 'INDEX'"},
        {"DROP VIEW v",
         "11949: TABLE or INDEX keyword expected, instead found 'VIEW'"},
        {"SELECT a t FROM t ORDER BY a WHERE a = 1",
         "11949: End of SELECT statement expected, instead found 'WHERE'"},
        {"SELECT a FROM t GROUP a",
         "11949: BY keyword expected after GROUP keyword, instead found 'a'"},
        {"SELECT a FROM t ORDER a",
         "11949: BY keyword expected after ORDER keyword, instead found 'a'"},
        {"SELECT a FROM t GROUP BY +",
         "11949: Column name or column number expected in GROUP BY clause, instead found '+'"},
        {"SELECT a FROM t ORDER BY a, 1.5",
         "11949: Column name or column number expected in ORDER BY clause, instead found '1.5'"},
        {"SELECT a AS 1 FROM t",
         "11949: Symbol or string expected after AS keyword, instead found '1'"},
        {"SELECT a AS b. FROM t",
         "11949: FROM keyword expected, instead found 't'"},
        {"SELECT a INTO FROM t",
         "11949: FROM keyword expected, instead found 't'"},
        {"SELECT a INTO MEMORY 5 FROM t",
         "11949: Result table name expected in INTO MEMORY clause, instead found '5'"},
        {"SELECT a t",
         "11949: FROM keyword expected, instead found ''"},
        {"SELECT a FROM 5",
         "11949: Table name expected after FROM keyword, instead found '5'"},
        {"SELECT a FROM t AS 5",
         "11949: Symbol or string expected after AS keyword, instead found '5'"},
        {"SELECT a FROM t, t",
         "11949: Duplicate table correlation name 't' found in source tables"},
        {"SELECT a FROM t x, u X",
         "11949: Duplicate table correlation name 'X' found in source tables"},
        {"SELECT a FROM t INNER b",
         "11949: JOIN keyword expected after INNER keyword, instead found 'b'"},
        {"SELECT a FROM t LEFT OUTER b",
         "11949: JOIN keyword expected after LEFT or OUTER keyword, instead found 'b'"},
        {"SELECT a FROM t RIGHT b",
         "11949: JOIN keyword expected after RIGHT or OUTER keyword, instead found 'b'"},
        {"SELECT a FROM t JOIN 5",
         "11949: Table name expected after JOIN keyword, instead found '5'"},
        {"SELECT a FROM t JOIN u WHERE a = 1",
         "11949: ON keyword expected in JOIN clause, instead found 'a'"},
        {"SELECT a FROM t JOIN u ON a IN (SELECT b FROM s)",
         "11949: Sub-select queries are not allowed in WHERE or JOIN clause"},
        {"SELECT a FROM t JOIN u ON t.a = u.a FULL OUTER JOIN v ON t.a = v.a",
         "11949: Full outer joins are currently not supported in Vantrel SQL SELECT statements"},
        {"SELECT a FROM t FULL OUTER JOIN v ON t.a = v.a",
         "11949: End of SELECT statement expected, instead found 'OUTER'"},
        {"SELECT SUM(a) + 1 FROM t",
         "11949: Aggregate functions cannot be used within expressions"},
        {"SELECT SUM(MAX(a)) FROM t",
         "11949: Aggregate functions cannot be nested"},
        {"SELECT ? FROM t",
         "11949: Parameters are not allowed in source column expression"},
        {"SELECT a FROM t HAVING a = ?",
         "11949: Parameters are not allowed in HAVING clause"},
        {"SELECT a FROM t WHERE SUM(a) > 1",
         "11949: Aggregate functions are not allowed in WHERE or JOIN clause"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM s) AND SUM(a) > 1",
         "11949: Aggregate functions are not allowed in WHERE or JOIN clause"},
        {"SELECT a FROM t WITH KEYS",
         "11949: LOCKS keyword expected after WITH keyword, instead found 'KEYS'"},
        {"SELECT a FROM t WHERE a = 1 LANGUAGE 'Klingon'",
         "11949: Invalid language constant 'Klingon' specified after LANGUAGE keyword"},
        {"SELECT a FROM t WITH LOCKS LANGUAGE 'ANSI Standard' SORT 'Phone Book'",
         "11949: Invalid sort constant 'Phone Book' specified after SORT keyword"},
        {"SELECT a FROM t ENCRYPTED 'hunter2'",
         "11949: WITH keyword expected after ENCRYPTED keyword"},
        {"SELECT a FROM t ENCRYPTED hunter2 WITH x",
         "11949: WITH keyword expected after ENCRYPTED keyword"},
        {"SELECT a FROM t NOJOINOPTIMIZE x",
         "11949: End of SELECT statement expected, instead found 'x'"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM s ORDER BY b; )",
         "11949: Expected right parentheses after IN operator, instead found ';' in WHERE or JOIN clause"},
        {"INSERT t VALUES (1)",
         "11949: INTO keyword expected, instead found 't'"},
        {"INSERT INTO 5 VALUES (1)",
         "11949: Table name expected after INTO clause, instead found '5'"},
        {"INSERT INTO MEMORY 5 VALUES (1)",
         "11949: Table name expected after INTO keyword, instead found '5'"},
        {"INSERT INTO t (a, b VALUES (1)",
         "11949: Right parentheses expected after list of table columns, instead found 'VALUES'"},
        {"INSERT INTO t VALUES 1",
         "11949: Left parentheses expected after VALUES keyword, instead found '1'"},
        {"INSERT INTO t VALUES (1, 2",
         "11949: Right parentheses expected after list of values, instead found ''"},
        {"INSERT INTO t (a) DEFAULT VALUES",
         "11949: VALUES or SELECT  keyword expected, instead found 'DEFAULT'"},
        {"INSERT INTO t VALUES (SUM(a))",
         "11949: Aggregate functions are not allowed in value expression"},
        {"INSERT INTO t SELECT * FROM s COMMIT",
         "11949: INTERVAL keyword expected after COMMIT keyword, instead found ''"},
        {"INSERT INTO t SELECT * FROM s COMMIT INTERVAL 0",
         "11949: COMMIT INTERVAL specified (0) is invalid, it must be greater than 0"},
        {"INSERT INTO t SELECT * FROM s COMMIT INTERVAL -5",
         "11949: COMMIT INTERVAL specified (-5) is invalid, it must be greater than 0"},
        {"INSERT INTO t SELECT * FROM s COMMIT INTERVAL 99999999999",
         "11949: COMMIT INTERVAL specified (99999999999) is invalid, it must be an integer from 1 to 2147483647"},
        {"INSERT INTO t SELECT * FROM s COMMIT INTERVAL 2.5",
         "11949: COMMIT INTERVAL specified (2.5) is invalid, it must be an integer from 1 to 2147483647"},
        {"INSERT INTO t SELECT * FROM s COMMIT INTERVAL x",
         "11949: COMMIT INTERVAL specified (x) is invalid, it must be an integer from 1 to 2147483647"},
        {"INSERT INTO t SELECT * FROM s COMMIT INTERVAL",
         "11949: Commit interval is empty"},
        {"INSERT INTO t VALUES (1) WHERE a = 1",
         "11949: End of INSERT statement expected, instead found 'WHERE'"},
        {"UPDATE 5 SET a = 1",
         "11949: Table name expected, instead found '5'"},
        {"UPDATE MEMORY 5 SET a = 1",
         "11949: Table name expected, instead found '5'"},
        {"UPDATE t AS 5 SET a = 1",
         "11949: Symbol or string expected after AS keyword, instead found '5'"},
        {"UPDATE t a = 1",
         "11949: SET keyword expected, instead found '='"},
        {"UPDATE t SET a 1",
         "11949: Assignment (=) operator expected after column name, instead found '1'"},
        {"UPDATE t SET a = 1 ORDER BY a",
         "11949: End of UPDATE statement expected, instead found 'ORDER'"},
        {"DELETE t",
         "11949: FROM keyword expected, instead found 't'"},
        {"DELETE FROM 5",
         "11949: Table name expected, instead found '5'"},
        {"DELETE FROM t NOJOINOPTIMIZE",
         "11949: End of DELETE statement expected, instead found 'NOJOINOPTIMIZE'"},
        {"DELETE FROM t x NOAUTOINC",
         "11949: End of DELETE statement expected, instead found 'NOAUTOINC'"},
        {"DELETE FROM t WHERE a = 1 COMMIT INTERVAL 0",
         "11949: COMMIT INTERVAL specified (0) is invalid, it must be greater than 0"},
        {"CREATE TABLE 5 (a INTEGER)",
         "11949: Table name expected after CREATE TABLE keywords, instead found '5'"},
        {"CREATE TABLE MEMORY 5 (a INTEGER)",
         "11949: Table name expected, instead found '5'"},
        {"CREATE TABLE t a INTEGER",
         "11949: Left parentheses expected before list of table columns, instead found 'a'"},
        {"CREATE TABLE t (a)",
         "11949: SQL data type keyword expected, instead found ')' in table column"},
        {"CREATE TABLE t (a INTEGER NOT 5)",
         "11949: NULL keyword expected after NOT keyword, instead found '5'"},
        {"CREATE TABLE t (a CHAR(5) CHARCASE MIXED)",
         "11949: UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found 'MIXED'"},
        {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
         "11949: KEY keyword expected after PRIMARY keyword, instead found '('"},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY a)",
         "11949: Left parentheses expected after KEY keyword, instead found 'a'"},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a b))",
         "11949: Right parentheses expected after primary key clause, instead found 'b'"},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS ALL)",
         "11949: FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found 'ALL'"},
        {"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))",
         "11949: PRIMARY keyword expected, instead found 'KEY'"},
        {"CREATE TABLE t (a INTEGER BLOB SIZE 512)",
         "11949: BLOCK keyword expected after BLOB keyword, instead found 'SIZE'"},
        {"CREATE TABLE t (a INTEGER BLOB BLOCK 512)",
         "11949: SIZE keyword expected after BLOCK keyword, instead found '512'"},
        {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 70000)",
         "11949: BLOB BLOCK SIZE specified (70000) is invalid, it must be an integer from 0 to 65535"},
        {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE -512)",
         "11949: BLOB BLOCK SIZE specified (-512) is invalid, it must be an integer from 0 to 65535"},
        {"CREATE TABLE t (a INTEGER USER MINOR VERSION 2)",
         "11949: MAJOR keyword expected after USER keyword, instead found 'MINOR'"},
        {"CREATE TABLE t (a INTEGER USER MAJOR 2)",
         "11949: VERSION keyword expected after MAJOR keyword, instead found '2'"},
        {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 2 USER MAJOR VERSION 3)",
         "11949: MINOR keyword expected after USER keyword, instead found 'MAJOR'"},
        {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 2 USER MINOR 3)",
         "11949: VERSION keyword expected after MINOR keyword, instead found '3'"},
        {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 65536)",
         "11949: USER MAJOR VERSION specified (65536) is invalid, it must be an integer from 0 to 65535"},
        {"CREATE TABLE t (a INTEGER ENCRYPTED hunter2)",
         "11949: WITH keyword expected after ENCRYPTED keyword"},
        {"CREATE TABLE t (a INTEGER",
         "11949: Right parentheses expected after CREATE TABLE statement, instead found ''"},
        {"CREATE TABLE t (a INTEGER) x",
         "11949: End of CREATE TABLE statement expected, instead found 'x'"},
        {"CREATE INDEX ON t (a)",
         "11949: ON keyword expected after index name, instead found 't'"},
        {"CREATE UNIQUE i ON t (a)",
         "11949: INDEX keyword expected, instead found 'i'"},
        {"CREATE INDEX i t (a)",
         "11949: ON keyword expected after index name, instead found 't'"},
        {"CREATE INDEX i ON 5 (a)",
         "11949: Table name expected after ON keyword, instead found '5'"},
        {"CREATE INDEX i ON t a",
         "11949: Left parentheses expected after KEY keyword, instead found 'a'"},
        {"CREATE INDEX i ON t (a) x",
         "11949: End of CREATE INDEX statement expected, instead found 'x'"},
        {"ALTER TABLE 5",
         "11949: Table name expected after ALTER TABLE keywords, instead found '5'"},
        {"ALTER TABLE MEMORY 5",
         "11949: Table name expected, instead found '5'"},
        {"ALTER TABLE t USER MINOR VERSION 2",
         "11949: MAJOR keyword expected after USER keyword, instead found 'MINOR'"},
        {"ALTER TABLE t ADD c INTEGER AT 0",
         "11949: AT column position specified (0) is invalid, it must be an integer from 1 to 65535"},
        {"ALTER TABLE t ADD c INTEGER AT x",
         "11949: AT column position specified (x) is invalid, it must be an integer from 1 to 65535"},
        {"ALTER TABLE t ADD c",
         "11949: SQL data type keyword expected, instead found '' in table column"},
        {"ALTER TABLE t DROP CONSTRAINT k KEY",
         "11949: PRIMARY keyword expected, instead found 'KEY'"},
        {"ALTER TABLE t DROP PRIMARY (a)",
         "11949: KEY keyword expected after PRIMARY keyword, instead found '('"},
        {"ALTER TABLE t LAST 5",
         "11949: AUTOINC keyword expected after LAST keyword, instead found '5'"},
        {"ALTER TABLE t LAST AUTOINC 2147483648",
         "11949: LAST AUTOINC specified (2147483648) is invalid, it must be an integer from -2147483648 to 2147483647"},
        {"ALTER TABLE t NOBACKUP x",
         "11949: End of ALTER TABLE statement expected, instead found 'x'"},
        {"DROP TABLE 5",
         "11949: Table name expected after TABLE keyword, instead found '5'"},
        {"DROP TABLE MEMORY 5",
         "11949: Table name expected, instead found '5'"},
        {"DROP TABLE t x",
         "11949: End of DROP TABLE statement expected, instead found 'x'"},
        {"DROP INDEX 5",
         "11949: Table name expected after INDEX keyword, instead found '5'"},
        {"DROP INDEX MEMORY 5",
         "11949: Table name expected, instead found '5'"},
        {"DROP INDEX t.i x",
         "11949: End of DROP INDEX statement expected, instead found 'x'"},
    };
    // Each expected string is the code, a colon, and the message after the engine's own prefix, as
    // SqlErrorOf builds it.
    for (const TCase& c : cases) EXPECT_EQ(Parse(c.Text), c.Expected) << c.Text;
}

TEST_F(StatementParse, NoMessageShowsThePassword) {
    // The password is written bare, quoted with a stray word after it, and where a keyword
    // belongs, in SELECT, CREATE TABLE and ALTER TABLE. Each text is refused around the ENCRYPTED
    // clause.
    for (const char* text : {"SELECT a FROM t WHERE a = 1 ENCRYPTED hunter2", "SELECT a FROM t ENCRYPTED 'hunter2' x",
                             "CREATE TABLE t (a INTEGER ENCRYPTED hunter2)", "ALTER TABLE t ENCRYPTED hunter2"}) {
        const std::string error = Parse(text);
        // The password must appear nowhere in the message, while the WITH hint must still be
        // there; a message that was simply dropped would therefore fail too.
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
        EXPECT_NE(error.find("WITH keyword expected after ENCRYPTED keyword"), std::string::npos) << error;
    }
}

// The statements the collection program and the converter run.
TEST_F(StatementParse, TheProgramsOwnStatementsParse) {
    // These texts carry CRLF line breaks, doubled single quotes inside strings, and an empty
    // double-quoted string compared with a column. They also use aliases reused in GROUP BY and
    // ORDER BY, aggregates over arithmetic, parameters, and a quoted path with a backslash, and
    // all must parse.
    const char* statements[] = {
        "select distinct Books\r\nfrom Books",
        "select distinct Publisher\r\nfrom Books",
        "select distinct WrittenBy\r\nfrom Comic",
        "select distinct PencilsBy\r\nfrom Comic",
        "select distinct InksBy\r\nfrom Comic",
        "select distinct Crossover\r\nfrom Comic",
        "select distinct CoverArtists\r\nfrom Comic",
        "select distinct ColorsBy\r\nfrom Comic",
        "select distinct LettersBy\r\nfrom Comic",
        "select distinct AsstEditor\r\nfrom Comic",
        "select distinct EditsBy\r\nfrom Comic",
        "select distinct Reviewer1\r\nfrom Comic",
        "select distinct Reviewer2\r\nfrom Comic",
        "DELETE FROM Comic WHERE Books = ?",
        "UPDATE Comic SET Books = ? WHERE Books = ?",
        "UPDATE Comic SET Publisher = ? WHERE Books = ?",
        "UPDATE Comic SET Volume = ? WHERE Books = ?",
        "SELECT Title, Publisher, Date, Writer, Artist, Inker FROM \"data\\trades.dat\" ORDER BY Title ASC",
        "SELECT Comic.*, Books.DefaultThumb\r\nFROM Comic\r\nINNER JOIN Books ON Comic.Books = Books.Books\r\n"
        "WHERE (Comic.Title LIKE '%It''s%') AND (Comic.WrittenBy LIKE '%Moore%') OR (Comic.Crossover LIKE '%x%')\r\n"
        "ORDER BY Comic.Crossover ASC, Comic.CrossNo ASC, Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC",
        "SELECT Comic.*, Books.DefaultThumb\r\nFROM Comic\r\nINNER JOIN Books ON Comic.Books = Books.Books\r\n"
        "WHERE (Comic.Title LIKE '%a%')\r\nORDER BY Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC",
        "SELECT Comic.Books, Comic.Type, Comic.IssueNo\r\nFROM Comic\r\n"
        "WHERE Comic.Books = 'Alpha''s Flight' AND Comic.Type = 'Issue'\r\nORDER BY Comic.Type DESC, Comic.IssueNo ASC",
        "select sum(CoverPrice), sum(Worth), max(CoverPrice), max(Worth), avg(CoverPrice), avg(Worth), "
        "avg(Worth / CoverPrice)\r\nfrom Comic",
        "select Books as Labels, Count(Books) as ResVal\r\nfrom Comic\r\ngroup by Labels\r\norder by ResVal DESC",
        "select Publisher as Labels, sum(CoverPrice) as ResVal\r\nfrom Comic\r\ngroup by Labels\r\norder by ResVal DESC",
        "select Type as Labels, sum(Worth) as ResVal\r\nfrom Comic\r\ngroup by Labels\r\norder by ResVal DESC",
        "select WrittenBy as Labels, avg(Worth / CoverPrice * 100) as ResVal\r\nfrom Comic\r\ngroup by Labels\r\n"
        "order by ResVal DESC",
        "select PencilsBy as Labels, Count(PencilsBy) as ResVal\r\nfrom Comic\r\nwhere Books = ?\r\ngroup by Labels\r\n"
        "order by ResVal DESC",
        "select InksBy as Labels, Count(InksBy) as ResVal\r\nfrom Comic\r\nwhere Publisher = ?\r\ngroup by Labels\r\n"
        "order by ResVal DESC",
        "select Books, Volume, IssueNoV, IssueNo, Title, Type, CoverImage from Comic\r\nwhere Books='Alpha''s'\r\n"
        "order by Type DESC, IssueNo ASC",
        "SELECT Books AS \"Title\", Type, IssueNoV AS \"No.\", IssueNo, CoverImage\r\nFROM Comic\r\n"
        "WHERE CoverImage = \"\"\r\nORDER BY Books, Type, IssueNo",
    };
    // Success is judged only by the absence of code 11949. The second Parse just puts the output
    // into the failure message, which gtest evaluates only when the check fails.
    for (const char* text : statements) EXPECT_EQ(Parse(text).find("11949"), std::string::npos) << text << Parse(text);
}

// A refusal anywhere, also inside a sub-select or half-way through a list,
// gives every node taken from the pool back.
TEST_F(StatementParse, FailedParsesGiveEveryNodeBack) {
    // Each statement fails at a different depth: inside a sub-select's condition, in an unclosed
    // IN list, in nested aggregates, at a sub-select in an ON clause, and at a bad COMMIT INTERVAL
    // after a nested sub-select. Others fail at an expression cut off after an operator, at a
    // stray word after doubly nested sub-selects, in a column definition, in a half-built key
    // list, at an out-of-range AT, and at an extra dot in DROP INDEX.
    const char* failing[] = {
        "SELECT a + 1, b FROM t WHERE a IN (SELECT b FROM s WHERE c = (1 + ) )",
        "SELECT a, SUM(b) FROM t WHERE a = 1 AND b IN (1, 2, 3 GROUP BY a",
        "SELECT SUM(MAX(a + 1)) FROM t",
        "SELECT a FROM t JOIN u ON t.a = u.a AND t.b IN (SELECT c FROM v)",
        "INSERT INTO t (a, b) SELECT x + 1, y FROM s WHERE x IN (SELECT z FROM w) COMMIT INTERVAL 0",
        "INSERT INTO t VALUES (1, UPPER('a'), ? + ",
        "UPDATE t SET a = a + 1, b = LOWER(b) WHERE c IN (SELECT d FROM s WHERE e IN (SELECT f FROM u)) x",
        "CREATE TABLE t (a CHAR(10), b DECIMAL(10, 2), c BLOB(10, 9))",
        "CREATE TABLE t (a INTEGER, PRIMARY KEY (a, UPPER(b), ",
        "ALTER TABLE t REDEFINE a b VARCHAR(20) AT 0",
        "ALTER TABLE t ADD c INTEGER AT 99999999999",
        "DROP INDEX t.i.j",
    };
    // The pool the parser takes expression nodes from; this test compares its idle count before
    // and after refusals.
    TExpTokenStack* pool = ExpTokenPool();
    ASSERT_NE(pool, nullptr);
    // Warm the pool so that a leak shows as fewer idle nodes afterwards.
    for (const char* text : failing) Parse(text);
    // Baseline taken after the warm-up pass. Each failing parse below must leave exactly this many
    // idle nodes, so a single node kept by a partly built tree shows as a drop.
    const std::int32_t idle = pool->IdleCount();
    for (const char* text : failing) {
        // Each statement must still be refused; otherwise the idle check would be testing a
        // successful parse instead of the error path.
        EXPECT_NE(Parse(text).find("11949"), std::string::npos) << text;
        // Checked after every statement rather than once at the end, so a leak is tied to the text
        // that caused it.
        EXPECT_EQ(pool->IdleCount(), idle) << text;
    }
}

TEST_F(StatementParse, ParametersAreNumberedInTextOrderAcrossSubSelects) {
    // Parameters() lists markers by their position in the text, sub-selects included, which can
    // differ from where they sit in the tree.
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Parse("SELECT * FROM a WHERE x = ? AND y IN (SELECT z FROM b WHERE w = ?) AND "
                    "v = REPLACE(? WITH ? IN ?) AND u BETWEEN ? AND ?",
                    consumed);
    std::vector<std::string> order;
    for (TExpToken* marker : statement.Parameters()) {
        order.push_back(marker->Text);
        // Each marker's Text becomes its 1-based place in the list, so DumpTree prints ?1 to ?7
        // and the dumps show which marker is which.
        marker->Text = std::to_string(order.size());
    }
    // Checked before Parameters()[1] is read below.
    ASSERT_EQ(order.size(), 7u);
    // REPLACE(? WITH ? IN ?) holds the 3rd, 4th and 5th markers of the text but dumps as (REPLACE
    // ?5 ?3 ?4): the tree puts the IN operand first, while the numbering still follows the text.
    EXPECT_EQ(DumpTree(statement.MainQuery().Parsed().Where.get()),
              "(AND (AND (AND (= x ?1) (IN y (SELECT))) (= v (REPLACE ?5 ?3 ?4))) (BETWEEN u ?6 ?7))");
    // The sub-select's marker comes second in the text, between x = ? and the REPLACE markers, so
    // it is ?2 even though it lives in query 1.
    EXPECT_EQ(DumpTree(statement.Query(1).Parsed().Where.get()), "(= w ?2)");
    // TextOffset is zero-based: counting from the S of SELECT as 0, the ? after "w = " inside the
    // sub-select is character 64.
    EXPECT_EQ(statement.Parameters()[1]->TextOffset, 64);
}

TEST_F(StatementParse, ConsumedEndsJustAfterTheSemicolon) {
    // The nonzero start shows that Parse overwrites consumed rather than adding to it.
    std::int32_t consumed = 10;
    EXPECT_EQ(Parse("SELECT a FROM t; DELETE FROM t", &consumed), "SELECT from[t#1] cols[a]");
    // "SELECT a FROM t" is 15 characters and the semicolon sits at offset 15, so 16 is the first
    // character after it.
    EXPECT_EQ(consumed, 16);
    consumed = 0;
    Parse("DROP TABLE t", &consumed);
    // Without a semicolon the whole text is consumed: "DROP TABLE t" is 12 characters.
    EXPECT_EQ(consumed, 12);
}

TEST_F(StatementParse, SmallOperationsOfTheModel) {
    // Exercises the model classes directly, without parsing: name splitting in TSourceTable,
    // result names in TResultField, merging and reversing of join conditions, and the two
    // source-table comparators.
    TQueryStatement statement(directory_);
    TDataQuery& query = statement.MainQuery();
    TSourceTable a(&query);
    // A drive-qualified backslash path is split into the file name and a directory. The drive is
    // dropped, backslashes become slashes, and the trailing slash is kept. The correlation name
    // defaults to the file name without its extension.
    a.SetTableName("D:\\Comics\\Data\\Books.DAT");
    EXPECT_EQ(a.TableName, "Books.DAT");
    EXPECT_EQ(a.DirectoryPath, "/Comics/Data/");
    EXPECT_EQ(a.CorrelationName, "Books");
    TSourceTable m(&query);
    // For an in-memory table the directory becomes Memory whatever path is given, and a
    // correlation name set before the table name is kept.
    m.InMemory = true;
    m.SetCorrelationName("mm");
    m.SetTableName("x/y/z.dat");
    EXPECT_EQ(m.TableName, "z.dat");
    EXPECT_EQ(m.DirectoryPath, "Memory");
    EXPECT_EQ(m.CorrelationName, "mm");
    TSourceTable c(&query);
    // A drive with no folder gives no directory of its own, so the table falls back to the
    // database path.
    c.SetTableName("C:t.dat");
    EXPECT_EQ(c.DirectoryPath, kDatabase);

    TResultField aliased(&query);
    aliased.ResultName = "x";
    // An alias set before the column name survives SetColumnName.
    aliased.SetColumnName("a");
    EXPECT_EQ(aliased.ResultName, "x");
    TResultField star(&query);
    // The star column gets no result name.
    star.SetColumnName("*");
    EXPECT_EQ(star.ResultName, "");

    // A second ON condition for the same pair extends the edge.
    auto condition = [](const char* left, std::uint8_t code, const char* right) {
        // Builds a comparison between two column leaves. The operator text is chosen from the code
        // for the three codes used here, so DumpTree has something to print.
        TExpTokenPtr node(NewExpToken());
        node->Kind = ExpKind::Binary;
        node->Code = code;
        node->Text = code == ExpCode::Less ? "<" : (code == ExpCode::GreaterEqual ? ">=" : "=");
        node->Left = NewExpToken();
        node->Left->Kind = ExpKind::Column;
        node->Left->Text = left;
        node->Right = NewExpToken();
        node->Right->Kind = ExpKind::Column;
        node->Right->Text = right;
        return node;
    };
    // A join added without a condition does not count for HasJoinTo.
    a.AddJoin(TJoinKind::Plain, &m, nullptr);
    EXPECT_FALSE(a.HasJoinTo(&m));
    a.AddJoin(TJoinKind::Inner, &m, condition("a.x", ExpCode::Less, "m.y"));
    a.AddJoin(TJoinKind::Inner, &m, condition("a.z", ExpCode::GreaterEqual, "m.w"));
    // The LEFT join to the same table gets its own entry. After the four calls Joins holds two,
    // the first carrying the two inner conditions joined by AND.
    a.AddJoin(TJoinKind::Left, &m, condition("a.q", ExpCode::Equal, "m.q"));
    ASSERT_EQ(a.Joins.size(), 2u);
    EXPECT_TRUE(a.HasJoinTo(&m));
    EXPECT_EQ(DumpTree(a.Joins[0]->Condition.get()), "(AND (< a.x m.y) (>= a.z m.w))");
    // Reversing swaps the operands of each comparison and mirrors its code, < to Greater and >= to
    // LessEqual. The operator Text is left as it was, so the dump still shows < and >=.
    a.Joins[0]->ReverseConditions();
    EXPECT_EQ(DumpTree(a.Joins[0]->Condition.get()), "(AND (< m.y a.x) (>= m.w a.z))");
    EXPECT_EQ(a.Joins[0]->Condition->Left->Code, ExpCode::Greater);
    EXPECT_EQ(a.Joins[0]->Condition->Right->Code, ExpCode::LessEqual);

    a.FromNumber = 2;
    a.Position = 1;
    m.FromNumber = 1;
    m.Position = 3;
    // Each comparator gives the sign of comparing its field. FromNumber 2 against 1 gives 1,
    // Position 1 against 3 gives -1, and a table against itself gives 0.
    EXPECT_EQ(CompareByFromNumber(&a, &m), 1);
    EXPECT_EQ(CompareByPosition(&a, &m), -1);
    EXPECT_EQ(CompareByPosition(&a, &a), 0);
}

}  // namespace
}  // namespace vantrel
