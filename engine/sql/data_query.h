// The parsed model of one SQL statement, or of one sub-query or merged query
// inside it. The statement's parsers fill it, preparation resolves it against
// the tables and execution runs it. A main query owns its sub-queries and its
// merged queries, each again a TDataQuery with the main query as parent. To
// the expressions a query is a TExpQuery.
//
// One class whose members live in files named for what they hold:
// data_query.cpp (life, limits, the expressions' view), query_item_parsers.cpp
// (clause items), query_lookups.cpp (name resolution, field callbacks and
// condition checks), query_plan.cpp (plan lines), query_execution.cpp
// (preparation, the execution driver and plain rows), result_columns.cpp
// (result columns and the result table), merged_results.cpp (UNION,
// INTERSECT and EXCEPT), data_changes.cpp (INSERT, UPDATE and DELETE),
// table_definitions.cpp (the definitions of CREATE TABLE, CREATE INDEX and
// ALTER TABLE) and table_statements.cpp (the thirteen table statements).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursors/table_definitions.h"
#include "engine/expressions/evaluator.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/query_link.h"
#include "engine/expressions/type_verifier.h"
#include "engine/sql/kept_where_values.h"
#include "engine/sql/query_items.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_read_holds.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/text/locale_string_list.h"
#include "engine/storage/text/locale_text.h"

namespace engine {

class TQueryStatement;

// A set of source tables, never their names as text: a correlation name may
// hold any character.
using TTableSet = std::set<TSourceTable *>;

// Whether a join order rated After may replace one rated Before: from olFull
// it must stay olFull, from olPartial it must stay at least olPartial, from
// olNone anything goes.
bool AcceptJoinOrder(TOptimizeLevel Before, TOptimizeLevel After);

// Whether an evaluated condition's root holds TRUE (NULL is not).
bool TrueCondition(const TExpToken &Root);

// The bytes of a value that a BLOB column stores: a string up to its
// terminator, a memo without its terminator (zero bytes inside it kept),
// anything else whole.
std::int32_t BlobValueLength(const TExpToken &Value);

// Name followed by Suffix, keeping only the last characters of Name that
// leave the whole within a column name's 60 characters.
std::string AppendNameSuffix(std::string_view Name, std::string_view Suffix);

class TDataQuery;
struct TPlanOrder;

// The result column names given so far, compared as the user's locale
// compares them; RecordID and RecordHash are always taken.
class TResultNames {
public:
    bool Taken(const std::string &Name) const;
    void Add(const std::string &Name) { FNames.insert(Name); }

private:
    struct TLess {
        bool operator()(const std::string &A, const std::string &B) const { return CompareShortText(A, B) < 0; }
    };
    std::set<std::string, TLess> FNames;
};

// Progress of a producer over the driver's records: each new physical record
// counts once, and a percentage is reported once it has moved on by the
// session's step. A count of 0, or one the records outgrew, reads as done;
// no percentage passes 100.
class TProgressCounter {
public:
    TProgressCounter(TDataQuery &Query, std::int32_t Total);
    void Step(std::int32_t PhysicalRecord);
    // 100 once, unless aborted or already reported.
    void Finish();
    bool Aborted() const { return FAborted; }

private:
    TDataQuery &FQuery;
    std::int32_t FTotal;
    std::uint16_t FStep;
    std::int32_t FCounter = 0;
    std::int32_t FLastRecord = -1;
    std::uint16_t FReported = 0;
    bool FAborted = false;
};

class TDataQuery : public TExpQuery {
public:
    explicit TDataQuery(TQueryStatement &Owner);
    // Frees what the query holds in a fixed order; the result cursor stays
    // open when it is the driver table's own cursor of an in-place result.
    ~TDataQuery() override;
    TDataQuery(const TDataQuery &) = delete;
    TDataQuery &operator=(const TDataQuery &) = delete;

    TQueryStatement &QueryStatement() const { return FQueryStatement; }
    TDataDirectory &DataDirectory() const;
    TDataSession &DataSession() const;
    // The first source table; nullptr without tables.
    TSourceTable *MasterSourceTable() const;

    // The expressions' view --------------------------------------------------------
    void AddSubQuery(std::unique_ptr<TExpQuery> NewSubQuery) override;
    void MarkAsSubSelect() override;
    // Reads one statement from Parser's current token into this query, with
    // CallingQuery as its parent (nullptr for the main query, which alone
    // sets the error context and may be any kind; a nested query is a
    // SELECT). A ";" ends a main statement and is skipped.
    void ParseQuery(TExpressionParser &Parser, TExpQuery *CallingQuery) override;
    std::string StatementText() const override { return FStatementText; }
    TExpDataSource *AddExtraTable(const std::string &TableName) override;
    // On an executed IN sub-query, for the IN node's current outer value: the
    // filter of the result cursor is built once (the sub-select's column
    // equal to a constant) and, for every later outer row, reset with the
    // new value. The count of matching result records.
    std::int64_t BuildSubSelectFilter(TExpToken &InNode) override;

    void AddMergeQuery(std::unique_ptr<TDataQuery> Query);
    // A result cursor the query owns, or the driver table's own cursor of an
    // in-place result, which the query leaves to its source table.
    void SetResultTable(std::unique_ptr<TDataCursor> Cursor);
    void SetInPlaceResultTable(TDataCursor *DriverCursor);
    TSourceTable &AddSourceTable();

    // Table definitions, guarded by their limits. Each raises the verifier's
    // error at Line and Column and stores nothing when full.
    // Field n is entry n (1-based): at most MaxFieldCount.
    TFieldDefinition &AddFieldDefinition(std::int32_t Line, std::int32_t Column);
    // Entry 0 for the primary index, else the next secondary entry (1 to 30).
    TIndexDefinition &AddIndexDefinition(bool Primary, std::int32_t Line, std::int32_t Column);
    TIndexDefinition &TextIndexDefinition();
    // One more key column of an index: at most MaxKeyFields.
    void AddIndexKeyField(TIndexDefinition &Definition, std::uint16_t FieldNum, bool Descending, std::int32_t Line,
                          std::int32_t Column);
    // A result column of the query: at most MaxFieldCount visible and hidden.
    TResultField &AddResultField(std::int32_t Line, std::int32_t Column);
    std::uint16_t FieldCount() const { return static_cast<std::uint16_t>(FFieldDefinitions.size()); }
    TFieldDefinition *FieldDefinition(std::uint16_t FieldNum) const;
    TIndexDefinition *IndexDefinition(std::uint8_t IndexPos) const;

    // Clause items (query_item_parsers.cpp); each reads from the parser's
    // current token ---------------------------------------------------------------
    void ParseResultField(TResultField &Field);
    void ExtractAggregates(TExpToken *Tree);
    void SetupAggregate(TResultField &Field, const std::string &Text);
    void ParseUpdateField(TUpdateField &Field);
    void ParseUpdateValue(TUpdateValue &Value, TParseOptions Modifiers);
    void ParseCreateField(TCreateField &Field, bool TypeOptional);
    void ParseColumnAttributes(TCreateField &Field);
    void ParseIndexField(TCreateIndexField &Field);
    void ParseGroupByField(TGroupByField &Field);
    void ParseOrderByField(TOrderByField &Field);
    std::string ParseStringConstant();
    void ParseStringConstantTo(std::string &Value);
    char ParseCharConstant();
    void ParseCharConstant2(char &Value);
    void ParseJoinCondition(TJoinExpression &Join);
    void ParseWhereCondition(bool AllowSubSelects);
    void ParseHavingExpression();
    void CheckDuplicateCorrelationName(std::string_view Name, const TSourceTable *ExceptTable);
    // The constant of DEFAULT, MIN and MAX, kept as text: CURRENT_DATE,
    // CURRENT_TIME, CURRENT_TIMESTAMP, CURRENT_GUID, TRUE, FALSE, a string, an
    // integer, a float, or a sign and one more token. Else Item is expected.
    std::string ParseConstraintValue(std::string_view Item);

    // Statements (statement_parsers.cpp, change_parsers.cpp,
    // table_parsers.cpp); each kind parser starts after the leading keywords.
    void ParseSelect();
    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    void ParseStartTransaction();
    void ParseRollback();
    void ParseCommit();
    void ParseCreateTable();
    // Unique and CaseInsensitive: the index was named CREATE UNIQUE or
    // CREATE NOCASE.
    void ParseCreateIndex(bool Unique, bool CaseInsensitive);
    void ParseAlterTable();
    void ParseEmptyTable();
    void ParseOptimizeTable();
    void ParseExportTable();
    void ParseImportTable();
    void ParseVerifyTable();
    void ParseRepairTable();
    void ParseUpgradeTable();
    void ParseDropTable();
    void ParseRenameTable();
    void ParseDropIndex();

    // Clauses that several kinds share.
    std::string ParseTableName();
    void ParseEndOfStatement();
    void ParseWhere();
    void ParseGroupBy();
    void ParseHaving();
    void ParseOrderBy();
    void ParseInto();
    void ParseTrailingClauses();
    void ParseCommitClause();
    void ParseSetOperations();
    bool ParseIfExists();
    bool ParseIfNotExists();
    void ParseIndexOptions(TCreateIndex &Index);
    void ParseIndexFields(TCreateIndex &Index);
    void ParseIndexCompression(TCreateIndex &Index);
    void ParseNoKeyStats(TCreateIndex &Index);
    void ParseCreateTableOptions();
    void ParseAlterTableOptions();

    // Look-ups and checks (query_lookups.cpp) ---------------------------------------
    TSourceTable *FindSourceTable(std::string_view CorrelationName) const;
    TSourceTable *FindSourceField(std::string_view CorrelationName, std::string_view ColumnName,
                                  std::uint16_t &ColumnNumber, bool AllowWholeTable) const;
    TResultField *FindResultField(bool IncludeAggregates, std::string_view ColumnName, std::uint16_t &ResultNumber,
                                  std::string_view CorrelationName) const;
    TResultField *FindResultExpression(const TExpToken *Tree) const;
    bool ResultFieldCallback(TExpToken *FieldToken);
    void VerifyWhereExpression(TExpToken *Tree, bool AllowUntyped);
    void VerifyScanExpression(TExpToken *Tree, bool AllowUntyped);
    void VerifyJoinExpression(TExpToken *Tree, bool AllowUntyped);
    void VerifyHavingExpression(bool AfterRewrite);

    // The join graph (join_graph.cpp) ---------------------------------------------
    // Raises 11950 with Message.
    [[noreturn]] void ExecuteError(std::string_view Message) const;
    // Marks Table as met on a walk; a second meeting is a cycle of the join
    // graph and raises "Internal error: join optimization error".
    void MarkVisited(TTableVisits &Visited, const TSourceTable *Table) const;
    // The source table a resolved column belongs to; nullptr for another.
    TSourceTable *ColumnTable(const TExpToken *Column) const;
    void AddCrossJoins();
    void AttachJoinExpressions(bool AllowUntyped);
    TSourceTable *FindJoinSourceTable(TExpToken *Condition, const TSourceTable *Target);
    bool ReferencesResolvedBefore(const TExpToken *Tree, std::uint16_t JoinOrder) const;
    void ResolveRightOuterJoins();
    // Turns the chain of joins that leads to Table round, from its root, so
    // that Table heads it; a RIGHT OUTER join becomes a LEFT OUTER one.
    void ReverseJoin(TJoinType Kind, TSourceTable *Table);
    void RemoveRedundantJoins();
    // After the WHERE split: the cross links made again, so that the joins
    // form one tree from the driver, and the source tables in the order in
    // which its nested loops meet them (renumbered).
    void LinkJoinTrees();
    void SortSourceTables();
    void RenumberJoinOrders();
    void ReduceJoins();
    void VerifyJoins(bool AllowUntyped);
    TSourceTable *FindJoinSource(TJoinType Kind, const TSourceTable *Table) const;
    bool IsInnerJoinTarget(const TSourceTable *Table) const;
    // Table is the target of a join of a kind other than jtNone.
    bool IsTargetOfJoin(const TSourceTable *Table) const;
    bool JoinKindInChain(TJoinType Kind, const TSourceTable *Table) const;
    TSourceTable *FindJoinRoot(TSourceTable *Table) const;
    bool JoinPathExists(const TSourceTable *From, const TSourceTable *To) const;
    // Whether Table can be read only after Other: Other is the source of
    // its join or read by its join condition or join scan condition, or
    // one of those tables needs Other in turn.
    bool JoinNeeds(const TSourceTable *Table, const TSourceTable *Other) const;
    void MakeDriverTable(TSourceTable *Table);
    bool SmallerTableAvailable();
    TSourceTable *MoveSmallestTableFirst();
    bool JoinOrderValid() const;
    TOptimizeLevel EvaluateJoinOptimizeLevel();
    // Tries smaller inner-joined tables as the driver and keeps the first
    // order that rates no worse (AcceptJoinOrder), writing the plan lines.
    void OptimizeJoinOrder();
    std::string DescribeJoins() const;

    // The WHERE split and placement (where_split.cpp) ----------------------------------
    // The source tables a tree reads into Tables; true when the tree cannot
    // be given to one table (several tables, or an IN sub-select).
    bool GetExpressionTables(TTableSet &Tables, TExpToken *Token);
    bool IsMultiTableCondition(TExpToken *Token);
    void AddWhereCondition(TExpToken *Condition);
    void AddScanCondition(TExpToken *Condition);
    void AddTempScanCondition(TExpToken *Condition);
    // Preparation: join conditions and conditions over several tables leave
    // the WHERE tree for joins and scan conditions.
    void ExtractJoinConditions();
    // Execution: each remaining condition becomes a filter or a temporary
    // scan condition of its table (pass 1 before join ordering, pass 0
    // after it).
    void ApplyWhereConditions(int Pass);
    void PlanWhereClause();

    // Joined statements from preparation to candidate rows (candidate_rows.cpp) ---
    // The join and WHERE steps of preparation over opened source tables.
    void PrepareJoins(bool AllowUntyped);
    // The start of an execution: filters dropped, WHERE placed in two
    // passes around join ordering, plan sections written.
    void BeginCandidates();
    // The start of an execution of a live result: filters dropped, WHERE
    // placed on the driver in one pass.
    void BeginLiveResult();
    // Costs, filters and temporary scan conditions of the last execution
    // dropped.
    void ResetExecution();
    // The first (next) candidate row that the scan conditions accept: the
    // current record of every source table.
    bool FirstCandidate();
    bool NextCandidate();
    bool LastCandidate();
    bool PriorCandidate();
    bool EvaluateScanCondition();
    bool EvaluateTempScanCondition();
    // Drops every join filter and every filter of the source cursors.
    void ResetSourceFilters();
    // Fills a column node from the current record of its source table; a
    // table at its end (an outer miss) reads as NULL.
    void SourceFieldValue(TExpToken *FieldToken) const;
    pEvaluateFieldCallback SourceFieldValueCallback() const;
    // Evaluates a condition on the current candidate row.
    bool EvaluateCondition(TExpToken *Condition) const;

    // Preparation and execution (query_execution.cpp) ---------------------------------
    // Prepares every sub-query, every merged query, then this query by its
    // kind. Kinds whose execution is not built raise 11950 naming them.
    void PrepareQuery();
    void PrepareSelect();
    void OpenSourceTables();
    void OpenExtraTables();
    // Every visible column an aggregate.
    bool IsSingleRowResult() const;
    bool IsTopLevelQuery() const;
    // Whether the result can be the driver table's own cursor, filtered.
    bool CanBeLiveResult() const;
    // Runs the prepared query once: sub-queries and merged queries first,
    // then the kind's work, timed and framed in the plan. False when the
    // caller aborted; the rows produced so far stay in the result.
    bool ExecuteQuery(TDataCursor *&ResultSet);
    bool ExecuteSelect(TDataCursor *&ResultSet);
    // With parameters: WHERE, scan and join conditions verified again with
    // the values bound.
    void VerifyParameterConditions();
    // The kinds (type, size, NULL or not) of the parameters the conditions
    // were last verified with, when verifying them changed none of those
    // and their trees hold nothing whose type rests on a value; empty else.
    std::vector<std::uint64_t> FVerifiedParameterKinds;
    // The same for the values of an INSERT or UPDATE, verified again with
    // the values bound (VerifyUpdateValues) only for parameters of new kinds.
    void VerifyParameterValues();
    std::vector<std::uint64_t> FVerifiedValueKinds;
    void ExecuteStartTransaction();
    void ExecuteRollback();
    void ExecuteCommit();
    // Holds the source tables' read locks until the run ends (FReadHolds).
    void HoldSourceTables();
    void RefreshSourceTables();
    void RefreshExtraTables();
    TPlanOrder PlanResultOrder() const;
    bool RowLimitReached(std::int32_t Count) const;
    // The statement's abort-progress callback, when one is installed.
    void DoProgress(std::uint16_t Percent, bool &Abort);
    bool GenerateResult();
    bool GenerateIdentityResult();
    // Appends the row; once Keep rows are held, the last by the result's
    // order goes again.
    void InsertTopRow(std::uint8_t *RecordBuffer, std::int32_t RowsSoFar, std::int32_t Keep);
    // One result column's value, read or evaluated, stored into the record.
    void FillResultColumn(TResultField &Field, std::uint8_t *RecordBuffer);
    // A result column whose stored form is its source column's own: its
    // bytes are copied from the table's current record (result_copies.cpp).
    struct TColumnCopy {
        TSourceTable *Table = nullptr;
        std::uint16_t FieldNum = 0;
        // The columns' presence bytes, each followed by Size value bytes.
        std::size_t From = 0;
        std::size_t To = 0;
        std::size_t Size = 0;
    };
    // A row's plain columns: those copied and those read or evaluated (a
    // grouped row's aggregates are filled after them).
    struct TRowFill {
        std::vector<TColumnCopy> Copies;
        std::vector<TResultField *> Evaluated;
    };
    TRowFill PlanRowFill();
    // Fills a result row's columns as Fill, planned for this run, says.
    void FillRow(const TRowFill &Fill, std::uint8_t *RecordBuffer);
    // Stores an evaluated value into a result column: strings cut to the
    // column's room and always terminated, BLOBs written whole.
    void StoreResultValue(const TResultField &Field, TExpToken &Value, std::uint8_t *RecordBuffer);
    void SaveResultToTable(std::string &NewDataDirectoryName, std::string &NewTableName, bool SendProgress);

    // Data changes (data_changes.cpp) --------------------------------------------------
    // INSERT: the target opened, its columns and values resolved and typed.
    void PrepareInsert();
    // UPDATE and DELETE: the target and its joins, WHERE split, columns and
    // values (UPDATE) resolved.
    void PrepareChange();
    // Each named column taken from the target; "*" stands for every visible
    // column of the target where StarAllowed, else it is refused.
    void VerifyUpdateFields(bool StarAllowed);
    void ExpandAllUpdateFields();
    void VerifyUpdateValues(bool AllowUntyped);
    // INSERT ... SELECT: one value per visible column of the sub-query's result.
    void BuildInsertSelectValues();
    // The execution driver's part for INSERT, UPDATE and DELETE. False when
    // the caller aborted.
    bool ExecuteChange();
    void ExecuteInsertValues();
    bool ExecuteInsertSelect();
    bool ExecuteUpdate();
    bool ExecuteDelete();
    // The candidate rows of UPDATE and DELETE, Change run on each target
    // record met, under the change's transaction and progress.
    bool WalkTargetRows(const std::function<void(TSourceTable &Target)> &Change);
    // After a DELETE: the candidate from the record after the deleted one.
    bool RefreshCandidate();
    // Change detection off (on) for every cursor of the query on the target table.
    void SetNoCursorChangeDetection(bool Value);
    // Evaluates the value of an INSERT or UPDATE column and stores it into
    // Record of the target's cursor, converted to the column's type.
    void StoreUpdateValue(const TUpdateField &Field, TUpdateValue &Value, std::uint8_t *Record,
                          const pEvaluateFieldCallback &Values, bool InUpdate);
    // Room reused by every row a change writes: a value as its column takes
    // it, and the record an UPDATE changes.
    std::vector<std::uint8_t> FValueRoom;
    std::vector<std::uint8_t> FChangedRecord;

    // Table definitions (table_definitions.cpp) ----------------------------------------
    // The field and index definitions of CREATE TABLE, CREATE INDEX and ALTER
    // TABLE, the target table placed first. ALTER merges its changes into the
    // table's current definitions and sets FStructureAltered when something
    // changes.
    void PrepareCreateTable();
    void PrepareCreateIndex();
    void PrepareAlterTable();
    void FreeDefinitions();
    // A field's number among FFieldDefinitions (RecordID and RecordHash their
    // hidden numbers), else the verifier's expected-column error at Field.
    std::uint16_t ResolveKeyField(const TCreateIndexField &Field, const TCreateIndex &Index);
    void BuildIndexDefinition(TIndexDefinition &Definition, const TCreateIndex &Index);
    void BuildTextIndexDefinition();

    // Table statements (table_statements.cpp) -------------------------------------------
    // The thirteen kinds from CREATE TABLE to DROP INDEX.
    static bool IsTableStatement(std::uint8_t QueryType);
    void PrepareTableStatement();
    void ExecuteTableStatement();
    void ExecuteCreateTable();
    void ExecuteCreateIndex();
    void ExecuteAlterTable();
    void ExecuteEmptyTable();
    void ExecuteOptimizeTable();
    void ExecuteExportTable();
    void ExecuteImportTable();
    void ExecuteVerifyTable();
    void ExecuteRepairTable();
    void ExecuteUpgradeTable();
    void ExecuteDropTable();
    void ExecuteRenameTable();
    void ExecuteDropIndex();
    // IF EXISTS holds: the statement asked for it and the table is missing.
    bool SkipMissingTable();
    // The statement's progress, stepped-progress, data-lost and log callbacks
    // installed on the result cursor.
    void InstallCallbacks();
    // The file of EXPORT and IMPORT. On a server session it must lie inside
    // the database's folder, which a relative name is taken from: an absolute
    // name or one with ".." is refused (11950).
    std::string TransferFileName() const;

    // Grouped and single-row results (grouped_results.cpp) ------------------------------
    // The hidden count and sum columns of AVG and STDDEV, after Fields.
    void AddAggregateColumns(std::vector<TFieldDefinition> &Fields);
    // Each aggregate call inside Tree becomes a reference to its hidden
    // result column.
    void ReplaceAggregateReferences(TExpToken *Tree);
    // HAVING's aggregate calls become references to the result columns that
    // compute them; a call no column computes is refused.
    void ResolveHavingAggregates();
    // One candidate row's contribution to each aggregate column.
    void FillAggregateColumns(std::uint8_t *Record);
    // Folds Column of NewRecord into GroupRecord; a sum that leaves its
    // type raises 11950 naming the column.
    void AccumulateColumn(const TResultField &Field, TResultCalculation Kind, std::uint16_t Column,
                          std::uint8_t DataType, const std::uint8_t *NewRecord, std::uint8_t *GroupRecord);
    void AppendListItem(const TResultField &Field, std::uint8_t *NewRecord, std::uint8_t *GroupRecord);
    void MergeGroupRow(std::uint8_t *NewRecord, std::uint8_t *GroupRecord);
    // Averages, deviations and aggregate expressions of a finished row.
    void FinishGroupRow(std::uint8_t *Record);
    bool HavingAccepts(const std::uint8_t *Record);
    pEvaluateFieldCallback ResultRecordValueCallback(const std::uint8_t *Record) const;
    // A lone COUNT(*) over one table whose whole WHERE became filters.
    bool CountFromDriver() const;
    // A lone MIN or MAX of a column of one table whose whole WHERE became
    // filters, with an index led by the column that orders as they compare.
    bool ExtremeIndex(std::uint8_t &IndexPos) const;
    // The first non-NULL value from the wanted end of the index into Row;
    // the driver returns to physical order on every path.
    void ReadExtremeFromIndex(std::uint8_t IndexPos, std::uint8_t *Row);
    bool GenerateGroupedResult();
    // The one row of a result whose every column is an aggregate.
    bool GenerateSingleRow(TProgressCounter &Progress);
    // The groups of a result of several rows, each candidate row folded
    // into its group's record in the result table (found on "GroupBy" and
    // rewritten): the way for results with BLOB columns, whose values live
    // in the result cursor.
    void GroupInResultTable(TProgressCounter &Progress);
    // Folds Record into its group's row in the result table (found on
    // "GroupBy" into Group and rewritten); false when the table has none.
    bool FoldIntoTableGroup(std::uint8_t *Record, std::uint8_t *Group);
    // The same groups folded in memory (TGroupTable) and appended to the
    // result table in the order each was first met, finished and passed
    // through HAVING on the way when nothing later needs them unfinished.
    // Groups held past FGroupMemoryBound move to the result table, and a
    // row of a group that moved folds there. True when the groups were
    // finished on the way.
    bool FoldGroupsInMemory(TProgressCounter &Progress);
    void AddRunningSums();
    // Deletes rows from the end of the result's order past TOP and the row limit.
    void TrimResultRows();

    // DISTINCT rows (distinct_rows.cpp) -------------------------------------------------
    // The hashes of the rows kept so far.
    using TDistinctHashes = std::set<std::array<std::uint32_t, 4>>;
    // False for a row whose visible columns equal those of a row kept
    // before; a new row's hash is remembered.
    bool KeepDistinctRow(std::uint8_t *Record, TDistinctHashes &Seen);

    // Set operations (merged_results.cpp) ------------------------------------------------
    // Each merged query's visible columns against this query's: their count,
    // BLOB columns without ALL, and their types by position.
    void VerifyMergeQueryColumns();
    // The hidden mark column of INTERSECT, last, when a merged query needs it.
    void AddIntersectMarkColumn(std::vector<TFieldDefinition> &Fields);
    // The merged queries' rows joined into this result left to right, then
    // TOP and the row limit over the whole.
    void MergeResults();
    void MergeQueryRows(TDataQuery &Member);
    // The index "Merge" on the record hash, unique for the forms without
    // ALL (rows repeating one before them go), made active.
    void AddMergeIndex(TMergeType MergeType);
    // "Merge" gone when it exists; the primary index active.
    void DropMergeIndex();
    // Member's visible columns of MemberRow into Row, converted to this
    // result's types.
    void CopyMergedRow(TDataQuery &Member, std::uint8_t *MemberRow, std::uint8_t *Row);
    void ClearIntersectMarks();
    // Marks the row of Row's hash (with All, the first of them not yet
    // marked), when there is one.
    void MarkIntersectRow(std::uint8_t *Row, bool All);
    void DeleteUnmarkedRows();
    // The mark column's number, 0 without INTERSECT.
    std::uint16_t FIntersectMarkNum = 0;

    // Result columns and the result table (result_columns.cpp) -------------------------
    void VerifyResultFields();
    void ExpandStars();
    // One column per visible column of Table, inserted at Position.
    void ExpandAllColumns(TSourceTable &Table, std::size_t &Position, std::int32_t Line, std::int32_t Column);
    void TypeResultField(TResultField &Field);
    // The AS name, or a name made from the base and the aggregate kind, made
    // unique among the names taken so far, and taken.
    std::string MakeResultName(std::string_view BaseName, std::string_view AsName, const TResultField &Field,
                               TResultNames &Taken) const;
    std::size_t VisibleColumnCount() const;
    // Hidden count, sum and mark columns the result table adds.
    std::size_t ExtraHiddenColumns() const;
    TResultField *ResultFieldByNumber(std::uint16_t Number) const;
    void VerifyOrderByFields();
    void VerifyGroupByFields();
    void VerifyDistinctFields();
    void FindOrderByIndex();
    // Places the result table: a temporary table in the session's private
    // folder, or the INTO table (a folder, "Memory", or a server database).
    void OpenResultTable();
    void CreateResultTable();
    void MapLiveResultFields();
    // On a server, the session's check of this kind's right on Database.
    void CheckRights(TDataDirectory &Database);

    // Plan lines (query_plan.cpp) ----------------------------------------------------
    // Wraps Text at 80 columns and adds it to the statement's plan as one entry.
    void AddPlanLine(std::string_view Text);

    // Ownership and kind.
    TDataQuery *FParentQuery = nullptr;
    std::vector<std::unique_ptr<TDataQuery>> FSubQueries;
    std::vector<std::unique_ptr<TDataQuery>> FMergeQueries;
    std::uint8_t FQueryType = qkUnknown;
    TSubSelectType FSubSelectType = stNone;
    TMergeType FMergeType = mtNone;
    bool FUsingParentheses = false;
    std::string FStatementText;
    bool FIsOpen = false;

    // Execution results.
    double FExecutionTime = 0;
    // When the last execution started.
    std::chrono::steady_clock::time_point FExecutionStart;
    std::int32_t FRowsAffected = 0;
    // The result cursor: owned, or the driver table's own cursor of an
    // in-place result (SetInPlaceResultTable).
    TDataCursor *FResultTable = nullptr;
    TDataDirectory *FResultDataDirectory = nullptr;
    bool FWantLiveResult = false;
    bool FLiveResult = false;
    bool FInPlaceResult = false;
    std::int32_t FMaxNumOfRows = -1;
    bool FHasBlobFields = false;

    // SELECT shape set by the parser.
    bool FDistinctResult = false;
    bool FIdentityOnly = false;
    bool FSelectAllColumns = false;
    bool FJoinedResult = false;
    bool FNoJoinOptimizations = false;
    bool FJoinOptimizeCosts = false;
    bool FHasWhereExpression = false;
    TExpTree FWhereExpressionTokens;
    bool FGroupedResult = false;
    std::vector<std::unique_ptr<TGroupByField>> FGroupByFields;
    bool FHasHavingExpression = false;
    bool FHavingResult = false;
    TExpTree FHavingExpressionTokens;
    bool FOrderedResult = false;
    bool FAutoOrderedResult = false;
    std::vector<std::unique_ptr<TOrderByField>> FOrderByFields;
    bool FOrderByCaseInsensitive = false;
    std::int32_t FTopRows = -1;
    std::int32_t FRangeStart = -1;
    std::int32_t FRangeEnd = -1;
    std::string FResultTableName;
    std::int32_t FLocaleID = 0;
    bool FLocaleIDSet = false;
    bool FEncrypted = false;
    std::string FEncryptionPassword;
    bool FEncryptedSet = false;

    // SELECT shape set by preparation and execution.
    bool FHasAggregateCalcs = false;
    bool FHasAvgs = false;
    bool FHasStdDevs = false;
    bool FHasRunSums = false;
    bool FHasExpressions = false;
    bool FHasBlobExpressions = false;
    bool FHasScanExpressions = false;
    TExpTree FScanExpressionTokens;
    bool FHasTempScanExpressions = false;
    TExpTree FTempScanExpressionTokens;
    bool FOrderByExistingIndex = false;
    std::uint8_t FOrderByIndexPos = 255;
    bool FOrderByContainsExpressions = false;
    bool FSingleRowResult = false;
    bool FSimpleFunctionResult = false;
    std::uint8_t FSimpleFunctionIndexPos = 0;
    bool FWhereCostSet = false;
    std::int64_t FTotalWhereCost = 0;
    TFilter *FSubSelectFilterHandle = nullptr;
    // The constant of the sub-select filter (the filter owns it), and how
    // often the filter was built and reset, for tests.
    TExpToken *FSubSelectConstant = nullptr;
    std::int64_t FSubSelectFilterBuilds = 0;
    std::int64_t FSubSelectFilterResets = 0;
    // How often the WHERE filter of a canned single-table SELECT was planned
    // (rated and built) and how often the kept one was used again with new
    // values, for tests.
    std::int64_t FWherePlansMade = 0;
    std::int64_t FWherePlansKept = 0;
    // How often the kept filter took its new values straight from the
    // condition (kept_where_values.h), and how often the conditions were
    // verified again for new parameters, for tests.
    std::int64_t FWhereValuesDirect = 0;
    std::int64_t FParameterVerifications = 0;
    std::int64_t FValueVerifications = 0;
    // Whether a joined result may keep its tables' scan filters between
    // executions (TSourceTable::TKeptFilter; tests turn it off).
    bool FKeepTableFilters = true;
    // The bytes the groups of a grouped result may hold in memory before
    // they move to the result table, and how often they moved, for tests.
    static constexpr std::size_t DefaultGroupMemoryBound = std::size_t{28} << 20;
    std::size_t FGroupMemoryBound = DefaultGroupMemoryBound;
    std::int64_t FGroupSpills = 0;

    // Tables.
    std::vector<std::unique_ptr<TSourceTable>> FSourceTables;
    std::vector<std::unique_ptr<TSourceTable>> FExtraTables;
    std::vector<TSourceTable *> FLastSmallestTable;
    std::vector<std::unique_ptr<TJoinExpression>> FJoinExpressions;

    // Columns and values.
    std::vector<std::unique_ptr<TResultField>> FResultFields;
    std::vector<TResultField *> FHiddenResultFields;
    std::vector<std::unique_ptr<TUpdateField>> FUpdateFields;
    std::vector<std::unique_ptr<TUpdateValue>> FUpdateValues;

    // Table definition.
    std::vector<std::unique_ptr<TCreateField>> FCreateFields;
    std::vector<std::unique_ptr<TCreateIndex>> FCreateIndexes;
    std::unique_ptr<TCreateIndex> FCreateTextIndex;
    std::int32_t FIndexPageSize = 4096;
    bool FIndexPageSizeSet = false;
    std::int32_t FBlobBlockSize = 512;
    bool FBlobBlockSizeSet = false;
    std::string FDescription;
    bool FDescriptionSet = false;
    std::uint16_t FUserMajorVersion = 1;
    bool FUserMajorVersionSet = false;
    std::uint16_t FUserMinorVersion = 0;
    bool FUserMinorVersionSet = false;
    std::int32_t FLastAutoInc = -1;
    bool FNoBackups = false;
    TLocaleStringList FStopWords;
    bool FStopWordsSet = false;
    TCharSet FSpaceChars{};
    bool FSpaceCharsSet = false;
    TCharSet FIncludeChars{};
    bool FIncludeCharsSet = false;
    bool FOnlyIfExists = false;
    bool FOnlyIfNotExists = false;
    bool FStructureAltered = false;
    bool FContainsNonCalcFields = false;
    bool FContainsCalcFields = false;
    // Field n is FFieldDefinitions[n - 1].
    std::vector<std::unique_ptr<TFieldDefinition>> FFieldDefinitions;
    // The last secondary entry in use.
    std::uint8_t FIndexCount = 0;
    std::array<std::unique_ptr<TIndexDefinition>, IndexPositions> FIndexDefinitions;

    // Data changes and transactions.
    std::int32_t FCommitInterval = 0;
    bool FCommitIntervalSet = false;
    bool FCommitFlush = false;
    // Absent when the statement names no tables.
    std::unique_ptr<std::vector<std::string>> FTransactionTables;

    // Table maintenance.
    std::string FResultIndexName;
    std::string FNewResultTableName;
    bool FForceIndexRebuild = false;
    bool FResultExclusive = false;
    std::string FResultFile;
    char FDelimiter = ',';
    bool FHeaders = false;
    // Absent without a COLUMNS clause.
    std::unique_ptr<std::vector<std::string>> FFields;
    std::string FDateFormat = "yyyy-mm-dd";
    std::string FTimeFormat = "hh:mm:ss.zzz ampm";
    char FDecSeparator = '.';

private:
    // A table reference as written, before it becomes a source table.
    struct TTableReference {
        std::string TableName;
        std::string FirstToken;
        std::int32_t Line = 0, Column = 0;
        std::string AliasName;
        std::int32_t AliasLine = 0, AliasColumn = 0;
        bool Exclusive = false;
    };
    using TReservedWords = std::span<const std::string_view>;

    // Moves past the keyword when it is the current token.
    bool SkipKeyword(std::string_view Word);
    // The keyword, else it is the item expected.
    void RequireKeyword(std::string_view Word);
    // NOJOINOPTIMIZE, then JOINOPTIMIZECOSTS, each optional.
    void ParseJoinHints();
    // WHERE, the COMMIT clause, the join hints and the end of an UPDATE or
    // DELETE.
    void ParseChangeTail();
    // An integer token within Min..Max, else Item is expected at it.
    std::int64_t ParseInteger(std::int64_t Min, std::int64_t Max, std::string_view Item);
    // A name token (brackets and quotes removed), else Item is expected.
    // Names the model would have to cut are refused.
    std::string ParseName(std::string_view Item);
    void CheckNameLength(std::string_view Name, std::string_view Item, std::int32_t Line, std::int32_t Column) const;
    [[noreturn]] void ExpectedAt(std::string_view Item, std::string_view Found, std::int32_t Line,
                                 std::int32_t Column) const;
    bool AtAnyKeyword(TReservedWords Words) const;
    TTableReference ReadTableReference(TReservedWords Reserved);
    TSourceTable &AddTableReference(const TTableReference &Reference);
    // The FROM list of SELECT, UPDATE and DELETE; for UPDATE its first entry
    // names the target again and adds no table.
    void ParseFromList(TReservedWords Reserved, bool UpdateTarget);
    void CheckUpdateTarget(const TTableReference &Reference);
    void ParseJoins(int &OpenParentheses);
    void ParseLocale();
    void ParseEncryption();
    TCreateIndex &ParsePrimaryKeyClause();
    void ParseExportImport(std::string_view Direction);
    void ParseTransferOptions();
    // IF EXISTS, the table name into ResultTableName.
    void ParseTableTarget();
    // A nested SELECT of this statement, parsed one level deeper.
    void ParseNestedQuery(TDataQuery &Query);
    TReservedWords CorrelationReservedWords() const;

    std::size_t FStatementStart = 0;
    bool FStatementTextSet = false;

    TExpressionParser &Parser() const;
    TExpressionVerifier &Verifier() const;
    [[noreturn]] void LimitError(std::string_view Message, std::int32_t Line, std::int32_t Column) const;
    // Resolves a column node against the source tables of the query it names.
    bool QueryFieldCallback(TExpToken *FieldToken);
    bool VerifyCondition(TExpToken *Tree, bool AllowUntyped);
    bool ReverseJoinChain(TJoinType Kind, TSourceTable *Table, TTableVisits &Visited);
    // A node of the WHERE tree: what stays in its place (nullptr when it
    // left the tree).
    TExpToken *ExtractJoinCondition(TExpToken *Token);
    void ApplyConditions(int Pass, TExpToken *Token);
    void OptimizeCondition(int Pass, TExpToken *Condition, TSourceTable &Table);
    // Whether each row of the tables before Table reads all of Table: it
    // is cross-joined, or no index of Table serves its join condition. A
    // filter of Table then costs less than one of those reads.
    bool ReadWholeForEachRow(const TSourceTable &Table);
    // The WHERE filter of a single-table SELECT (canned or live), UPDATE or
    // DELETE, kept across the executions of the statement (a live result's
    // is the view of its caller's cursor): rating a condition counts the keys of
    // every indexed comparison (an index descent each), which costs more
    // than the rest of a one-row execution. The next execution uses it again
    // when the rewritten condition has the same shape (only the values of
    // its constants differ, of the same kinds), the cursor has only this
    // filter since, and the table's indexes are those it was rated with; its
    // constants take the new values and its bitmap is built again. The
    // rating orders the work only: whichever plan builds it, the bitmap
    // holds the same records, read in the cursor's own order. An execution
    // that writes its plan rates afresh and lets the kept filter go.
    struct TKeptWhere {
        const TExpToken *Condition = nullptr;
        TDataCursor *Cursor = nullptr;
        TFilter *Filter = nullptr;
        std::uint64_t FilterListStamp = 0;
        TIndexShape Indexes;
        // The rewritten condition as rated, and the filter's constants in
        // that tree's order (the rating reorders the filter's own tree).
        TExpTree Shape;
        std::vector<TExpToken *> Constants;
        // Room for the constants' direct values (kept_where_values.h),
        // mapped once per verification of the condition: the mapping reads
        // only the trees' nodes, which change with a verification alone.
        std::vector<TDirectValue> Direct;
        bool DirectMapped = false;
        std::int64_t MappedAtVerification = -1;
        bool UsedThisExecution = false;
        // Found standing by this execution's reset of the filters (nothing
        // touches the cursor's filters or indexes before it is taken up).
        bool StandsThisExecution = false;
    };
    std::unique_ptr<TKeptWhere> FKeptWhere;
    bool CanKeepWhere(const TExpToken *Condition) const;
    // Whether a joined canned SELECT's scan filter on one table (Condition)
    // may be kept between executions, and whether Table's kept one still
    // stands (TSourceTable::TKeptFilter).
    bool CanKeepTableFilter(const TExpToken *Condition) const;
    bool KeptTableFilterStands(TSourceTable &Table) const;
    bool KeptWhereStands(TDataCursor &Cursor) const;
    bool CandidateAccepted();
    bool FWherePlanned = false;
    template <typename Item>
    void VerifyKeyItems(std::vector<std::unique_ptr<Item>> &Items, std::size_t KeysThatFit, std::string_view LimitStart,
                        std::string_view BlobNumber, std::string_view BlobName);
    void RemoveTempResultName();
    std::string FTempResultName;
    // The trees of a live result's expression fields, numbered as the
    // driver cursor's mapped fields.
    std::vector<TExpTree> FLiveExpressionTrees;
    // The source tables' read locks while a SELECT runs, and the list of
    // their cursors (kept: an execution allocates none).
    TStatementReadHolds FReadHolds;
    std::vector<TDataCursor *> FHeldCursors;

    TQueryStatement &FQueryStatement;
    std::unique_ptr<TDataCursor> FOwnedResultTable;
};

// Resolves a column node against the source tables of its query (the
// query's own); the column takes its table's type.
bool SourceFieldCallback(TDataQuery &Query, TExpToken *FieldToken);
// Resolves only the direct argument of an aggregate call; other columns pass
// unresolved.
bool AggregateArgumentCallback(TDataQuery &Query, TExpToken *FieldToken);

} // namespace engine
