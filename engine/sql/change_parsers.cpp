// INSERT, UPDATE and DELETE with their COMMIT clause, and the transaction
// statements.
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// Words that may follow a table in the FROM list of an UPDATE or DELETE. ParseChangeTail then
// looks for WHERE and COMMIT itself.
constexpr std::string_view ChangeReserved[] = {"EXCLUSIVE", "LEFT",  "RIGHT",  "INNER",
                                               "JOIN",      "WHERE", "COMMIT", "NOJOINOPTIMIZE"};
constexpr std::string_view InsertTargetReserved[] = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::string_view UpdateTargetReserved[] = {"EXCLUSIVE", "SET"};

constexpr TParseOptions InsertValueOptions{pmAllowExtPredicates, pmAllowParameters};
// Unlike an INSERT value, an UPDATE value may name a column with its table, as a FROM list can
// bring in several tables.
constexpr TParseOptions UpdateValueOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};

} // namespace

void TDataQuery::ParseInsert() {
    TExpressionParser &parser = Parser();
    FWantLiveResult = true;
    RequireKeyword("INTO");
    AddTableReference(ReadTableReference(InsertTargetReserved));

    // An opening parenthesis after the table starts either a column list or a parenthesised
    // SELECT. Only the token after it tells which, so the parenthesis is consumed first and the
    // flag remembers that a closing one is still owed.
    bool sourceInParentheses = false;
    if (parser.CheckToken('(')) {
        parser.NextToken();
        if (parser.CheckTokenSymbol("SELECT")) {
            sourceInParentheses = true;
        } else {
            do {
                auto field = std::make_unique<TUpdateField>(this);
                ParseUpdateField(*field);
                FUpdateFields.push_back(std::move(field));
            } while (parser.SkipToken(','));
            parser.ErrorIfNotSkipToken(')');
        }
    }
    // Without a column list a single field named "*" is added, so FUpdateFields is never empty
    // once this point is passed.
    if (FUpdateFields.empty()) {
        auto all = std::make_unique<TUpdateField>(this);
        all->FFieldName = "*";
        FUpdateFields.push_back(std::move(all));
    }

    if (!sourceInParentheses && parser.CheckTokenSymbol("VALUES")) {
        parser.NextToken();
        parser.ErrorIfNotSkipToken('(');
        do {
            auto value = std::make_unique<TUpdateValue>(this);
            ParseUpdateValue(*value, InsertValueOptions);
            FUpdateValues.push_back(std::move(value));
        } while (parser.SkipToken(','));
        parser.ErrorIfNotSkipToken(')');
    } else if (parser.CheckTokenSymbol("SELECT")) {
        auto query = std::make_unique<TDataQuery>(FQueryStatement);
        query->FSubSelectType = stInsertSelect;
        query->FWantLiveResult = true;
        query->FParentQuery = this;
        // The reference is taken before the move, which leaves the pointer empty. FSubQueries owns
        // the source query before it is parsed, so it stays owned if parsing raises.
        TDataQuery &source = *query;
        FSubQueries.push_back(std::move(query));
        ParseNestedQuery(source);
        // A parenthesised source query closes here.
        if (sourceInParentheses)
            parser.ErrorIfNotSkipToken(')');
    } else {
        parser.ExpectedExpressionError(sqltext::ValuesOrSelect);
    }
    ParseCommitClause();
    ParseEndOfStatement();
}

void TDataQuery::ParseUpdate() {
    TExpressionParser &parser = Parser();
    FWantLiveResult = true;
    if (!parser.TokenIsSymbol())
        parser.ExpectedExpressionError(sqltext::TableNameItem);
    AddTableReference(ReadTableReference(UpdateTargetReserved));
    RequireKeyword("SET");
    // Each assignment appends one field and one value, so both lists stay in step: SET A = 1, B =
    // 2 puts A and 1 at index 0, B and 2 at index 1.
    do {
        auto field = std::make_unique<TUpdateField>(this);
        ParseUpdateField(*field);
        FUpdateFields.push_back(std::move(field));
        parser.ErrorIfNotSkipToken('=');
        auto value = std::make_unique<TUpdateValue>(this);
        ParseUpdateValue(*value, UpdateValueOptions);
        FUpdateValues.push_back(std::move(value));
    } while (parser.SkipToken(','));
    if (SkipKeyword("FROM"))
        ParseFromList(ChangeReserved, true);
    ParseChangeTail();
}

// Checks that a table reference names the UPDATE's target, the master source table. Slashes are
// converted and the path and data extension dropped before names are compared without regard to
// case. An alias is compared only when the reference has one, and errors are placed at the
// reference instead of the parser's current token.
void TDataQuery::CheckUpdateTarget(const TTableReference &Reference) {
    TSourceTable &target = *MasterSourceTable();
    const std::string &extension = DataDirectory().DataEngine().DataExtension();
    const std::string named = ExtractBaseFileName(ConvertSlashesToBackslashes(Reference.TableName), extension);
    if (!rtl::SameTextCp1252(named, target.TableName()))
        ExpectedAt(sqltext::UpdateTableName, Reference.FirstToken, Reference.Line, Reference.Column);
    if (!Reference.AliasName.empty() && !rtl::SameTextCp1252(Reference.AliasName, target.AliasName()))
        ExpectedAt(sqltext::UpdateCorrelationName, Reference.AliasName, Reference.AliasLine, Reference.AliasColumn);
    // The flag is only ever switched on, so a reference without EXCLUSIVE does not undo one given
    // earlier.
    if (Reference.Exclusive)
        target.FExclusive = true;
}

void TDataQuery::ParseDelete() {
    FWantLiveResult = true;
    RequireKeyword("FROM");
    ParseFromList(ChangeReserved, false);
    ParseChangeTail();
}

// The clauses are taken in a fixed order: WHERE, COMMIT, join hints, end of statement. WHERE is
// only tested here and is still the current token when ParseWhere starts.
void TDataQuery::ParseChangeTail() {
    if (Parser().CheckTokenSymbol("WHERE"))
        ParseWhere();
    ParseCommitClause();
    ParseJoinHints();
    ParseEndOfStatement();
}

// Accepts COMMIT INTERVAL n, optionally followed by FLUSH, or COMMIT FLUSH alone; a bare COMMIT is
// an error. Without the clause the commit fields keep their values.
void TDataQuery::ParseCommitClause() {
    TExpressionParser &parser = Parser();
    if (!parser.CheckTokenSymbol("COMMIT"))
        return;
    parser.NextToken();
    if (parser.CheckTokenSymbol("INTERVAL")) {
        parser.NextToken();
        // Zero is accepted here; TChangeTransaction counts an interval of 0 as 1.
        FCommitInterval = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX, sqltext::IntegerWord));
        // Set apart from the number, so that a named interval can be told from none even when it
        // is 0.
        FCommitIntervalSet = true;
        if (SkipKeyword("FLUSH"))
            FCommitFlush = true;
    } else if (parser.CheckTokenSymbol("FLUSH")) {
        parser.NextToken();
        FCommitFlush = true;
    } else {
        parser.ExpectedExpressionError(sqltext::IntervalOrFlush);
    }
}

void TDataQuery::ParseStartTransaction() {
    TExpressionParser &parser = Parser();
    if (parser.CheckTokenSymbol("WITH")) {
        parser.NextToken();
        // Without WITH the list is not created, so a null pointer differs from a list of tables.
        // An existing list is emptied and reused, so names from an earlier parse do not add up.
        if (FTransactionTables == nullptr)
            FTransactionTables = std::make_unique<std::vector<std::string>>();
        FTransactionTables->clear();
        do {
            FTransactionTables->push_back(ParseTableName());
        } while (parser.SkipToken(','));
    }
    ParseEndOfStatement();
}

void TDataQuery::ParseRollback() {
    // The result is ignored because WORK is optional.
    SkipKeyword("WORK");
    ParseEndOfStatement();
}

void TDataQuery::ParseCommit() {
    SkipKeyword("WORK");
    // FLUSH is recognised only after the optional WORK, and sets the same flag as the COMMIT
    // clause of a change.
    if (SkipKeyword("FLUSH"))
        FCommitFlush = true;
    ParseEndOfStatement();
}

} // namespace engine
