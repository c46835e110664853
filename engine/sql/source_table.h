// A table that a statement names (a FROM or JOIN table, the target of a data
// change, or a table LASTAUTOINC or IDENT_CURRENT names) and the joins that
// start from it. A source table places its table in a database from the name
// as written, opens a cursor on it and keeps the table's current record.
// Stepping through records and joins belongs to the execution.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/sql/join_values.h"
#include "engine/sql/kept_join_values.h"
#include "engine/sql/query_kinds.h"

namespace engine {

class TDataQuery;
class TSourceTable;

// Tables met on one walk through the join graph: a table met twice means
// the graph has a cycle, which planning must never build.
using TTableVisits = std::set<const TSourceTable *>;

// What choosing an index for a column read of a table's indexes when a
// filter was rated (Words), and the table's index definitions mark then:
// while the mark stands, so do the words.
struct TIndexShape {
    std::vector<std::uint32_t> Words;
    std::uint64_t Mark = 0;
};

// A constant of a join filter that stands for an expression over the tables
// before the target (its source), typed like the target operand it is
// compared with (its partner). Each outer row gives it a new value.
struct TLinkedConstant {
    TExpToken *Constant = nullptr;
    const TExpToken *Source = nullptr;
    const TExpToken *Partner = nullptr;
    // A column of the source's own type read into this copy of it for each
    // outer row, the constant taking its value as it stands; null for an
    // expression, which is folded and fitted to the partner's type.
    std::shared_ptr<TExpToken> Column;
    // Once the constant has the column's form (after its first read), a
    // fixed-size column's stored bytes are copied straight into it.
    TSourceTable *Table = nullptr;
    const TFieldDefinition *Field = nullptr;
};

// On a server: the database of that name at the path the session's callback
// gives, with the user's rights on it fetched (not checked).
TDataDirectory *OpenServerDatabase(TDataSession &Session, std::string Name, bool KeepOpen);

class TJoin {
public:
    // Takes over Condition (nullptr for none).
    TJoin(TSourceTable &Owner, TJoinType JoinType, TExpToken *Condition, TSourceTable *TargetTable);
    // Drops the join's filter from the target's cursor.
    ~TJoin();
    TJoin(const TJoin &) = delete;
    TJoin &operator=(const TJoin &) = delete;

    // With a condition: takes the kind and ANDs the condition in.
    void AddJoinTokens(TJoinType JoinType, TExpToken *Condition);
    // Every comparison turned round (operands exchanged, operator mirrored),
    // through NOT, AND and OR: for a join that now runs the other way.
    void FlipJoinTokens();
    // Whether the condition compares a column of Parent, or a join of the
    // target depends upon Parent.
    bool DependsUpon(const TSourceTable &Parent) const;
    bool DependsUpon(const TSourceTable &Parent, TTableVisits &Visited) const;

    // Execution (join_stepping.cpp) ------------------------------------------------
    // The condition as the target's filter sees it: operands over the tables
    // before the target become linked constants (Linked), with the target's
    // column on the left of a comparison between the two.
    TExpTree BuildNextJoinFilter(std::vector<TLinkedConstant> &Linked) const;
    // The filter built on first use (a key range of one index when the
    // condition is one equality that an index of the target answers, else a
    // filter of the target's cursor), then reset from the current records.
    void BuildJoinFilter();
    // The filter, then the target's first record (its last FromLast); a
    // LEFT OUTER join without a match still succeeds, its target reading as
    // NULL.
    bool InitializeJoin(bool FromLast = false);
    // Drops the filter from the target's cursor.
    void ReleaseJoinFilter();
    // The kept join's copy for the target's key KeyField, loaded again when
    // the table changed or the statement reads columns it lacks; false when
    // refused.
    bool TakeKeptJoin(TDataCursor &Cursor, std::uint16_t KeyField);

    TSourceTable &FSourceTable;
    TJoinType FJoinType;
    TSourceTable *FTargetTable;
    TExpTree FJoinTokens;
    TFilter *FJoinFilterHandle = nullptr;
    TOptimizeLevel FJoinOptimizeLevel = olNone;
    bool FScanTokensGenerated = false;

    // The join filter of this execution.
    bool FFilterBuilt = false;
    std::vector<TLinkedConstant> FLinkedConstants;
    // A key-range join: the target's index, its key column and the constant
    // whose key bounds the range.
    bool FKeyRangeJoin = false;
    std::uint8_t FRangeIndexPos = 0;
    std::uint16_t FRangeFieldNum = 0;
    TExpToken *FRangeConstant = nullptr;
    TExpTree FRangeTokens;
    // A value join: the target's records in memory, grouped by the value of
    // the column (FRangeFieldNum) that the constant (FRangeConstant) meets.
    bool FValueJoin = false;
    TJoinValues FValues;
    // A kept join (a key-range join whose target's key is a unique integer):
    // the target's columns that the statement reads, kept between
    // executions (by the target, TSourceTable::FKept: reordering the joins
    // makes new ones) and found by the constant's value.
    bool FKeptJoin = false;
    // Resets of a cursor filter's record bitmap (the general path), for tests.
    std::int64_t FBitmapResets = 0;
    // Whether the tables this join leads to read the targets of the joins
    // before it on its source (TSourceTable::ReadsEarlierJoins); -1 until
    // asked in this execution.
    int FReadsEarlierJoins = -1;
};

class TSourceTable : public TExpDataSource {
public:
    explicit TSourceTable(TDataQuery &Owner);
    // Frees the join scan condition, the joins, the record buffer and the
    // cursor, and closes the database it opened.
    ~TSourceTable() override;
    TSourceTable(const TSourceTable &) = delete;
    TSourceTable &operator=(const TSourceTable &) = delete;

    // Places the table from its name as written: a path names its folder
    // (on a server, the server database its folder part names), "Memory" the
    // in-memory database, a bare name the statement's database. The data-file
    // extension is dropped, and the correlation name defaults to the table's
    // base name. A base name longer than a cursor keeps raises 11010 naming
    // the table. Ignored while the cursor is open.
    void SetTableName(std::string_view Value);
    // Ignored while the cursor is open.
    void SetAliasName(std::string_view Value);
    const std::string &AliasName() const { return FAliasName; }
    const std::string &DirectoryName() const { return FDirectoryName; }

    // Opens the database and a cursor on the table: read-only unless
    // WantLive, exclusive when Exclusive is set, marked as a source table.
    // On a server the database name is looked up through the session, which
    // gives its path and the user's rights; the read right is checked.
    void Open(TCallbackClientData ClientData, bool WantLive);
    bool IsOpen() const { return FDataCursor != nullptr && FDataCursor->IsOpen(); }

    // The physical column number of a name, 0 when the table has none.
    std::uint16_t FindField(std::string_view Name);

    // A join to Target: merged into an existing one of the same kind (or of
    // kind jtNone), which takes the new kind; otherwise appended.
    TJoin &AddJoin(TJoinType JoinType, TExpToken *Condition, TSourceTable *Target);
    void AddJoinScanTokens(TExpToken *Condition);
    // ANDs a single-table WHERE condition of this execution into the
    // conditions each record of the table is read through.
    void AddRecordScanTokens(TExpToken *Condition);
    // Frees the joins that start here.
    void DropJoins() { FJoins.clear(); }
    bool IsJoinedTo(TJoinType JoinType, const TSourceTable *Target) const;
    TJoin *GetJoin(TJoinType JoinType, const TSourceTable *Target) const;
    // Takes the join out of the list; the caller owns it.
    std::unique_ptr<TJoin> TakeJoin(const TJoin &Join);
    // The joins in the order Before gives (stable).
    void SortJoins(const std::function<bool(const TJoin &A, const TJoin &B)> &Before);
    // Inserts Join at Position (at most the join count).
    void InsertJoin(std::size_t Position, std::unique_ptr<TJoin> Join);
    // Visit on every join reachable from here (jtNone links only with
    // CrossLinks), each table's joins before those of its targets; a table
    // met twice raises the join optimisation error.
    void WalkJoins(bool CrossLinks, const std::function<void(TJoin &Join)> &Visit);
    // The join targets' join orders follow this table's, recursively along
    // joins other than jtNone.
    void BumpJoinOrders();
    // Where a join that depends on earlier targets goes: after the last own
    // join whose target it depends upon (0 when none).
    std::size_t GetJoinPosition(const TJoin &ExistingJoin) const;
    void ReduceJoins();
    void VerifyJoins(bool AllowUntyped);

    // Stepping (join_stepping.cpp): the current record moves into the
    // buffer, past records that fail the join scan condition or, for a
    // key-range join target, out of the range.
    void FirstRecord();
    void LastRecord();
    void NextRecord();
    void PriorRecord();
    // The join-aware steps: a record counts only when every join of it is
    // satisfied, the joins' targets stepping as inner loops.
    bool FirstRecordRead(TJoinType JoinType);
    bool LastRecordRead(TJoinType JoinType);
    bool NextRecordRead();
    bool PriorRecordRead();
    // The next record of this table with its joins, the join rows left of
    // the current record passed over: a data change's next candidate once
    // it deleted the current one.
    bool NextOuterRecordRead();
    bool PriorJoinReadNext(int JoinPos);
    bool PriorJoinReadPrior(int JoinPos);
    // No current record: past either end, or an outer miss. In line: a
    // row's columns ask it one by one.
    bool NoRecord() const { return FEndOfTable || FBeginOfTable; }
    // An outer miss: the table reads as NULL, and so does every table a
    // join other than a cross join leads to from it (nothing joins through
    // a missing row), while the tables it cross-joins are read as ever.
    // False when one of those has no record.
    bool Miss(bool FromLast);
    // Key range of the join that leads here; Active for a key-range join.
    struct TKeyRange {
        bool Active = false;
        std::vector<std::uint8_t> Low, High;
        // The join condition on the target's record alone: the range may
        // hold keys the condition does not accept.
        TExpToken *Condition = nullptr;
        // One key value of a unique one-field index: the range holds one
        // record at most, so nothing is read past it.
        bool Single = false;
        // The key of the current record, compared with the range's ends.
        mutable std::vector<std::uint8_t> Current;
    } FKeyRange;
    // The rows of a value join leading here that may match the current
    // outer row (Values is null for other joins), At the one read last.
    struct TValueRows {
        const TJoinValues *Values = nullptr;
        const std::vector<std::int32_t> *Rows = nullptr;
        std::int32_t At = -1;
        // The join condition on the target's record alone.
        TExpToken *Condition = nullptr;
        // Of a kept join: the copy and its one entry that matches (-1 for
        // none); the record holds only the kept columns until Whole.
        TKeptJoinValues *Kept = nullptr;
        std::int32_t Entry = -1;
        bool Whole = false;
    } FValueRows;
    // Before a column of the current record is read: a record of a kept
    // join that lacks the column is read whole.
    void ReadingField(std::uint16_t FieldNum) {
        if (FValueRows.Kept != nullptr && !FValueRows.Whole && !FValueRows.Kept->Holds(FieldNum))
            ReadKeptRecord(FieldNum);
    }
    // Records read while stepping, for tests of how joins scale.
    std::int64_t FRecordsRead = 0;
    // The copy of a kept join leading here (kept_join_values.h), kept with
    // the table between executions.
    TKeptJoinValues FKept;

    TDataQuery &DataQuery() const { return FDataQuery; }
    TDataDirectory *DataDirectory() const { return FDataDirectory; }
    TDataCursor *GetDataCursor() const { return FDataCursor.get(); }
    const std::vector<std::unique_ptr<TJoin>> &Joins() const { return FJoins; }
    // The current record; a kept join's holds only the kept columns until
    // ReadingField asks for another.
    const std::vector<std::uint8_t> &CurRecordBuffer() const { return FCurRecordBuffer; }
    // A data change reads its target's record again into it.
    std::vector<std::uint8_t> &CurRecordBuffer() { return FCurRecordBuffer; }
    void InitializeCurRecordBuffer();

    // The expressions' view of the table.
    TExpCursor *DataCursor() override { return FDataCursor.get(); }
    bool IsSourceTable() const override { return true; }
    std::string TableName() const override { return FTableName; }

    std::uint16_t FJoinOrder = 0;
    std::uint16_t FOutputOrder = 0;
    bool FExclusive = false;
    bool FBeginOfTable = false;
    bool FEndOfTable = false;
    // At its end as an outer miss (Miss), not at the end of its records.
    bool FMissed = false;
    std::int32_t FLine = 0;
    std::int32_t FColumn = 0;
    TExpTree FJoinScanTokens;
    // This execution's WHERE conditions on the table alone that its filters
    // do not take: each record read must meet them, so that the tables
    // joined after it see only the records that count.
    TExpTree FRecordScanTokens;
    // The WHERE filter of the table in a joined canned SELECT that no index
    // serves (a scan of the table into its bitmap), left on the cursor
    // between executions and taken up again, bitmap and all, while nothing
    // it rests on moved: the same condition, without parameters or
    // functions; the table's marks as before the bitmap was built; its
    // indexes (Indexes, as rated); no other filter listed on the cursor
    // since (ListStamp). Cost is its cost as first rated.
    struct TKeptFilter {
        const TExpToken *Condition = nullptr;
        TFilter *Filter = nullptr;
        TTableMarks Marks;
        std::uint64_t ListStamp = 0;
        TIndexShape Indexes;
        std::int64_t Cost = 0;
        // Found standing by this execution's reset of the filters.
        bool Stands = false;
    };
    TKeptFilter FKeptFilter;
    // Executions that took the kept filter up, for tests.
    std::int64_t FFiltersKept = 0;

private:
    void CloseDatabase();
    bool RecordAccepted();
    // -1 below the key range, 1 above it, 0 inside it or without one.
    int KeyRangeSide() const;
    bool InKeyRange() const;
    // Every join in order: a join that finds nothing steps the joins before
    // it on when its tables read theirs; false when no combination fits.
    bool InitializeJoins(bool FromLast);
    // Whether the join at Position, or any join or join scan condition of
    // the tables it leads to, reads a table that a join before it leads to:
    // then another row of those may give it rows.
    bool ReadsEarlierJoins(std::size_t Position);
    void Step(bool Forward);
    // The next (prior) row of a value join that the record conditions take.
    void StepValueRows(bool Forward);
    // The kept join's entry, if the record conditions take it.
    void StepKeptRow(bool Forward);
    // The current record of a kept join read whole through the key's index.
    void ReadKeptRecord(std::uint16_t FieldNum);
    // Whether the join condition on the target's record alone holds.
    bool TargetConditionHolds(TExpToken *Condition);
    bool ReadFromEdge(bool Forward);
    bool ReadOn(bool Forward);
    // ReadOn's usual case without its descent: the table at the end of the
    // chain of last joins steps, when every table before it holds a record
    // (or missed). True when it found one, where ReadOn would have returned
    // true at every level; false, with nothing stepped or that table at its
    // edge (where stepping again changes nothing), for ReadOn to go on.
    bool StepInnermost(bool Forward);
    bool StepJoin(int JoinPos, bool Forward);

    TDataQuery &FDataQuery;
    TDataDirectory *FDataDirectory = nullptr;
    std::unique_ptr<TDataCursor> FDataCursor;
    std::string FNameAsGiven;
    std::string FDirectoryName;
    std::string FTableName;
    std::string FAliasName;
    std::vector<std::uint8_t> FCurRecordBuffer;
    std::vector<std::unique_ptr<TJoin>> FJoins;
};

} // namespace engine
