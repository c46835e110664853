/*
 * Checks the SQL parser by what comes out of it: Outcome turns a text into a one-line dump of the
 * parsed model, or into the position and words of the error, and the tests compare that with a
 * literal. A long table of rows covers the dialect, and smaller tests cover name lengths,
 * parameter order, scripts of several statements and parsing a text again. The last tests feed in
 * hundreds or thousands of sub-selects, brackets, tables and set operations, to show which are
 * refused at a bound and which parse whole.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "query_dump.h"
#include "sql_fixture.h"

namespace engine::testing {
namespace {

// Success and failure share one string, so a row can expect either without saying which.
// ParseStatement makes a new statement for each call, so rows do not see each other's parameters
// or context, and after a call Statement() and Query() still hold what that call parsed.
class StatementParser : public SqlTest {
protected:
    // The dump of the parsed model, or "line:column text" of the parse error,
    // whose full message must read as the engine words it.
    std::string Outcome(std::string_view Text) {
        try {
            return DumpQuery(ParseStatement(Text));
        } catch (const EDUVUZOEngineError &e) {
            // An engine error of another kind is returned with its code in front, a form that no
            // expected string here has, so it shows up as a mismatch that names the code.
            if (e.ErrorCode() != DUVUZO_SQLPARSE)
                return "code " + std::to_string(e.ErrorCode()) + ": " + e.ErrorMessage();
            const std::string line = std::to_string(e.ErrorLine()), column = std::to_string(e.ErrorColumn());
            EXPECT_NE(std::string(e.what()).find("SQL parsing error - " + e.ErrorMessage() + " at line " + line +
                                                 ", column " + column),
                      std::string::npos)
                << e.what();
            // Line and column count from 1, because ParseStatement sets each text at position 1,
            // 1.
            return line + ":" + column + " " + e.ErrorMessage();
        }
    }
};

// The dump opens with k and the number of the query type: 1 for SELECT, 2 for INSERT, 3 for
// UPDATE, 4 for DELETE, up to 20 for COMMIT. A table shows as name=correlation, then ! if
// exclusive, then @line:column of its name, so t x in the second row, with t at column 32, gives
// t=x@1:32. A # marks a column given by its number. Set operations show as merge1 for UNION,
// merge3 for INTERSECT and merge5 for EXCEPT DISTINCT, and ALL adds 1 to each.
TEST_F(StatementParser, TheDialect) {
    // Some rows hold words that are names in one place and keywords in another. FULL is no join
    // kind: in "a FULL JOIN b" it becomes the correlation name of a, and where a already has one,
    // as in "a x FULL JOIN b", it is refused at column 19. JOINOPTIMIZECOSTS right after a table
    // is likewise a correlation name, but a keyword after NOJOINOPTIMIZE. Trailing clauses have a
    // fixed order, so TOP is accepted after ORDER BY and refused after NOJOINOPTIMIZE.
    struct Row {
        // A text may go on after a semicolon, which ends the statement, so garbage there does no
        // harm. A ? is accepted in WHERE, VALUES and SET but refused in a select list, HAVING and
        // ORDER BY. In UPDATE the first FROM table must be the updated one; case, folder and
        // extension are ignored in that match, so "c:\db\T.dat" matches t, and the dump keeps the
        // position of the name after UPDATE, 1:8.
        const char *Text;
        // An error stands at the refused token, or one past the end when the text stops short:
        // "SELECT a FROM t LEFT JOIN u" has 27 characters and fails at 1:28, with Missing in place
        // of Expected. The words before "SQL statement" are the opening keywords in upper case,
        // and are absent while the kind of statement is not settled. Delimiter and decimal
        // characters are dumped as their codes, so DELIMITER ';' gives 59 and DECIMAL ',' gives
        // 44.
        const char *Expected;
    } rows[] = {
        {"SELECT * FROM t", "k1 all tables(t@1:15) cols(*)"},
        {"select a, b AS bee, c cee FROM t x WHERE a > 1", "k1 tables(t=x@1:32) cols(a b=bee c=cee) where(a > 1)"},
        {"SELECT DISTINCT a FROM [order]", "k1 distinct tables(order@1:24) cols(a)"},
        {"SELECT ALL a FROM \"my table\" AS m EXCLUSIVE", "k1 tables(my table=m!@1:19) cols(a)"},
        {"SELECT @@IDENTITY", "k1 identity"},
        {"SELECT @IDENTITY", "1:9 Expected @ but instead found IDENTITY in SELECT SQL statement"},
        {"SELECT @@ROWS", "1:10 Expected IDENTITY but instead found ROWS in SELECT SQL statement"},
        {"SELECT * FROM t TOP 5", "k1 all tables(t@1:15) cols(*) top=5"},
        {"SELECT TOP 5 * FROM t", "1:12 Expected FROM but instead found 5 in SELECT SQL statement"},
        {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY 1 TOP 3",
         "k1 tables(t1@1:15) cols(a) order(#1) top=3 merge1{k1 live tables(t2@1:38) cols(a)}"},
        {"SELECT a FROM t1 ORDER BY a UNION SELECT a FROM t2",
         "1:29 Expected end of statement but instead found UNION in SELECT SQL statement"},
        {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 INTERSECT SELECT a FROM t3 EXCEPT DISTINCT (SELECT a FROM t4)",
         "k1 tables(t1@1:15) cols(a) merge2{k1 live tables(t2@1:42) cols(a)} merge3{k1 live tables(t3@1:69) cols(a)} "
         "merge5{k1 paren live tables(t4@1:103) cols(a)}"},
        {"SELECT a FROM t1 INTERSECT ALL SELECT a FROM t2 EXCEPT ALL SELECT a FROM t3 UNION DISTINCT SELECT a FROM t4",
         "k1 tables(t1@1:15) cols(a) merge4{k1 live tables(t2@1:46) cols(a)} merge6{k1 live tables(t3@1:74) cols(a)} "
         "merge1{k1 live tables(t4@1:106) cols(a)}"},
        {"SELECT * FROM a FULL JOIN b ON a.x=b.x",
         "k1 all joined tables(a=FULL@1:15 b@1:27) cols(*) join1(b a.x = b.x)"},
        {"SELECT * FROM a x FULL JOIN b ON a.x=b.x",
         "1:19 Expected end of statement but instead found FULL in SELECT SQL statement"},
        {"SELECT * FROM a JOIN b ON a.x=b.x FULL JOIN c ON b.y=c.y",
         "1:35 Invalid expression FULL found  in SELECT SQL statement"},
        {"SELECT * FROM t; garbage", "k1 all tables(t@1:15) cols(*)"},
        {"SELECT * FROM (a JOIN b ON a.x=b.x)", "k1 all joined tables(a@1:16 b@1:23) cols(*) join1(b a.x = b.x)"},
        {"SELECT * FROM (a JOIN b ON a.x=b.x", "1:35 Missing ) in SELECT SQL statement"},
        {"SELECT * FROM (a)", "1:17 Expected end of statement but instead found ) in SELECT SQL statement"},
        {"SELECT * FROM (a", "k1 all tables(a@1:16) cols(*)"},
        {"SELECT ? FROM t", "1:8 Invalid expression ? found  in SELECT SQL statement"},
        {"SELECT a FROM t WHERE a = ?", "k1 tables(t@1:15) cols(a) where(a = ?)"},
        {"SELECT a FROM t GROUP BY a HAVING SUM(b) > ?", "1:44 Invalid expression ? found  in SELECT SQL statement"},
        {"SELECT a FROM t ORDER BY ?", "1:26 Invalid expression ? found  in SELECT SQL statement"},
        {"Select * From [select]", "k1 all tables(select@1:15) cols(*)"},
        {"SELECT * FROM \"where\" WHERE \"where\".\"x\" = 1",
         "k1 all tables(where@1:15) cols(*) where(\"where\".\"x\" = 1)"},
        {"SELECT a FROM t INNER JOIN u ON t.k=u.k LEFT OUTER JOIN v ON u.k=v.k RIGHT JOIN w EXCLUSIVE ON v.k=w.k",
         "k1 joined tables(t@1:15 u@1:28 v@1:57 w!@1:81) cols(a) join1(u t.k = u.k) join2(v u.k = v.k) join3(w v.k = "
         "w.k)"},
        {"SELECT a FROM t LEFT w", "1:22 Expected JOIN but instead found w in SELECT SQL statement"},
        {"SELECT a FROM t LEFT JOIN u", "1:28 Missing ON in SELECT SQL statement"},
        {"SELECT a FROM t JOIN u ON", "1:26 Missing expression in SELECT SQL statement"},
        {"SELECT a FROM t JOIN u x WHERE", "1:26 Expected ON but instead found WHERE in SELECT SQL statement"},
        {"SELECT a FROM t AS 5", "1:20 Expected table correlation name but instead found 5 in SELECT SQL statement"},
        {"SELECT a b c FROM t", "1:12 Expected FROM but instead found c in SELECT SQL statement"},
        {"SELECT a FROM t GROUP a", "1:23 Expected BY but instead found a in SELECT SQL statement"},
        {"SELECT a FROM t ORDER a", "1:23 Expected BY but instead found a in SELECT SQL statement"},
        {"SELECT a, SUM(b) FROM t GROUP BY a, 2 HAVING SUM(b) > 1 ORDER BY 2 DESC, a ASC NOCASE",
         "k1 tables(t@1:23) cols(a SUM(b)) group(a #2) having(SUM(b) > 1) order(#2 desc a) nocase"},
        {"SELECT a INTO result FROM t", "k1 into=result tables(t@1:27) cols(a)"},
        {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
         "1:38 Invalid expression INTO found  in SELECT SQL statement"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) AND d = ?",
         "k1 tables(t@1:15) cols(a) where(a IN (SELECT b FROM u WHERE c = ?) AND d = ?) sub{k1 live tables(u@1:43) "
         "cols(b) where(c = ?) autoorder(#1)}"},
        {"SELECT * FROM t TOP x", "1:21 Expected Integer but instead found x in SELECT SQL statement"},
        {"SELECT * FROM t TOP 99999999999",
         "1:21 Expected Integer but instead found 99999999999 in SELECT SQL statement"},
        {"SELECT * FROM t LOCALE CODE 1046", "k1 all tables(t@1:15) cols(*) locale=1046"},
        {"SELECT * FROM t LOCALE CODE 7",
         "1:29 Locale 7 is not supported: no locale has this code in SELECT SQL statement"},
        {"SELECT * FROM t LOCALE CODE 1049",
         "1:29 Locale 1049, Russian (Russia), is not supported: its letters do not fit the Windows-1252 code page in "
         "SELECT SQL statement"},
        {"SELECT * FROM t LOCALE CODE 1053", "k1 all tables(t@1:15) cols(*) locale=1053"},
        {"SELECT * FROM t LOCALE \"Polish (Poland)\"",
         "1:24 Locale 1045, Polish (Poland), is not supported: its letters do not fit the Windows-1252 code page in "
         "SELECT SQL statement"},
        {"SELECT * FROM t LOCALE \"Swedish (Sweden)\"", "k1 all tables(t@1:15) cols(*) locale=1053"},
        {"SELECT * FROM t LOCALE \"Portuguese (Brazil)\"", "k1 all tables(t@1:15) cols(*) locale=1046"},
        {"SELECT * FROM t LOCALE Klingon",
         "1:24 Expected locale constant but instead found Klingon in SELECT SQL statement"},
        {"SELECT * FROM t ENCRYPTED WITH 'secret' NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
         "k1 all tables(t@1:15) cols(*) encrypted=secret nojoinoptimize joinoptimizecosts"},
        {"SELECT * FROM t ENCRYPTED WITH ''", "k1 all tables(t@1:15) cols(*) unencrypted="},
        {"SELECT * FROM t ENCRYPTED 'x'", "1:27 Expected WITH but instead found 'x' in SELECT SQL statement"},
        {"SELECT * FROM t ENCRYPTED WITH secret",
         "1:32 Expected String but instead found secret in SELECT SQL statement"},
        {"SELECT * FROM t NOJOINOPTIMIZE TOP 5",
         "1:32 Expected end of statement but instead found TOP in SELECT SQL statement"},
        {"SELECT * FROM t JOINOPTIMIZECOSTS", "k1 all tables(t=JOINOPTIMIZECOSTS@1:15) cols(*)"},
        {"SELECT * FROM t, u JOINOPTIMIZECOSTS", "k1 all joined tables(t@1:15 u=JOINOPTIMIZECOSTS@1:18) cols(*)"},
        {"SELECT * FROM t a, u a", "1:15 Duplicate table or table correlation name a in SELECT SQL statement"},
        {"SELECT a FROM t", "k1 tables(t@1:15) cols(a)"},
        {"SELECT a FROM t WHERE x = 1 GROUP BY a ORDER BY a HAVING a > 1",
         "1:51 Expected end of statement but instead found HAVING in SELECT SQL statement"},
        {"(SELECT a FROM t)", "k1 paren tables(t@1:16) cols(a)"},
        {"(INSERT INTO t VALUES (1))", "1:2 Expected SELECT but instead found INSERT in SQL statement"},
        {"((SELECT a FROM t))", "1:2 Expected SELECT but instead found ( in SQL statement"},
        {"FETCH a FROM t",
         "1:1 Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, "
         "VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found FETCH in SQL statement"},
        {"CREATE VIEW v", "1:8 Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement"},
        {"ALTER t", "1:7 Expected TABLE but instead found t in SQL statement"},
        {"DROP VIEW v", "1:6 Expected TABLE or INDEX but instead found VIEW in SQL statement"},
        {"RENAME t TO u", "1:8 Expected TABLE but instead found t in SQL statement"},
        {"START WORK", "1:7 Expected TRANSACTION but instead found WORK in SQL statement"},
        {"EXPORT TABLE t TO \"c:\\data\\t.csv\" DELIMITER ';' WITH HEADERS",
         "k9 into=t file=c:\\data\\t.csv delimiter=59 headers"},
        {"INSERT INTO t VALUES (1, 'a')", "k2 live tables(t@1:13) set(*) values(1 'a')"},
        {"INSERT INTO t (a, b) SELECT x, y FROM u WHERE z > ?",
         "k2 live tables(t@1:13) set(a b) insertselect{k1 live tables(u@1:39) cols(x y) where(z > ?)}"},
        {"INSERT INTO t (SELECT * FROM u)",
         "k2 live tables(t@1:13) set(*) insertselect{k1 live all tables(u@1:30) cols(*)}"},
        {"INSERT INTO t (SELECT * FROM u", "1:31 Missing ) in INSERT SQL statement"},
        {"INSERT INTO t x EXCLUSIVE (a) VALUES (?) COMMIT INTERVAL 10 FLUSH",
         "k2 live tables(t=x!@1:13) set(a) values(?) interval=10 flush"},
        {"INSERT INTO t SELECT * FROM u COMMIT FLUSH",
         "k2 live tables(t@1:13) set(*) flush insertselect{k1 live all tables(u@1:29) cols(*)}"},
        {"INSERT INTO t SELECT * FROM u c COMMIT FLUSH",
         "k2 live tables(t@1:13) set(*) flush insertselect{k1 live all tables(u=c@1:29) cols(*)}"},
        {"INSERT t VALUES (1)", "1:8 Expected INTO but instead found t in INSERT SQL statement"},
        {"INSERT INTO t (a, b VALUES (1)", "1:21 Expected ) but instead found VALUES in INSERT SQL statement"},
        {"INSERT INTO t VALUES 1", "1:22 Expected ( but instead found 1 in INSERT SQL statement"},
        {"INSERT INTO t VALUES (1", "1:24 Missing ) in INSERT SQL statement"},
        {"INSERT INTO t DEFAULT VALUES", "1:29 Missing ( in INSERT SQL statement"},
        {"INSERT INTO t VALUES (t.a)", "1:24 Invalid expression . found  in INSERT SQL statement"},
        {"INSERT INTO t VALUES (1) COMMIT INTERVAL 0", "k2 live tables(t@1:13) set(*) values(1) interval=0"},
        {"UPDATE t SET a = 1 FROM u WHERE t.k = u.k",
         "1:25 Expected UPDATE table name but instead found u in UPDATE SQL statement"},
        {"UPDATE t SET a = 1 FROM t, u WHERE t.k = u.k",
         "k3 live joined tables(t@1:8 u@1:28) where(t.k = u.k) set(a) values(1)"},
        {"UPDATE t x SET a = 1 FROM t y",
         "1:29 Expected UPDATE table correlation name but instead found y in UPDATE SQL statement"},
        {"UPDATE t x SET a = 1 FROM T X EXCLUSIVE JOIN u ON x.k = u.k",
         "k3 live joined tables(t=x!@1:8 u@1:46) join1(u x.k = u.k) set(a) values(1)"},
        {"UPDATE t SET a = 1 FROM \"c:\\db\\T.dat\"", "k3 live tables(t@1:8) set(a) values(1)"},
        {"UPDATE 'x' SET a = 1", "1:8 Expected table name but instead found 'x' in UPDATE SQL statement"},
        {"UPDATE t a = 1", "1:12 Expected SET but instead found = in UPDATE SQL statement"},
        {"UPDATE t SET a 1", "1:16 Expected = but instead found 1 in UPDATE SQL statement"},
        {"UPDATE t SET a = ?, b = b + 1 WHERE c = ? COMMIT INTERVAL 5 NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
         "k3 live tables(t@1:8) where(c = ?) nojoinoptimize joinoptimizecosts set(a b) values(? b + 1) interval=5"},
        {"UPDATE t SET a = 1 JOINOPTIMIZECOSTS NOJOINOPTIMIZE",
         "1:38 Expected end of statement but instead found NOJOINOPTIMIZE in UPDATE SQL statement"},
        {"DELETE FROM t COMMIT INTERVAL 100 FLUSH", "k4 live tables(t@1:13) interval=100 flush"},
        {"DELETE FROM t COMMIT", "1:21 Missing INTERVAL and/or FLUSH in DELETE SQL statement"},
        {"DELETE FROM t COMMIT WORK",
         "1:22 Expected INTERVAL and/or FLUSH but instead found WORK in DELETE SQL statement"},
        {"DELETE FROM t COMMIT INTERVAL x", "1:31 Expected Integer but instead found x in DELETE SQL statement"},
        {"DELETE FROM t COMMIT INTERVAL 3000000000",
         "1:31 Expected Integer but instead found 3000000000 in DELETE SQL statement"},
        {"DELETE t", "1:8 Expected FROM but instead found t in DELETE SQL statement"},
        {"DELETE FROM t x WHERE x.a IN (SELECT b FROM u)",
         "k4 live tables(t=x@1:13) where(x.a IN (SELECT b FROM u)) sub{k1 live tables(u@1:45) cols(b) autoorder(#1)}"},
        {"START TRANSACTION", "k18"},
        {"START TRANSACTION WITH a, b", "k18 with(a b)"},
        {"START TRANSACTION WITH", "1:23 Missing table name in START TRANSACTION SQL statement"},
        {"ROLLBACK", "k19"},
        {"ROLLBACK WORK", "k19"},
        {"ROLLBACK TRANSACTION",
         "1:10 Expected end of statement but instead found TRANSACTION in ROLLBACK SQL statement"},
        {"COMMIT", "k20"},
        {"COMMIT WORK FLUSH", "k20 flush"},
        {"COMMIT TRANSACTION", "1:8 Expected end of statement but instead found TRANSACTION in COMMIT SQL statement"},
        {"CREATE TABLE t (a INTEGER, b CHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (a) DESCRIPTION 'Test')",
         "k5 into=t field(a t6/0.0) field(b t1/20.0 required default=x) idx(: a @1:61) desc=Test"},
        {"CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE)",
         "k5 into=t field(a t6/0.0) field(b t6/0.0) idx(: a @1:27) idx(b: b unique @1:50)"},
        {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
         "1:34 Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)", "k5 into=t field(a t6/0.0) pagesize=8192"},
        {"CREATE TABLE t (a CHAR(10) DEFAULT -5)", "k5 into=t field(a t1/10.0 default=-5)"},
        {"CREATE TABLE IF NOT EXISTS t (a INTEGER NOT NULL DEFAULT 0, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC) "
         "COMPRESS FULL NOKEYSTATS TEXT INDEX (b) STOP WORDS 'a an' + ' the' SPACE CHARS ' -' INCLUDE CHARS '#' "
         "DESCRIPTION Stock BLOB BLOCK SIZE 1024 LOCALE CODE 1046 ENCRYPTED WITH 'pw' USER MAJOR VERSION 2 USER MINOR "
         "VERSION 3 LAST AUTOINC 100)",
         "k5 into=t ifnotexists locale=1046 encrypted=pw field(a t6/0.0 required default=0) idx(: a desc unique nocase "
         "compress=3 nokeystats @1:61) textidx(: b @0:0) stopwords=a|an|the space= - include=# desc=Stock "
         "blocksize=1024 major=2 minor=3 lastautoinc=100"},
        {"CREATE TABLE t (a INTEGER DESCRIPTION 42 NULLABLE MIN 1 MAXIMUM +9 CHARCASE LOWER COMPRESS 9, d DATE DEFAULT "
         "CURRENT_DATE, g GUID DEFAULT CURRENT_GUID, f BOOLEAN DEFAULT TRUE)",
         "k5 into=t field(a t6/0.0 desc=42 nullable min=1 max=+9 case=1 compress=9) field(d t2/0.0 "
         "default=CURRENT_DATE) field(g t1/38.0 default=CURRENT_GUID) field(f t4/0.0 default=TRUE)"},
        {"CREATE TABLE t (a INTEGER USER MINOR VERSION 1 USER MAJOR VERSION 4)",
         "k5 into=t field(a t6/0.0) major=4 minor=1"},
        {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 1 USER MINOR VERSION 2 USER MAJOR VERSION 3)",
         "1:69 Expected ) but instead found USER in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER COMPRESS 10)",
         "1:36 Expected Integer but instead found 10 in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 65536)",
         "1:46 Expected Integer but instead found 65536 in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER USER VERSION 1)",
         "1:32 Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER USER MAJOR 1)",
         "1:38 Expected VERSION but instead found 1 in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER DEFAULT x)",
         "1:35 Expected default expression but instead found x in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER MIN)",
         "1:30 Expected minimum expression but instead found ) in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER MAX ,)",
         "1:31 Expected maximum expression but instead found , in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER NOT 5)", "1:31 Expected NULL but instead found 5 in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER PRIMARY INDEX)",
         "1:35 Expected KEY but instead found INDEX in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER CHARCASE MIXED)",
         "1:36 Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
         "1:36 Expected KEY but instead found ( in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))",
         "1:35 Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY a)",
         "1:40 Expected ( but instead found a in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a COMPRESS SOME",
         "1:43 Expected ) but instead found COMPRESS in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
         "1:53 Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER TEXT (a))",
         "1:32 Expected INDEX but instead found ( in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER TEXT INDEX a)",
         "1:38 Expected ( but instead found a in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP 'x')",
         "1:47 Expected WORDS but instead found 'x' in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER TEXT INDEX (a) SPACE 'x')",
         "1:48 Expected CHARS but instead found 'x' in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER TEXT INDEX (a) INCLUDE 'x')",
         "1:50 Expected CHARS but instead found 'x' in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER INDEX SIZE 1)",
         "1:33 Expected PAGE but instead found SIZE in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER INDEX PAGE 1)",
         "1:38 Expected SIZE but instead found 1 in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE x)",
         "1:43 Expected Integer but instead found x in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER BLOB SIZE 1)",
         "1:32 Expected BLOCK but instead found SIZE in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER BLOB BLOCK 1)",
         "1:38 Expected SIZE but instead found 1 in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER LAST 5)",
         "1:32 Expected AUTOINC but instead found 5 in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER", "1:26 Missing ) in CREATE TABLE SQL statement"},
        {"CREATE TABLE t a INTEGER", "1:16 Expected ( but instead found a in CREATE TABLE SQL statement"},
        {"CREATE TABLE IF EXISTS t (a INTEGER)",
         "1:17 Expected NOT but instead found EXISTS in CREATE TABLE SQL statement"},
        {"CREATE TABLE IF NOT t (a INTEGER)", "1:21 Expected EXISTS but instead found t in CREATE TABLE SQL statement"},
        {"CREATE TABLE t (a INTEGER) NOBACKUP",
         "1:28 Expected end of statement but instead found NOBACKUP in CREATE TABLE SQL statement"},
        {"CREATE INDEX byname ON t (name DESC, code ASCENDING) COMPRESS DUPBYTE NOKEYSTATS",
         "k16 into=t idx(byname: name desc code compress=1 nokeystats @1:14)"},
        {"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS u ON t (a)", "k16 into=t ifnotexists idx(u: a unique nocase @1:15)"},
        {"CREATE NOCASE UNIQUE INDEX u ON t (a) COMPRESS TRAILBYTE",
         "k16 into=t idx(u: a unique nocase compress=2 @1:15)"},
        {"CREATE UNIQUE u ON t (a)", "1:15 Expected INDEX but instead found u in CREATE UNIQUE SQL statement"},
        {"CREATE NOCASE INDEX 'u' ON t (a)",
         "1:21 Expected index name but instead found 'u' in CREATE NOCASE SQL statement"},
        {"CREATE INDEX u t (a)", "1:16 Expected ON but instead found t in CREATE INDEX SQL statement"},
        {"CREATE INDEX u ON t a", "1:21 Expected ( but instead found a in CREATE INDEX SQL statement"},
        {"CREATE INDEX u ON t (a COMPRESS NONE",
         "1:24 Expected ) but instead found COMPRESS in CREATE INDEX SQL statement"},
        {"ALTER TABLE t REDEFINE a b CHAR(30)", "k6 into=t redefine(a>b t1/30.0)"},
        {"ALTER TABLE t REDEFINE a CHAR(30) AT 1", "k6 into=t redefine(a t1/30.0 at=1)"},
        {"ALTER TABLE t ADD c INTEGER, DROP d", "k6 into=t add(c t6/0.0) drop(d)"},
        {"ALTER TABLE t ADD c INTEGER, e INTEGER",
         "1:30 Expected end of statement but instead found e in ALTER TABLE SQL statement"},
        {"ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 2 NOT NULL, REDEFINE COLUMN IF EXISTS d "
         "DESCRIPTION 'x', DROP COLUMN IF EXISTS e INTEGER, ADD PRIMARY KEY (c), DROP CONSTRAINT pk PRIMARY KEY "
         "NOBACKUP",
         "k6 into=t ifexists add(c t6/0.0 ifnotexists at=2 required) redefine(d ifexists desc=x) drop(e t6/0.0 "
         "ifexists) idx(: c add @1:157) idx(: drop @1:174) nobackup"},
        {"ALTER TABLE t REDEFINE CONSTRAINT pk PRIMARY KEY (a, b) COMPRESS FULL",
         "k6 into=t idx(: a b compress=3 redefine @1:24)"},
        {"ALTER TABLE t DESCRIPTION 'Only options' USER MAJOR VERSION 7", "k6 into=t desc=Only options major=7"},
        {"ALTER TABLE t ADD c INTEGER AT 70000",
         "1:32 Expected Integer but instead found 70000 in ALTER TABLE SQL statement"},
        {"ALTER TABLE t ADD c INTEGER AT x", "1:32 Expected Integer but instead found x in ALTER TABLE SQL statement"},
        {"ALTER TABLE t DROP PRIMARY (a)", "1:28 Expected KEY but instead found ( in ALTER TABLE SQL statement"},
        {"ALTER TABLE t ADD c", "1:20 Missing SQL data type in ALTER TABLE SQL statement"},
        {"EMPTY TABLE IF EXISTS t", "k7 into=t ifexists"},
        {"EMPTY t", "1:7 Expected TABLE but instead found t in SQL statement"},
        {"OPTIMIZE TABLE t ON byname NOBACKUP", "k8 into=t index=byname nobackup"},
        {"OPTIMIZE TABLE t ON 'byname'",
         "1:21 Expected index name but instead found 'byname' in OPTIMIZE TABLE SQL statement"},
        {"VERIFY TABLE t", "k11 into=t"},
        {"REPAIR TABLE t FORCEINDEXREBUILD", "k12 into=t forceindexrebuild"},
        {"UPGRADE TABLE \"c:\\db\\t.dat\"", "k13 into=c:\\db\\t.dat"},
        {"DROP TABLE IF EXISTS Memory\\t", "k14 into=Memory\\t ifexists"},
        {"DROP TABLE IF t", "1:15 Expected EXISTS but instead found t in DROP TABLE SQL statement"},
        {"DROP INDEX t.byname", "k17 into=t index=byname"},
        {"DROP INDEX t", "k17 into=t"},
        {"DROP INDEX t.'x'", "1:14 Expected index name but instead found 'x' in DROP INDEX SQL statement"},
        {"RENAME TABLE t TO u", "k15 into=t newname=u"},
        {"RENAME TABLE t u", "1:16 Expected TO but instead found u in RENAME TABLE SQL statement"},
        {"EXPORT TABLE t EXCLUSIVE TO \"c:\\data\\t.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, [b c]) DATE "
         "'dd/mm/yyyy' TIME 'hh:mm' DECIMAL ','",
         "k9 into=t exclusive file=c:\\data\\t.csv delimiter=59 headers columns(a b c) date=dd/mm/yyyy time=hh:mm "
         "decimal=44"},
        {"EXPORT TABLE t TO [c:\\data\\t.csv]", "k9 into=t file=c:\\data\\t.csv"},
        {"EXPORT TABLE t TO 'c:\\data\\t.csv'",
         "1:19 Expected file name but instead found 'c:\\data\\t.csv' in EXPORT TABLE SQL statement"},
        {"EXPORT TABLE t INTO \"f\"", "1:16 Expected TO but instead found INTO in EXPORT TABLE SQL statement"},
        {"IMPORT TABLE t FROM \"f\" WITH COLUMNS (a)",
         "1:30 Expected HEADERS but instead found COLUMNS in IMPORT TABLE SQL statement"},
        {"IMPORT TABLE t \"f\"", "1:16 Expected FROM but instead found \"f\" in IMPORT TABLE SQL statement"},
        {"IMPORT TABLE t FROM \"f\" COLUMNS a", "1:33 Expected ( but instead found a in IMPORT TABLE SQL statement"},
        {"IMPORT TABLE t FROM \"f\" COLUMNS (1)",
         "1:34 Expected column name but instead found 1 in IMPORT TABLE SQL statement"},
        {"IMPORT TABLE t FROM \"f\" DATE dd",
         "1:30 Expected date format string but instead found dd in IMPORT TABLE SQL statement"},
        {"IMPORT TABLE t FROM \"f\" TIME 5",
         "1:30 Expected time format string but instead found 5 in IMPORT TABLE SQL statement"},
        {"IMPORT TABLE t FROM \"f\" DELIMITER 5",
         "1:35 Expected NULL, Memo expression but instead found 5 in IMPORT TABLE SQL statement"},
        {"IMPORT TABLE t FROM \"f\" DELIMITER ''",
         "1:35 Expected non-empty character constant but instead found '' in IMPORT TABLE SQL statement"},
        {"INSERT INTO t x SET a = 1", "1:17 Expected VALUES or SELECT but instead found SET in INSERT SQL statement"},
        {"SELECT a FROM t UNION DELETE FROM u",
         "1:23 Expected SELECT but instead found DELETE in SELECT SQL statement"},
        // Statements over several lines, with comments: positions count lines
        // and columns as written, and the context drops the line breaks.
        {"  \n  ", "2:3 Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
                   "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SQL statement"},
        {"SELECT a\n  -- note\n  FROM t /* block\n comment */ WHERE\n a IN (1, ?) ORDER BY b NOCASE TOP x",
         "5:36 Expected Integer but instead found x in SELECT SQL statement"},
        {"UPDATE t\r\n SET a = 1\r\n FROM u",
         "3:7 Expected UPDATE table name but instead found u in UPDATE SQL statement"},
        {"CREATE\n  unique INDEX x ON t (a", "2:25 Missing ) in CREATE  UNIQUE SQL statement"},
        {"/* lead */ select\n*\nfrom t\nwhere a = 1", "k1 all tables(t@3:6) cols(*) where(a = 1)"},
    };
    // On a mismatch the message prints the row as the table would hold it, with the outcome now
    // found. Quotes, backslashes and line breaks inside it are printed raw and need escaping
    // before it is pasted back. The second Outcome call runs just on failure, since the streamed
    // text is not built otherwise. A failed row does not stop the rows after it.
    for (const Row &row : rows)
        EXPECT_EQ(Outcome(row.Text), row.Expected)
            << "        {\"" << row.Text << "\", \"" << Outcome(row.Text) << "\"},";
}

// The limit is 255 characters, and what happens past it depends on the name. A table name, index
// name, file name or password of 256 is refused at its own position, so it cannot quietly come to
// mean something else. A correlation name and a description are cut to 255 and accepted, the
// former even from 10000.
TEST_F(StatementParser, NamesLongerThanTheModelKeepsAreCutOrRefused) {
    // The first is the longest name that passes whole, the second is one character longer, and a
    // name that was cut must come out equal to the first. The third row puts the 255 characters
    // behind "a\" and is still refused, as the limit is on the whole table name with its folder: 2
    // + 255 = 257.
    const std::string kept(255, 'n'), cut(256, 'n');
    struct Row {
        std::string Text;
        std::string Expected;
    } rows[] = {
        {"SELECT * FROM t AS [" + kept + "]", "k1 all tables(t=" + kept + "@1:15) cols(*)"},
        {"SELECT * FROM " + cut, "1:15 table name longer than 255 characters in SELECT SQL statement"},
        {"SELECT * FROM a\\" + kept, "1:15 table name longer than 255 characters in SELECT SQL statement"},
        // A correlation name is cut, as every name the statement matches
        // against its own.
        {"SELECT * FROM t AS [" + cut + "]", "k1 all tables(t=" + kept + "@1:15) cols(*)"},
        {"SELECT * FROM t " + std::string(10000, 'n'), "k1 all tables(t=" + kept + "@1:15) cols(*)"},
        {"CREATE INDEX " + cut + " ON t (a)",
         "1:14 index name longer than 255 characters in CREATE INDEX SQL statement"},
        {"DROP INDEX t." + cut, "1:14 index name longer than 255 characters in DROP INDEX SQL statement"},
        {"EXPORT TABLE t TO \"" + cut + "\"",
         "1:19 file name longer than 255 characters in EXPORT TABLE SQL statement"},
        {"SELECT * FROM t ENCRYPTED WITH '" + cut + "'",
         "1:32 password longer than 255 characters in SELECT SQL statement"},
        {"RENAME TABLE t TO " + cut, "1:19 table name longer than 255 characters in RENAME TABLE SQL statement"},
        // Literal texts keep their cut.
        {"ALTER TABLE t DESCRIPTION '" + cut + "'", "k6 into=t desc=" + kept},
    };
    for (const Row &row : rows) {
        // The trace is cut to 40 characters, as one text runs past 10000 and would bury the
        // report.
        SCOPED_TRACE(row.Text.substr(0, 40));
        EXPECT_EQ(Outcome(row.Text), row.Expected);
    }
}

// Parameters take their numbers from where they stand in the text, not from the query they belong
// to, because callers supply values by position. In the first row the order is the join condition
// (column 33), the outer WHERE (45), the sub-select (83), the sub-select within it (121), and the
// outer WHERE again (133). A parser that finished the outer query before its sub-selects would put
// 133 third.
TEST_F(StatementParser, ParametersAreNumberedInTextOrder) {
    // Each "?" is a constant whose literal we mark by the place it stands.
    struct Row {
        const char *Text;
        // An empty list marks a row whose text must be refused, not a text without parameters.
        std::vector<std::pair<int, int>> Places; // line, column of each parameter in order
    } rows[] = {
        {"SELECT a FROM t JOIN u ON t.k = ? WHERE a = ? AND b IN (SELECT c FROM v WHERE d = ? AND e IN "
         "(SELECT f FROM w WHERE g = ?)) AND h = ?",
         {{1, 33}, {1, 45}, {1, 83}, {1, 121}, {1, 133}}},
        {"INSERT INTO t (a, b) SELECT x, ? FROM u WHERE z > ?", {}},
        {"INSERT INTO t (a, b) SELECT x, y FROM u JOIN v ON u.k = ? WHERE z > ? UNION SELECT p, q FROM r WHERE s = ?",
         {{1, 57}, {1, 69}, {1, 106}}},
        {"INSERT INTO t VALUES (?, 1, ?)", {{1, 23}, {1, 29}}},
        {"UPDATE t SET a = ? WHERE b IN (SELECT c FROM u WHERE d = ?) AND e = ?", {{1, 18}, {1, 58}, {1, 69}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Text);
        // ParseStatement installs its new statement before it parses, so Statement() below is the
        // one made for this row.
        RaisedError error = ErrorOf([&] { ParseStatement(row.Text); });
        if (row.Places.empty()) {
            // A "?" in a select list is no parameter.
            EXPECT_TRUE(error.Raised);
            // The two blanks after "found" belong to the message. RaisedError keeps line and
            // column apart from the words, so the position is not checked here.
            EXPECT_EQ(error.Message, "Invalid expression ? found  in INSERT SQL statement");
            continue;
        }
        ASSERT_FALSE(error.Raised) << error.Message;
        // The list belongs to the statement, not to one query, which is how parameters of the main
        // query, its sub-selects and its merged queries meet in one numbering. The UNION row shows
        // it: columns 57 and 69 stand in the first SELECT, 106 in the second.
        const auto &parameters = Statement().ConstantParameters();
        // The sizes must agree before the loop, which indexes Places by the parameter's number and
        // would otherwise run past its end.
        ASSERT_EQ(parameters.size(), row.Places.size());
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            EXPECT_EQ(parameters[i]->FLine, row.Places[i].first) << i;
            EXPECT_EQ(parameters[i]->FColumn, row.Places[i].second) << i;
        }
    }
}

// One parser reads the script through: each ParseQuery takes one statement with its semicolon and
// leaves the parser on the first token of the next. The script varies what stands around the
// semicolon: a blank before it, a comment after it, no space before the next SELECT, a line break
// in front of it, and no semicolon at the end.
TEST_F(StatementParser, AScriptParsesStatementByStatement) {
    const std::string script = "CREATE TABLE t (a INTEGER);\n"
                               "INSERT INTO t VALUES (1) ;  -- first row\n"
                               "SELECT * FROM t WHERE a = 1;SELECT @@IDENTITY\n;"
                               "\n  COMMIT WORK";
    // ParseStatement would not do here, as it reads a single query and makes a new statement each
    // time; the script needs one statement and one parser for its full length.
    FStatement = std::make_unique<TQueryStatement>(Database());
    TExpressionParser &parser = Statement().Parser();
    parser.SetExpression(script, 1, 1);
    parser.NextToken();
    std::vector<std::unique_ptr<TDataQuery>> queries;
    // The loop ends because each call either moves past its statement or raises, until the end
    // token is reached. The text is set once, before the loop, since setting it again would go
    // back to the first statement.
    while (!parser.CheckToken(tkEnd)) {
        queries.push_back(std::make_unique<TDataQuery>(Statement()));
        queries.back()->ParseQuery(parser, nullptr);
    }
    std::vector<std::string> texts;
    // StatementText gives a statement without its semicolon, the blanks before it or a comment
    // between statements: "INSERT INTO t VALUES (1) ;  -- first row" comes back as "INSERT INTO t
    // VALUES (1)".
    for (const auto &query : queries)
        texts.push_back(query->StatementText());
    EXPECT_EQ(texts, (std::vector<std::string>{"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)",
                                               "SELECT * FROM t WHERE a = 1", "SELECT @@IDENTITY", "COMMIT WORK"}));
    EXPECT_EQ(queries[2]->FQueryType, qkSelect);
    EXPECT_EQ(queries[4]->FQueryType, qkCommit);
    // The statement after a parsed one is read in a context of its own.
    auto next = std::make_unique<TDataQuery>(Statement());
    // The SELECT comes first so that the parser has taken on its context before it meets FETCH.
    parser.SetExpression("SELECT * FROM t; FETCH", 1, 1);
    parser.NextToken();
    next->ParseQuery(parser, nullptr);
    next = std::make_unique<TDataQuery>(Statement());
    RaisedError error = ErrorOf([&] { next->ParseQuery(parser, nullptr); });
    ASSERT_TRUE(error.Raised);
    // The comparison starts at "but instead", which leaves out the long list of keywords that may
    // open a statement. The ending "in SQL statement", with no SELECT in it, shows that the
    // context of the first statement has been dropped. The search has to succeed, because substr
    // raises out_of_range for a position past the end.
    EXPECT_EQ(error.Message.substr(error.Message.find(" but instead")), " but instead found FETCH in SQL statement");
}

// Two things must hold for each text: parsing it twice gives equal dumps, and the text that the
// query reports as its own parses to the same model. Dumps carry the line and column of tables and
// indexes, so equality covers those positions too.
TEST_F(StatementParser, AStatementParsesAgainToAnEqualModel) {
    const char *const texts[] = {
        "SELECT DISTINCT a, SUM(b) / COUNT(c) total FROM t x JOIN u ON x.k = u.k WHERE a IN (SELECT b FROM v) "
        "GROUP BY a HAVING SUM(b) > 1 ORDER BY 2 DESC TOP 3 LOCALE CODE 1046",
        "(SELECT a FROM t1) UNION ALL (SELECT a FROM t2) ORDER BY 1",
        "INSERT INTO t (SELECT * FROM u) COMMIT INTERVAL 5",
        "UPDATE t x SET a = ? FROM t x, u WHERE x.k = u.k NOJOINOPTIMIZE",
        "CREATE TABLE t (a INTEGER NOT NULL DEFAULT -1, b CHAR(3) UNIQUE, PRIMARY KEY (a) TEXT INDEX (b) "
        "DESCRIPTION 'd' USER MAJOR VERSION 2 USER MINOR VERSION 1)",
        "ALTER TABLE t REDEFINE a b CHAR(30) AT 1, DROP c NOBACKUP",
        "EXPORT TABLE t TO \"f.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, b)",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const std::string first = Outcome(text);
        // The parse errors expected in these tests have "SQL statement" in their words, so its
        // absence shows that a model came back. Without this check, two equal errors would pass
        // the comparison below.
        EXPECT_EQ(first.find("SQL statement"), std::string::npos) << first;
        EXPECT_EQ(Outcome(text), first);
        // The semicolon stops the parse before "trailing", so StatementText must return the text
        // as it stood, without the blank in front of the semicolon. The result is copied into a
        // string, as the next Outcome replaces the statement it came from.
        const std::string own = ParseStatement(std::string(text) + " ; trailing").StatementText();
        EXPECT_EQ(own, text);
        EXPECT_EQ(Outcome(own), first);
    }
}

// Texts from remote clients may nest or list without end: each ends with a
// model or an engine error, never by exhausting the stack.
TEST_F(StatementParser, DeepSubSelectsMeetTheNestingGuard) {
    // Each round adds 28 characters to the first 23 and opens one sub-select, 300 in all against a
    // limit of 256. The expected column follows from that: 256 rounds end at 23 + 256 * 28 = 7191,
    // and 13 further, at 7204, stands the select-list a of the 257th sub-select.
    std::string nested = "SELECT a FROM t WHERE a";
    for (int i = 0; i < 300; ++i)
        nested += " IN (SELECT a FROM t WHERE a";
    // The brackets are closed, so that depth is the one thing wrong with the text.
    nested += " = 1" + std::string(300, ')');
    // The sub-selects and their primaries count against one guard.
    EXPECT_EQ(Outcome(nested), "1:7204 Expression nested deeper than 256 levels at a in SELECT SQL statement");
}

TEST_F(StatementParser, ParenthesesInAnyNumberAreNoNesting) {
    // At the start of a statement one bracket may come before SELECT. The second is refused at
    // column 2, so the parser stops there however many follow, and no recursion builds up.
    EXPECT_EQ(Outcome(std::string(100000, '(') + "SELECT a FROM t"),
              "1:2 Expected SELECT but instead found ( in SQL statement");

    // In FROM a large number is accepted: 10000 is far past the nesting limit of 256, so these
    // brackets are not counted as levels. "SELECT * FROM " has 14 characters, which with the 10000
    // brackets puts a at column 10015 and b, 7 further, at 10022. The WHERE behind them shows that
    // the closing brackets were taken in as well.
    const std::string around = "SELECT * FROM " + std::string(10000, '(') + "a JOIN b ON a.x = b.x" +
                               std::string(10000, ')') + " WHERE a.y = 1";
    EXPECT_EQ(Outcome(around), "k1 all joined tables(a@1:10015 b@1:10022) cols(*) join1(b a.x = b.x) where(a.y = 1)");
}

TEST_F(StatementParser, TablesPastTheBoundAreRefused) {
    // The tables t0 to t255 make 256, so t256 is the first past the bound, and the error must
    // stand there, long before t9999. The message speaks of nesting, but what is counted here is
    // the tables of a flat list.
    std::string wide = "SELECT * FROM t0";
    for (int i = 1; i < 10000; ++i)
        wide += ", t" + std::to_string(i);
    // The search gives the index, from 0, of the blank before t256, which is 1439. One more is the
    // index of the t, and another one turns that into a column counted from 1, so the error is
    // expected at 1441.
    const std::string column = std::to_string(wide.find(" t256,") + 2);
    EXPECT_EQ(Outcome(wide),
              "1:" + column + " Query tables nested deeper than 256 levels at t256 in SELECT SQL statement");
    // The bound holds for joined tables and the tables of each nested query alike.
    std::string joins = "SELECT * FROM t0";
    for (int i = 1; i < 300; ++i)
        joins += " JOIN t" + std::to_string(i) + " ON 1 = 1";
    // The search leaves out the position. The blank after t256 ends the name, so this pins the
    // table at which the bound is met, the same one as in the comma list.
    EXPECT_NE(Outcome(joins).find("Query tables nested deeper than 256 levels at t256 "), std::string::npos);
}

// The merged queries form a flat list on the first query. Were each held by the one before it,
// 9999 of them would go far past the nesting limit of 256.
TEST_F(StatementParser, SetOperationsChainWithoutNesting) {
    std::string chain = "SELECT a FROM t0";
    // Odd numbers add UNION ALL with a bracketed SELECT, even ones a plain UNION, so t1 opens the
    // chain as merge2 and t9999 ends it in brackets. Each SELECT has one table, so the bound of
    // 256 tables in a query is not met, though 10000 are named.
    for (int i = 1; i < 10000; ++i)
        chain += (i % 2 == 0 ? " UNION SELECT a FROM t" : " UNION ALL (SELECT a FROM t") + std::to_string(i) +
                 (i % 2 == 0 ? "" : ")");
    // Found at 0 means that the dump begins with these words. ORDER BY 1 stands after the last
    // SELECT but is kept by the first query, so order(#1) comes before the merges. This is an
    // assertion because the lines below need the parsed model: back() must not be called on an
    // empty list.
    ASSERT_EQ(Outcome(chain + " ORDER BY 1").find("k1 tables(t0@1:15) cols(a) order(#1) merge2{"), 0u);
    // Outcome left its statement in the fixture, so Query() is the query just parsed. Of the 10000
    // SELECTs the first is that query itself, which leaves 9999 merged into it.
    EXPECT_EQ(Query().FMergeQueries.size(), 9999u);
    EXPECT_EQ(Query().FMergeQueries.back()->FSourceTables.front()->TableName(), "t9999");
}

} // namespace
} // namespace engine::testing
