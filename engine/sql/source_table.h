// A table that a statement names (a FROM or JOIN table, the target of a data
// change, or a table LASTAUTOINC or IDENT_CURRENT names) and the joins that
// start from it. A source table places its table in a database from the name
// as written, opens a cursor on it and keeps the table's current record.
// Stepping through records and joins belongs to the execution.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/sql/query_kinds.h"

namespace engine {

class TDataQuery;
class TSourceTable;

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

    TSourceTable &FSourceTable;
    TJoinType FJoinType;
    TSourceTable *FTargetTable;
    TExpTree FJoinTokens;
    TFilter *FJoinFilterHandle = nullptr;
    TOptimizeLevel FJoinOptimizeLevel = olNone;
    bool FScanTokensGenerated = false;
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
    // Frees the joins that start here.
    void DropJoins() { FJoins.clear(); }
    bool IsJoinedTo(TJoinType JoinType, const TSourceTable *Target) const;
    TJoin *GetJoin(TJoinType JoinType, const TSourceTable *Target) const;

    TDataQuery &DataQuery() const { return FDataQuery; }
    TDataDirectory *DataDirectory() const { return FDataDirectory; }
    TDataCursor *GetDataCursor() const { return FDataCursor.get(); }
    const std::vector<std::unique_ptr<TJoin>> &Joins() const { return FJoins; }
    const std::vector<std::uint8_t> &CurRecordBuffer() const { return FCurRecordBuffer; }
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
    std::int32_t FLine = 0;
    std::int32_t FColumn = 0;
    TExpTree FJoinScanTokens;

private:
    void CloseDatabase();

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
