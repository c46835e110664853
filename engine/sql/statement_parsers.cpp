// The statement dispatch, SELECT and the clauses several kinds share: table
// names and references, FROM lists with their joins, set operations, ORDER
// BY and the trailing clauses. Recursive descent over the expression
// parser's tokens; every error is raised at the first token that does not
// fit.
#include <charconv>
#include <optional>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// A symbol after a table name that is not introduced by AS is read as its correlation name unless
// it is listed here. Without WHERE in the list, "FROM t WHERE ..." would give t the name WHERE. A
// new clause keyword that can follow a table reference belongs in both this list and the next.
constexpr std::string_view SelectReserved[] = {
    "EXCLUSIVE", "LEFT",  "RIGHT",     "INNER",  "JOIN",           "WHERE", "ORDER",     "GROUP", "HAVING",
    "TOP",       "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"};
// Differs from the list above by COMMIT alone: in an INSERT ... SELECT that word has to end the
// table reference, while in a plain SELECT it can still be a correlation name.
constexpr std::string_view InsertSelectReserved[] = {
    "EXCLUSIVE", "LEFT",  "RIGHT",     "INNER",  "JOIN",           "WHERE", "ORDER",     "GROUP",  "HAVING",
    "TOP",       "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT", "COMMIT"};
// After JOIN a table can only be followed by EXCLUSIVE or ON, so a shorter list does. Other words,
// LEFT or WHERE among them, are taken as the correlation name, and ParseJoins then insists on ON.
constexpr std::string_view JoinReserved[] = {"EXCLUSIVE", "ON"};

// The leading keywords as the context shows them: capitals, no line breaks.
std::string ContextOf(std::string Keywords) {
    std::erase_if(Keywords, [](char ch) { return ch == '\r' || ch == '\n'; });
    return rtl::UpperAscii(Keywords) + std::string(sqltext::StatementContextEnd);
}

} // namespace

// Dispatch ------------------------------------------------------------------------------

void TDataQuery::ParseQuery(TExpressionParser &Parser, TExpQuery *CallingQuery) {
    // A query that is open keeps what it has parsed; the parser is not moved either.
    if (FIsOpen)
        return;
    // The parent stays null when the caller is another kind of TExpQuery. That is why "main" below
    // tests the pointer passed in and not FParentQuery.
    if (CallingQuery != nullptr)
        FParentQuery = dynamic_cast<TDataQuery *>(CallingQuery);
    const bool main = CallingQuery == nullptr;
    // A script's next statement starts without the last one's keywords.
    if (main)
        FQueryStatement.SetErrorContext(sqltext::StatementContext);
    // Taken before the parenthesis is looked at, so the statement text includes it. The error
    // context uses a later start, after the parenthesis.
    FStatementStart = Parser.TokenStart();
    FStatementTextSet = false;
    // A parenthesised query is one level deeper; its text keeps both
    // parentheses, so that it reads again as it stands.
    std::optional<TExpressionParser::DepthGuard> parenthesised;
    // The guard sits in an optional outside this block so that the extra level lasts until
    // ParseQuery returns, and only for a query that has the parenthesis. ParseSelect demands the
    // matching ")" when it finds FUsingParentheses set.
    if (Parser.CheckToken('(')) {
        parenthesised.emplace(Parser);
        Parser.NextToken();
        FUsingParentheses = true;
        // Only a SELECT may stand in parentheses. The check leaves the token in place, so the
        // dispatch below still finds SELECT as the current one.
        Parser.ErrorIfNotSymbol("SELECT");
    }
    // A query with a caller has to be a SELECT; the other statement kinds are reachable only from
    // the main query.
    if (!main)
        Parser.ErrorIfNotSymbol("SELECT");

    const std::size_t keywords = Parser.TokenStart();
    bool uniqueIndex = false, caseInsensitiveIndex = false;
    // Handles kinds named by two fixed words. It stops on the second word without passing it,
    // because every branch of the dispatch must end on its last keyword for the single NextToken
    // after the chain to work.
    auto second = [&Parser](std::string_view Keyword, std::uint8_t Kind) {
        Parser.NextToken();
        Parser.ErrorIfNotSymbol(Keyword);
        return Kind;
    };
    if (Parser.CheckTokenSymbol("SELECT")) {
        FQueryType = qkSelect;
    } else if (Parser.CheckTokenSymbol("INSERT")) {
        FQueryType = qkInsert;
    } else if (Parser.CheckTokenSymbol("UPDATE")) {
        FQueryType = qkUpdate;
    } else if (Parser.CheckTokenSymbol("DELETE")) {
        FQueryType = qkDelete;
    } else if (Parser.CheckTokenSymbol("CREATE")) {
        Parser.NextToken();
        // CREATE UNIQUE and CREATE NOCASE are known as index statements by that word alone. The
        // dispatch stops there, so ParseCreateIndex starts after UNIQUE or NOCASE with the
        // matching flag set, but after INDEX with both flags false for a plain CREATE INDEX. The
        // "||" stops at the first match, so at most one flag is set.
        if (Parser.CheckTokenSymbol("TABLE"))
            FQueryType = qkCreateTable;
        else if (Parser.CheckTokenSymbol("INDEX"))
            FQueryType = qkCreateIndex;
        else if ((uniqueIndex = Parser.CheckTokenSymbol("UNIQUE")) ||
                 (caseInsensitiveIndex = Parser.CheckTokenSymbol("NOCASE")))
            FQueryType = qkCreateIndex;
        else
            Parser.ExpectedExpressionError(sqltext::CreateWords);
    } else if (Parser.CheckTokenSymbol("ALTER")) {
        FQueryType = second("TABLE", qkAlterTable);
    } else if (Parser.CheckTokenSymbol("EMPTY")) {
        FQueryType = second("TABLE", qkEmptyTable);
    } else if (Parser.CheckTokenSymbol("OPTIMIZE")) {
        FQueryType = second("TABLE", qkOptimizeTable);
    } else if (Parser.CheckTokenSymbol("EXPORT")) {
        FQueryType = second("TABLE", qkExportTable);
    } else if (Parser.CheckTokenSymbol("IMPORT")) {
        FQueryType = second("TABLE", qkImportTable);
    } else if (Parser.CheckTokenSymbol("VERIFY")) {
        FQueryType = second("TABLE", qkVerifyTable);
    } else if (Parser.CheckTokenSymbol("REPAIR")) {
        FQueryType = second("TABLE", qkRepairTable);
    } else if (Parser.CheckTokenSymbol("UPGRADE")) {
        FQueryType = second("TABLE", qkUpgradeTable);
    } else if (Parser.CheckTokenSymbol("DROP")) {
        Parser.NextToken();
        if (Parser.CheckTokenSymbol("TABLE"))
            FQueryType = qkDropTable;
        else if (Parser.CheckTokenSymbol("INDEX"))
            FQueryType = qkDropIndex;
        else
            Parser.ExpectedExpressionError(sqltext::DropWords);
    } else if (Parser.CheckTokenSymbol("RENAME")) {
        FQueryType = second("TABLE", qkRenameTable);
    } else if (Parser.CheckTokenSymbol("START")) {
        FQueryType = second("TRANSACTION", qkStartTransaction);
    } else if (Parser.CheckTokenSymbol("ROLLBACK")) {
        FQueryType = qkRollback;
    } else if (Parser.CheckTokenSymbol("COMMIT")) {
        FQueryType = qkCommit;
    } else {
        Parser.ExpectedExpressionError(sqltext::StatementKeywords);
    }
    // Passes the last keyword for all kinds at once. It has to come before the error context is
    // built, since TextFrom runs from the given start up to the current token: for "DROP TABLE x"
    // that is the two keywords without x.
    Parser.NextToken();
    if (main)
        FQueryStatement.SetErrorContext(ContextOf(Parser.TextFrom(keywords)));

    // Each parser below starts at the first token after the keywords recognised above. FQueryType
    // is set by then, as the chain raises an error for a word it does not know.
    switch (FQueryType) {
    case qkSelect:
        ParseSelect();
        break;
    case qkInsert:
        ParseInsert();
        break;
    case qkUpdate:
        ParseUpdate();
        break;
    case qkDelete:
        ParseDelete();
        break;
    case qkCreateTable:
        ParseCreateTable();
        break;
    case qkAlterTable:
        ParseAlterTable();
        break;
    case qkEmptyTable:
        ParseEmptyTable();
        break;
    case qkOptimizeTable:
        ParseOptimizeTable();
        break;
    case qkExportTable:
        ParseExportTable();
        break;
    case qkImportTable:
        ParseImportTable();
        break;
    case qkVerifyTable:
        ParseVerifyTable();
        break;
    case qkRepairTable:
        ParseRepairTable();
        break;
    case qkUpgradeTable:
        ParseUpgradeTable();
        break;
    case qkDropTable:
        ParseDropTable();
        break;
    case qkRenameTable:
        ParseRenameTable();
        break;
    case qkCreateIndex:
        ParseCreateIndex(uniqueIndex, caseInsensitiveIndex);
        break;
    case qkDropIndex:
        ParseDropIndex();
        break;
    case qkStartTransaction:
        ParseStartTransaction();
        break;
    case qkRollback:
        ParseRollback();
        break;
    case qkCommit:
        ParseCommit();
        break;
    default:
        break;
    }
    // Reached with the flag unset when the statement ended at the end of the input or is a nested
    // query. The text then runs to the token after the query, which for a parenthesised one is
    // past its ")".
    if (!FStatementTextSet)
        FStatementText = Parser.TextFrom(FStatementStart);
}

// Parses Query at the current token as a child of this one. Passing "this" makes it a nested query
// there: SELECT only, no change to the error context, and this query as its parent. The parser's
// object context points to Query for the length of the call, so that what is parsed meanwhile is
// tied to the inner query, and goes back to the outer one afterwards.
void TDataQuery::ParseNestedQuery(TDataQuery &Query) {
    TExpressionParser &parser = Parser();
    TExpressionParser::DepthGuard depth(parser);
    rtl::TScopedValue<TExpQuery *> context(parser.FObjectContext, &Query);
    Query.ParseQuery(parser, this);
}

// Shared pieces ---------------------------------------------------------------------------

bool TDataQuery::SkipKeyword(std::string_view Word) {
    // Optional words go through here: the token is passed only on a match, so a caller can try one
    // word after another at the same place.
    TExpressionParser &parser = Parser();
    if (!parser.CheckTokenSymbol(Word))
        return false;
    parser.NextToken();
    return true;
}

void TDataQuery::RequireKeyword(std::string_view Word) {
    TExpressionParser &parser = Parser();
    // The check comes before the advance, so a failure is reported at the word found in place of
    // the expected one.
    parser.ErrorIfNotSymbol(Word);
    parser.NextToken();
}

void TDataQuery::ParseJoinHints() {
    // The two hints are accepted in this order only. In "JOINOPTIMIZECOSTS NOJOINOPTIMIZE" the
    // second word stays unread and is left to whatever the caller expects next.
    if (SkipKeyword("NOJOINOPTIMIZE"))
        FNoJoinOptimizations = true;
    if (SkipKeyword("JOINOPTIMIZECOSTS"))
        FJoinOptimizeCosts = true;
}

// Reads an integer literal within Min and Max, both included. Bad kind, bad digits and bad range
// all give the same "expected Item" error, raised while the literal is still the current token.
std::int64_t TDataQuery::ParseInteger(std::int64_t Min, std::int64_t Max, std::string_view Item) {
    TExpressionParser &parser = Parser();
    if (!parser.CheckToken(tkInteger))
        parser.ExpectedExpressionError(Item);
    const std::string digits = parser.TokenLiteralString();
    std::int64_t value = 0;
    // A number too large for 64 bits, such as 99999999999999999999, comes back as an error code
    // and not as a wrapped value. The test of "end" refuses a literal of which only the front part
    // is digits.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value < Min || value > Max)
        parser.ExpectedExpressionError(Item);
    parser.NextToken();
    return value;
}

// The limit itself is allowed; one character more is an error. The position is passed in because a
// caller may already have moved past the name, as ParseTableName has.
void TDataQuery::CheckNameLength(std::string_view Name, std::string_view Item, std::int32_t Line,
                                 std::int32_t Column) const {
    if (Name.size() > MaxLiteralLength)
        Verifier().GeneralError(Line, Column, std::string(Item) + std::string(sqltext::LongerThanKept));
}

std::string TDataQuery::ParseName(std::string_view Item) {
    TExpressionParser &parser = Parser();
    if (!parser.TokenIsSymbol())
        parser.ExpectedExpressionError(Item);
    std::string name = parser.TokenAsString();
    // A correlation name is only matched against the statement's own
    // names, cut alike: a longer one is cut to its first 255 characters.
    // A name that reaches outside (a table, an index, a file) is refused.
    if (Item == sqltext::CorrelationNameItem && name.size() > MaxLiteralLength)
        name.resize(MaxLiteralLength);
    // Checked before the advance, so that the parser's position is still that of the name. A
    // correlation name cut above passes here.
    CheckNameLength(name, Item, parser.CurLine(), parser.CurColumn());
    parser.NextToken();
    return name;
}

// Gives the "expected ... but instead found" message for a token that need no longer be the
// current one: the caller supplies both its text and its place.
void TDataQuery::ExpectedAt(std::string_view Item, std::string_view Found, std::int32_t Line,
                            std::int32_t Column) const {
    Verifier().GeneralError(Line, Column,
                            std::string(sqltext::ExpectedStart) + std::string(Item) +
                                std::string(sqltext::ButInsteadFound) + std::string(Found));
}

// Looks only at the current token and does not pass it.
bool TDataQuery::AtAnyKeyword(TReservedWords Words) const {
    for (std::string_view word : Words)
        if (Parser().CheckTokenSymbol(word))
            return true;
    return false;
}

// Reads "name" or "name\name". The start is noted first, because the parser is past the whole name
// when the combined length is checked.
std::string TDataQuery::ParseTableName() {
    TExpressionParser &parser = Parser();
    const std::int32_t line = parser.CurLine(), column = parser.CurColumn();
    std::string name = ParseName(sqltext::TableNameItem);
    if (parser.CheckToken('\\')) {
        parser.NextToken();
        name += '\\' + ParseName(sqltext::TableNameItem);
    }
    // Each part passed its own check, but together with the backslash they can still be too long:
    // parts of 200 and 100 characters make 301, over the limit of 255.
    CheckNameLength(name, sqltext::TableNameItem, line, column);
    return name;
}

void TDataQuery::ParseEndOfStatement() {
    TExpressionParser &parser = Parser();
    // After a ";" the parser stands on the first token of the next statement. Text taken later
    // would include the separator, hence the flag that stops ParseQuery from taking it again.
    if (parser.CheckToken(';')) {
        // The text ends before the ";"; what follows is the next statement's.
        FStatementText = parser.TextFrom(FStatementStart);
        FStatementTextSet = true;
        parser.NextToken();
        return;
    }
    if (!parser.CheckToken(tkEnd))
        parser.ExpectedExpressionError(sqltext::EndOfStatement);
}

// Table references ----------------------------------------------------------------------

TDataQuery::TTableReference TDataQuery::ReadTableReference(TReservedWords Reserved) {
    TExpressionParser &parser = Parser();
    TTableReference reference;
    // The places and the first token's text are kept with the reference, since later checks such
    // as the table limit in AddTableReference run when the parser has moved on.
    reference.Line = parser.CurLine();
    reference.Column = parser.CurColumn();
    reference.FirstToken = parser.TokenLiteralString();
    reference.TableName = ParseTableName();
    // After AS the reserved list is not consulted, so "t AS LEFT" names the table LEFT, while in
    // "t LEFT JOIN u" the word starts a join.
    if (parser.CheckTokenSymbol("AS")) {
        parser.NextToken();
        reference.AliasLine = parser.CurLine();
        reference.AliasColumn = parser.CurColumn();
        reference.AliasName = ParseName(sqltext::CorrelationNameItem);
    } else if (parser.TokenIsSymbol() && !AtAnyKeyword(Reserved)) {
        reference.AliasLine = parser.CurLine();
        reference.AliasColumn = parser.CurColumn();
        reference.AliasName = ParseName(sqltext::CorrelationNameItem);
    }
    // EXCLUSIVE comes after the correlation name. It is in all three reserved lists, so that "t
    // EXCLUSIVE" is not read as a table called EXCLUSIVE.
    if (SkipKeyword("EXCLUSIVE"))
        reference.Exclusive = true;
    return reference;
}

// Turns a parsed reference into a source table of this query. The limit is tested before the table
// is added, so the count never goes above MaxNestingDepth.
TSourceTable &TDataQuery::AddTableReference(const TTableReference &Reference) {
    // Execution steps through the tables of a query one nested level per
    // table: a query may hold no more tables than expressions may nest.
    if (FSourceTables.size() >= static_cast<std::size_t>(TExpressionParser::MaxNestingDepth))
        Verifier().GeneralError(Reference.Line, Reference.Column,
                                std::string(sqltext::TooManyTables) + Reference.FirstToken);
    TSourceTable &table = AddSourceTable();
    table.SetTableName(Reference.TableName);
    if (!Reference.AliasName.empty())
        table.SetAliasName(Reference.AliasName);
    table.FExclusive = Reference.Exclusive;
    table.FLine = Reference.Line;
    table.FColumn = Reference.Column;
    // Runs once the table name and any correlation name are set, because it compares the name that
    // results from both.
    CheckDuplicateCorrelationName(table.AliasName(), &table);
    return table;
}

// A member of a set operation takes its list from the query that holds it, which is the one marked
// as the SELECT of an INSERT. In "INSERT ... SELECT ... UNION SELECT ... FROM u COMMIT" the member
// must therefore stop at COMMIT too, although its own sub-select type does not say so.
TDataQuery::TReservedWords TDataQuery::CorrelationReservedWords() const {
    const TDataQuery *select = FMergeType != mtNone && FParentQuery != nullptr ? FParentQuery : this;
    if (select->FSubSelectType == stInsertSelect)
        return InsertSelectReserved;
    return SelectReserved;
}

// Opening parentheses are counted here and closed in ParseJoins, which lowers the same counter.
// With UpdateTarget set, the first reference goes to CheckUpdateTarget in place of being added;
// the tables after it are added as usual.
void TDataQuery::ParseFromList(TReservedWords Reserved, bool UpdateTarget) {
    TExpressionParser &parser = Parser();
    int openParentheses = 0;
    bool first = true;
    for (;;) {
        while (parser.CheckToken('(')) {
            parser.NextToken();
            ++openParentheses;
        }
        TTableReference reference = ReadTableReference(Reserved);
        if (first && UpdateTarget)
            CheckUpdateTarget(reference);
        else
            AddTableReference(reference);
        first = false;
        ParseJoins(openParentheses);
        if (!parser.CheckToken(','))
            break;
        parser.NextToken();
        // A comma makes the result a joined one just as JOIN does, even without a join expression.
        FJoinedResult = true;
    }
}

// Reads the joins that follow one table, left to right. For "((a JOIN b ON x) JOIN c ON y)" the
// counter arrives as 2, drops to 1 after x and to 0 after y.
void TDataQuery::ParseJoins(int &OpenParentheses) {
    TExpressionParser &parser = Parser();
    bool joined = false;
    for (;;) {
        TJoinType type;
        if (parser.CheckTokenSymbol("JOIN")) {
            type = jtInner;
        } else if (parser.CheckTokenSymbol("INNER")) {
            type = jtInner;
            parser.NextToken();
        } else if (parser.CheckTokenSymbol("LEFT") || parser.CheckTokenSymbol("RIGHT")) {
            type = parser.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
            parser.NextToken();
            SkipKeyword("OUTER");
        } else {
            break;
        }
        // All forms meet here with JOIN still to be read: the plain form has not passed it, and
        // the others have passed only the words before it.
        RequireKeyword("JOIN");
        joined = true;
        TSourceTable &table = AddTableReference(ReadTableReference(JoinReserved));
        RequireKeyword("ON");
        auto join = std::make_unique<TJoinExpression>(this);
        join->FJoinType = type;
        // The join keeps the table's address, so a source table must stay where it is while
        // further tables are added.
        join->FTargetTable = &table;
        ParseJoinCondition(*join);
        FJoinExpressions.push_back(std::move(join));
        FJoinedResult = true;
        // Only parentheses opened in this FROM list are closed here. At zero a ")" is left alone,
        // as it may belong to a parenthesised query around the list.
        while (OpenParentheses > 0 && parser.CheckToken(')')) {
            parser.NextToken();
            --OpenParentheses;
        }
    }
    if (!joined)
        return;
    // FULL is not one of the join words above, so a FULL join after another join ends the loop and
    // is refused at that word.
    if (parser.CheckTokenSymbol("FULL"))
        parser.InvalidExpressionError(false);
    if (OpenParentheses > 0)
        parser.ExpectedTokenError(')');
}

// SELECT ----------------------------------------------------------------------------------

void TDataQuery::ParseSelect() {
    TExpressionParser &parser = Parser();
    // A member of a set operation reads only its own clauses. ORDER BY, further set operations and
    // the end of the statement are left to the query that holds it.
    const bool merged = FMergeType != mtNone;
    // "SELECT @@IDENTITY" is a form of its own: it takes no column list or FROM and returns before
    // any of the clauses below. Only a main query checks here for the end of the statement.
    if (parser.CheckToken('@')) {
        parser.NextToken();
        if (!parser.CheckToken('@'))
            parser.ExpectedExpressionError("@");
        parser.NextToken();
        RequireKeyword("IDENTITY");
        FIdentityOnly = true;
        if (FUsingParentheses)
            parser.ErrorIfNotSkipToken(')');
        if (!merged && FSubSelectType == stNone)
            ParseEndOfStatement();
        return;
    }
    SkipKeyword("ALL");
    if (SkipKeyword("DISTINCT"))
        FDistinctResult = true;
    std::size_t visible = 0;
    do {
        TResultField &field = AddResultField(parser.CurLine(), parser.CurColumn());
        ParseResultField(field);
        ++visible;
    } while (parser.SkipToken(','));
    // Set for a lone "*" only. With "*, a" there are two entries and the flag stays false.
    if (visible == 1 && FResultFields.front()->FFieldName == "*")
        FSelectAllColumns = true;
    if (parser.CheckTokenSymbol("INTO"))
        ParseInto();
    // FROM is mandatory, and the clauses after it are tried once each in a fixed order. One out of
    // place stays unread and fails at the next required token.
    RequireKeyword("FROM");
    ParseFromList(CorrelationReservedWords(), false);
    if (parser.CheckTokenSymbol("WHERE"))
        ParseWhere();
    if (parser.CheckTokenSymbol("GROUP"))
        ParseGroupBy();
    if (parser.CheckTokenSymbol("HAVING"))
        ParseHaving();
    // In "SELECT a FROM t UNION SELECT a FROM u ORDER BY a" the member stops at ORDER, so the
    // ordering applies to the combined result.
    if (!merged && parser.CheckTokenSymbol("ORDER"))
        ParseOrderBy();
    ParseTrailingClauses();
    if (FUsingParentheses)
        parser.ErrorIfNotSkipToken(')');
    if (!merged) {
        // A query with its own ORDER BY takes no set operation after it: a UNION there is left for
        // the end-of-statement check of a main query to refuse.
        if (!FOrderedResult)
            ParseSetOperations();
        if (FSubSelectType == stNone)
            ParseEndOfStatement();
    }
    // A sub-select without ORDER BY is ordered by its first column. This comes after the set
    // operations because they may still bring an ORDER BY. FOrderedResult stays false, so the
    // added field can be told from a written one.
    if (FSubSelectType == stSubSelect && !FOrderedResult) {
        auto first = std::make_unique<TOrderByField>(this);
        first->FFieldNum = 1;
        FOrderByFields.push_back(std::move(first));
        FAutoOrderedResult = true;
    }
}

void TDataQuery::ParseInto() {
    TExpressionParser &parser = Parser();
    // INTO is for the outermost query only. The test comes before the advance, so the error points
    // at INTO.
    if (FParentQuery != nullptr)
        parser.InvalidExpressionError(false);
    parser.NextToken();
    FResultTableName = ParseTableName();
    FWantLiveResult = false;
}

void TDataQuery::ParseWhere() {
    Parser().NextToken();
    ParseWhereCondition(true);
}

void TDataQuery::ParseGroupBy() {
    TExpressionParser &parser = Parser();
    parser.NextToken();
    RequireKeyword("BY");
    do {
        auto field = std::make_unique<TGroupByField>(this);
        ParseGroupByField(*field);
        FGroupByFields.push_back(std::move(field));
    } while (parser.SkipToken(','));
    FGroupedResult = true;
}

void TDataQuery::ParseHaving() {
    Parser().NextToken();
    ParseHavingExpression();
    FHavingResult = true;
}

void TDataQuery::ParseOrderBy() {
    TExpressionParser &parser = Parser();
    parser.NextToken();
    RequireKeyword("BY");
    do {
        auto field = std::make_unique<TOrderByField>(this);
        ParseOrderByField(*field);
        FOrderByFields.push_back(std::move(field));
    } while (parser.SkipToken(','));
    // NOCASE is read once after the last field and covers the whole ordering, not the field before
    // it.
    if (SkipKeyword("NOCASE"))
        FOrderByCaseInsensitive = true;
    FOrderedResult = true;
}

// Collects the members into one flat list: "A UNION B EXCEPT C" gives A two members, B and C, in
// that order, because a member does not read set operations itself.
void TDataQuery::ParseSetOperations() {
    TExpressionParser &parser = Parser();
    bool merged = false;
    for (;;) {
        TMergeType type;
        if (parser.CheckTokenSymbol("UNION"))
            type = mtUnion;
        else if (parser.CheckTokenSymbol("INTERSECT"))
            type = mtIntersect;
        else if (parser.CheckTokenSymbol("EXCEPT"))
            type = mtExcept;
        else
            break;
        parser.NextToken();
        if (parser.CheckTokenSymbol("ALL")) {
            // Relies on each ALL kind standing directly after its plain kind in TMergeType;
            // reordering that enumeration would break this.
            type = static_cast<TMergeType>(type + 1);
            parser.NextToken();
        } else if (parser.CheckTokenSymbol("DISTINCT")) {
            parser.NextToken();
        }
        auto query = std::make_unique<TDataQuery>(FQueryStatement);
        query->FWantLiveResult = true;
        query->FMergeType = type;
        // The reference is taken before the move, which leaves "query" null. The member is handed
        // over before it is parsed, so it already has its owner if parsing fails.
        TDataQuery &member = *query;
        AddMergeQuery(std::move(query));
        // Members follow one another: each is one level deeper than this
        // query, never deeper than the member before it.
        ParseNestedQuery(member);
        merged = true;
    }
    // Without a member there is nothing new to read: ParseSelect has already tried ORDER BY and
    // the trailing clauses.
    if (!merged)
        return;
    if (parser.CheckTokenSymbol("ORDER"))
        ParseOrderBy();
    // These clauses are stored in this query's own fields, the same ones ParseSelect fills from
    // clauses placed before the first set operation.
    ParseTrailingClauses();
}

// Trailing clauses ----------------------------------------------------------------------

void TDataQuery::ParseLocale() {
    // Accepts "LOCALE CODE n" or "LOCALE name". Both forms check the value while its token is
    // current and share the advance at the end, so FLocaleIDSet is set only for an accepted
    // locale.
    TExpressionParser &parser = Parser();
    const TLocaleList &locales = DataDirectory().DataEngine().LocaleList();
    parser.NextToken();
    if (parser.CheckTokenSymbol("CODE")) {
        parser.NextToken();
        if (!parser.CheckToken(tkInteger))
            parser.ExpectedExpressionError(sqltext::LocaleCodeItem);
        const std::string digits = parser.TokenLiteralString();
        std::int32_t id = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (ec != std::errc() || end != digits.data() + digits.size())
            parser.ExpectedExpressionError(sqltext::LocaleCodeItem);
        if (!locales.IsValidLocale(id))
            parser.ErrorAtToken(LocaleRefusal(id));
        FLocaleID = id;
    } else {
        // A name the list does not accept may still be one with a refusal message of its own,
        // which is tried first. A name without one, or a token that is no symbol, gets the general
        // error below.
        if (parser.TokenIsSymbol() && !locales.IsValidLocaleConstant(parser.TokenAsString()))
            if (const int32_t refused = RefusedLocaleID(parser.TokenAsString()); refused != 0)
                parser.ErrorAtToken(LocaleRefusal(refused));
        if (!parser.TokenIsSymbol() || !locales.IsValidLocaleConstant(parser.TokenAsString()))
            parser.ExpectedExpressionError(sqltext::LocaleConstantItem);
        FLocaleID = locales.ConvertLocaleConstantToID(parser.TokenAsString());
    }
    parser.NextToken();
    FLocaleIDSet = true;
}

void TDataQuery::ParseEncryption() {
    TExpressionParser &parser = Parser();
    parser.NextToken();
    RequireKeyword("WITH");
    if (!parser.TokenIsString())
        parser.ExpectedExpressionError(sqltext::StringItem);
    std::string password = parser.TokenAsString();
    CheckNameLength(password, sqltext::PasswordItem, parser.CurLine(), parser.CurColumn());
    parser.NextToken();
    // Worked out before the string is moved from. An empty password leaves FEncrypted false but
    // still sets FEncryptedSet, so a clause that was given can be told from none at all.
    FEncrypted = !password.empty();
    FEncryptionPassword = std::move(password);
    FEncryptedSet = true;
}

// The clauses are optional but ordered: TOP, LOCALE, ENCRYPTED, then the join hints. After "LOCALE
// ..." a TOP is no longer looked for and stays unread.
void TDataQuery::ParseTrailingClauses() {
    TExpressionParser &parser = Parser();
    if (SkipKeyword("TOP"))
        FTopRows = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX, sqltext::IntegerWord));
    if (parser.CheckTokenSymbol("LOCALE"))
        ParseLocale();
    if (parser.CheckTokenSymbol("ENCRYPTED"))
        ParseEncryption();
    ParseJoinHints();
}

} // namespace engine
