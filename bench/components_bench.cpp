// The table and query components against the layers under them and against
// SQLite:
// - a scan of 200,000 rows reading three fields through TDUVUZOTable, beside
//   the bare table cursor and SQLite's stepped SELECT over the same rows; the
//   target: the component stays within 1.5 times the cursor under it;
// - 10,000 parameterised INSERTs in one transaction through a prepared
//   TDUVUZOQuery, beside the statement object alone and SQLite's prepared
//   INSERT (on a file of its own, unsynced, as the engine's commit here does
//   not flush either); the target: the component stays within 1.5 times the
//   statement under it. Each side's table is emptied between rounds, untimed.
// Each side proves its checksum equals ours before its time counts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/cursors/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/values/data_types.h"
#include "side_by_side.h"

namespace {

using namespace engine;

// Codes run from 1 to this number. The name under which the scans are registered spells the number
// out, so the two must change together.
constexpr std::int32_t Rows = 200000;

// The longest name, "item 200000", has 11 characters, well within the 20 of the Name field.
std::string NameOf(std::int32_t Code) {
    return "item " + std::to_string(Code);
}

// Gives values from 0 to 999 that repeat every 1000 codes: code 200 gives 1400 % 1000 = 400. The
// largest product, 1,400,000, fits 32 bits easily.
std::int32_t AmountOf(std::int32_t Code) {
    return Code * 7 % 1000;
}

// One folder database with the table, and SQLite in memory with the same rows.
struct Fixture {
    Fixture() {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/components-bench-XXXXXX";
        Folder = mkdtemp(pattern);
        Runtime = std::make_unique<TComponentsRuntime>();
        Database = std::make_unique<TDUVUZODatabase>(nullptr);
        Database->SetDatabaseName("bench");
        Database->SetDirectory(Folder);
        Database->Open();
        // The first table is scanned; the other two each serve one insert benchmark, so that
        // neither counts or deletes the other's rows.
        CreateItems("itens");
        CreateItems("por_componente");
        CreateItems("por_instrucao");
        TDataCursor cursor(*Database->Handle());
        cursor.SetTableName("itens");
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        // One buffer of the table's record size is reused for every row.
        std::vector<std::uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
        sqlite3_open(":memory:", &Lite);
        sqlite3_exec(Lite, "CREATE TABLE itens (Code INTEGER PRIMARY KEY, Name TEXT, Amount INTEGER)", nullptr, nullptr,
                     nullptr);
        // Without an explicit transaction SQLite would commit every row by itself.
        sqlite3_exec(Lite, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(Lite, "INSERT INTO itens VALUES (?, ?, ?)", -1, &insert, nullptr);
        // One loop feeds the same three values to both sides, which is what lets their checksums
        // agree later.
        for (std::int32_t code = 1; code <= Rows; ++code) {
            const std::string name = NameOf(code);
            const std::int32_t amount = AmountOf(code);
            // The buffer still holds the previous row, so each row starts by initialising it.
            cursor.InitRecord(record.data());
            cursor.PutField(1, record.data(), &code);
            cursor.PutField(2, record.data(), name.c_str());
            cursor.PutField(3, record.data(), &amount);
            cursor.AppendRecord(record.data(), false, true, false, false, false);
            sqlite3_bind_int(insert, 1, code);
            // SQLITE_TRANSIENT makes SQLite take its own copy, since name is destroyed at the end
            // of each turn.
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, amount);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(Lite, "COMMIT", nullptr, nullptr, nullptr);
        // Closes the exclusive cursor before the benchmarks open the table again.
        cursor.CloseCursor(false);
    }
    // An empty table of the scanned form: Code (the unique key), Name and
    // Amount.
    void CreateItems(const char *Name) {
        std::vector<TFieldDefinition> fields(3);
        const char *names[] = {"Code", "Name", "Amount"};
        const std::uint8_t types[] = {dtInteger, dtString, dtInteger};
        for (std::uint16_t i = 0; i < 3; ++i) {
            // Fields are numbered from 1, and the key below and the cursors' PutField and GetField
            // calls use these same numbers.
            fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
            fields[i].FieldName = names[i];
            fields[i].DataType = types[i];
            // Only the string field states a length; 20 characters is why the buffers that hold a
            // name have 21 bytes.
            fields[i].Length = i == 1 ? 20 : 0;
        }
        TIndexDefinitions indexes{};
        indexes[0].KeyFields[0] = 1;
        // Since a code cannot occur twice, an insert benchmark must empty its table before it
        // writes the same codes again.
        indexes[0].KeyUnique = true;
        TDataCursor cursor(*Database->Handle());
        cursor.SetTableName(Name);
        cursor.SetExclusive(true);
        cursor.CreateTable(0, 1, 0, false, "", "", 1024, 64, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    }
    std::string Folder;
    std::unique_ptr<TComponentsRuntime> Runtime;
    std::unique_ptr<TDUVUZODatabase> Database;
    sqlite3 *Lite = nullptr;
};

Fixture &Shared() {
    // Built on the first call and shared afterwards. The benchmarks make that call before their
    // timed loops, so loading the rows is never timed.
    static Fixture *fixture = new Fixture(); // lives for the program
    return *fixture;
}

std::int64_t ScanTable(TDUVUZOTable &Table) {
    // The codes alone add up to 20,000,100,000, which is beyond 32 bits.
    std::int64_t sum = 0;
    // The fields are looked up by name once, before the loop; they then read whichever row is
    // current, so the scan does not pay for a search per row.
    db::TField *code = Table.FieldByName("Code"), *name = Table.FieldByName("Name"),
               *amount = Table.FieldByName("Amount");
    Table.First();
    while (!Table.Eof()) {
        // The first row adds 1 + 7 + 6 = 14: the code, its amount and the length of "item 1". The
        // other scans must use the same formula.
        sum += code->AsInteger() + amount->AsInteger() + static_cast<std::int64_t>(name->AsString().size());
        Table.Next();
    }
    return sum;
}

// Rows and the sum of Code + Amount + the length of Name.
using Written = std::pair<std::int64_t, std::int64_t>;

Written ScanRows(TDataCursor &Cursor) {
    Written w{0, 0};
    std::vector<std::uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
    // Twenty characters and the terminator.
    char name[21];
    // Starting over here lets one open cursor be scanned again in each timed round.
    Cursor.SetToBegin();
    // Zero means that a record was read; any other result ends the scan.
    while (Cursor.GetNextRecord(record.data()) == 0) {
        std::int32_t code = 0, amount = 0;
        // GetField reports a blank value here. It is not examined, because the rows are written
        // with all three fields set.
        bool blank = false;
        Cursor.GetField(1, record.data(), &code, blank);
        Cursor.GetField(2, record.data(), name, blank);
        Cursor.GetField(3, record.data(), &amount, blank);
        ++w.first;
        // The length counts up to the terminator, not the whole buffer, as the component's string
        // does.
        w.second += code + amount + static_cast<std::int64_t>(std::string(name).size());
    }
    return w;
}

std::int64_t ScanCursor(TDataCursor &Cursor) {
    return ScanRows(Cursor).second;
}

std::int64_t ScanSQLite(sqlite3_stmt *Select) {
    std::int64_t sum = 0;
    // Rewinds the statement, so the same prepared SELECT can run in every round.
    sqlite3_reset(Select);
    // Column 1 is the name, measured in bytes; the names are plain ASCII, so bytes and characters
    // agree with the other scans.
    while (sqlite3_step(Select) == SQLITE_ROW)
        sum += sqlite3_column_int(Select, 0) + sqlite3_column_int(Select, 2) + sqlite3_column_bytes(Select, 1);
    return sum;
}

std::unique_ptr<TDUVUZOTable> OpenTable() {
    Shared(); // the run-time, the database and the rows come first
    auto table = std::make_unique<TDUVUZOTable>();
    table->SetDatabaseName("bench");
    table->SetTableName("itens");
    table->Open();
    return table;
}

std::unique_ptr<TDataCursor> OpenCursor() {
    auto cursor = std::make_unique<TDataCursor>(*Shared().Database->Handle());
    // Not asked to be exclusive, as CursorScan keeps this cursor open while Expected opens the
    // same table.
    cursor->SetTableName("itens");
    cursor->OpenCursor();
    return cursor;
}

// The component's own scan is the reference for the other sides. It opens and reads the table anew
// at each call, outside the timed loops.
std::int64_t Expected() {
    auto table = OpenTable();
    return ScanTable(*table);
}

// Makes no comparison, since this scan is itself the reference.
void TableScan(benchmark::State &state) {
    auto table = OpenTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanTable(*table));
    state.SetItemsProcessed(state.iterations() * Rows);
}

void CursorScan(benchmark::State &state) {
    auto cursor = OpenCursor();
    // On a mismatch it leaves before any round is timed.
    if (!bench::SameResult(state, Expected(), ScanCursor(*cursor)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanCursor(*cursor));
    state.SetItemsProcessed(state.iterations() * Rows);
}

void SQLiteScan(benchmark::State &state) {
    sqlite3_stmt *select = nullptr;
    // Code is SQLite's integer primary key, so the rows already lie in this order and no sort is
    // added to the scan.
    sqlite3_prepare_v2(Shared().Lite, "SELECT Code, Name, Amount FROM itens ORDER BY Code", -1, &select, nullptr);
    // Written without an early return so that the statement is finalised even when the checksums
    // differ.
    if (bench::SameResult(state, Expected(), ScanSQLite(select)))
        for (auto _ : state)
            benchmark::DoNotOptimize(ScanSQLite(select));
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * Rows);
}

// The constant exists for its initialiser, which registers the group before main runs. Only the
// bare cursor carries a limit, 1.5; SQLite is shown for comparison.
const bool registered = bench::SideBySide("scan 200000 rows, 3 fields", TableScan,
                                          {{"bare cursor", CursorScan, 1.5}, {"sqlite stepped select", SQLiteScan}});

// ---- INSERT ----

constexpr std::int32_t Inserts = 10000;
constexpr char InsertSQL[] = "INSERT INTO %s (Code, Name, Amount) VALUES (%s)";

std::string InsertInto(const char *Table, const char *Values) {
    // The longest statement built here, the one with named parameters, has 78 characters. A longer
    // one would be cut off by snprintf, so the buffer must grow with the text.
    char text[128];
    std::snprintf(text, sizeof text, InsertSQL, Table, Values);
    return text;
}

// Worked out from the formulas alone, without reading a table, so it can judge all three sides.
// Code 10000, for example, adds 10000 + 0 + 10.
Written ExpectedWritten() {
    Written w{Inserts, 0};
    for (std::int32_t code = 1; code <= Inserts; ++code)
        w.second += code + AmountOf(code) + static_cast<std::int64_t>(NameOf(code).size());
    return w;
}

Written ReadBack(const char *Table) {
    // Reads through a fresh cursor after the commit, so the check sees what reached the table and
    // not what the inserting side believes it wrote.
    TDataCursor cursor(*Shared().Database->Handle());
    cursor.SetTableName(Table);
    cursor.OpenCursor();
    const Written w = ScanRows(cursor);
    cursor.CloseCursor(false);
    return w;
}

// Empties an engine table between rounds, through a statement of its own.
void Empty(const char *Table) {
    TQueryStatement statement(*Shared().Database->Handle());
    statement.PrepareStatement(std::string("DELETE FROM ") + Table);
    // The call requires a place for a result cursor, though a DELETE has no rows to return.
    TDataCursor *result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, 0, TProcedureParams{}, false, plan);
}

// Runs Insert once, checks what it wrote, then times it round by round.
template <class F> void TimeInserts(benchmark::State &state, const Written &Got, F &&Insert, void (*Clear)()) {
    // Got comes from a trial run that the caller has already made and read back, so a side that
    // writes wrong rows is never timed.
    if (!bench::SameResult(state, ExpectedWritten(), Got))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round inserts codes 1 to 10000 again, which the key would refuse while the old rows
        // remain. The first round needs this too, because the trial run left its rows behind.
        Clear();
        state.ResumeTiming();
        Insert();
    }
    state.SetItemsProcessed(state.iterations() * Inserts);
}

void QueryInsert(benchmark::State &state) {
    Shared();
    TDUVUZOQuery query;
    query.SetDatabaseName("bench");
    query.SetSQL(InsertInto("por_componente", ":code, :name, :amount"));
    // Prepared once, outside the timing, so the rounds measure binding and executing only.
    query.Prepare();
    // The parameters are found by name once and the pointers are reused for every row.
    TDUVUZOParam *code = query.ParamByName("code"), *name = query.ParamByName("name"),
                 *amount = query.ParamByName("amount");
    TDUVUZODatabase &database = *Shared().Database;
    auto insert = [&] {
        // A single transaction covers all the rows of a round, and its start and commit are part
        // of the measured time.
        database.StartTransaction();
        for (std::int32_t c = 1; c <= Inserts; ++c) {
            code->SetAsInteger(c);
            name->SetAsString(NameOf(c));
            amount->SetAsInteger(AmountOf(c));
            query.ExecSQL();
        }
        database.Commit(false);
    };
    auto clear = [] { Empty("por_componente"); };
    // The order matters: empty the table, do the trial insert, then read it back. ReadBack is an
    // argument, so it finishes before TimeInserts begins.
    clear();
    insert();
    TimeInserts(state, ReadBack("por_componente"), insert, clear);
}

void StatementInsert(benchmark::State &state) {
    TDataDirectory &database = *Shared().Database->Handle();
    TQueryStatement statement(database);
    // The question marks carry no names, so the values are matched by position with the
    // definitions below.
    statement.PrepareStatement(InsertInto("por_instrucao", "?, ?, ?"));
    // The values packed as a caller packs them: a presence byte, then the
    // value, per parameter.
    TProcedureParams params;
    const std::uint8_t types[] = {dtInteger, dtString, dtInteger};
    // The string takes 21 bytes, its 20 characters and a terminator.
    const std::uint16_t sizes[] = {sizeof(std::int32_t), 21, sizeof(std::int32_t)};
    for (int i = 0; i < 3; ++i) {
        TFieldDefinition definition;
        definition.DataType = types[i];
        definition.DataSize = sizes[i];
        // Taken before the buffer grows, so it points at the parameter's presence byte. With 1 +
        // 4, 1 + 21 and 1 + 4 bytes the offsets are 0, 5 and 27, and the whole buffer has 32
        // bytes.
        definition.Offset = static_cast<std::uint16_t>(params.Values.size());
        params.Definitions.push_back(definition);
        params.Values.resize(params.Values.size() + 1 + sizes[i], 0);
        // Marks the value as present; this holds for every row, so the insert loop never touches
        // it.
        params.Values[definition.Offset] = 1;
    }
    // Taken only after the last resize, which may move the buffer. The added 1 skips the presence
    // byte, so the values start at 1, 6 and 28.
    std::uint8_t *code = params.Values.data() + params.Definitions[0].Offset + 1,
                 *name = params.Values.data() + params.Definitions[1].Offset + 1,
                 *amount = params.Values.data() + params.Definitions[2].Offset + 1;
    std::string plan;
    auto insert = [&] {
        database.StartTransaction();
        for (std::int32_t c = 1; c <= Inserts; ++c) {
            const std::string text = NameOf(c);
            const std::int32_t a = AmountOf(c);
            // Copied as bytes because the value starts at offset 1, where a 32-bit integer is not
            // aligned.
            std::memcpy(code, &c, sizeof c);
            // The copy below brings no terminator, and the buffer keeps the last name. Without
            // clearing, "item 1" written after "item 10000" at the start of a round would read as
            // "item 10000" again.
            std::memset(name, 0, 21);
            std::memcpy(name, text.data(), text.size());
            std::memcpy(amount, &a, sizeof a);
            TDataCursor *result = nullptr;
            statement.ExecuteStatement(result, 3, params, false, plan);
        }
        database.CommitTransaction(false, true);
    };
    auto clear = [] { Empty("por_instrucao"); };
    clear();
    insert();
    TimeInserts(state, ReadBack("por_instrucao"), insert, clear);
}

// Global because TimeInserts takes Clear as a plain function pointer, so the lambda passed for it
// cannot capture the connection.
sqlite3 *InsertLite = nullptr;

void SQLiteInsert(benchmark::State &state) {
    // A file on disk beside the engine's tables, unlike the in-memory database used for the scans.
    const std::string file = Shared().Folder + "/lite.db";
    sqlite3_open(file.c_str(), &InsertLite);
    sqlite3_exec(InsertLite, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    // Google Benchmark may call this function more than once. The file then already has the table,
    // this statement changes nothing, and clear removes the rows left over.
    sqlite3_exec(InsertLite, "CREATE TABLE novos (Code INTEGER PRIMARY KEY, Name TEXT, Amount INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(InsertLite, "INSERT INTO novos VALUES (?, ?, ?)", -1, &insert, nullptr);
    auto run = [&] {
        sqlite3_exec(InsertLite, "BEGIN", nullptr, nullptr, nullptr);
        for (std::int32_t c = 1; c <= Inserts; ++c) {
            const std::string text = NameOf(c);
            sqlite3_bind_int(insert, 1, c);
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, AmountOf(c));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(InsertLite, "COMMIT", nullptr, nullptr, nullptr);
    };
    auto clear = [] { sqlite3_exec(InsertLite, "DELETE FROM novos", nullptr, nullptr, nullptr); };
    clear();
    run();
    // Stays at zero if the query below gives no row, and the check then fails.
    Written got{0, 0};
    sqlite3_stmt *sums = nullptr;
    // The same count and sum as ScanRows, computed by SQLite. LENGTH counts characters, which for
    // these ASCII names equals the bytes counted elsewhere.
    sqlite3_prepare_v2(InsertLite, "SELECT COUNT(*), SUM(Code + Amount + LENGTH(Name)) FROM novos", -1, &sums, nullptr);
    if (sqlite3_step(sums) == SQLITE_ROW)
        got = {sqlite3_column_int64(sums, 0), sqlite3_column_int64(sums, 1)};
    // Finalised before the timed rounds, so no open SELECT holds a read on the table while they
    // write.
    sqlite3_finalize(sums);
    TimeInserts(state, got, run, clear);
    // SQLite refuses to close a connection that still has statements, so this comes before the
    // close. Both are reached even when the check fails, as TimeInserts simply returns.
    sqlite3_finalize(insert);
    sqlite3_close(InsertLite);
}

// Initialised after the scan group, since constants in one source file are set up in order. Here
// the limit of 1.5 applies to the statement object alone.
const bool registeredInserts =
    bench::SideBySide("insert 10000 rows, 3 parameters, one transaction", QueryInsert,
                      {{"statement object", StatementInsert, 1.5}, {"sqlite prepared insert", SQLiteInsert}});

} // namespace
