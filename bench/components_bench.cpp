// The table component against the layers under it and against SQLite: a
// scan of 200,000 rows reading three fields through TDUVUZOTable, beside the
// bare table cursor and SQLite's stepped SELECT over the same rows. Each side
// proves its checksum equals ours before its time counts. The target: the
// component stays within 1.5 times the cursor under it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/values/data_types.h"
#include "side_by_side.h"

namespace {

using namespace engine;

constexpr std::int32_t Rows = 200000;

std::string NameOf(std::int32_t Code) {
    return "item " + std::to_string(Code);
}

std::int32_t AmountOf(std::int32_t Code) {
    return Code * 7 % 1000;
}

// One folder database with the table, and SQLite in memory with the same rows.
struct Fixture {
    Fixture() {
        char pattern[] = "/tmp/components-bench-XXXXXX";
        Folder = mkdtemp(pattern);
        Runtime = std::make_unique<TComponentsRuntime>();
        Database = std::make_unique<TDUVUZODatabase>(nullptr);
        Database->SetDatabaseName("bench");
        Database->SetDirectory(Folder);
        Database->Open();
        std::vector<TFieldDefinition> fields(3);
        const char *names[] = {"Code", "Name", "Amount"};
        const std::uint8_t types[] = {dtInteger, dtString, dtInteger};
        for (std::uint16_t i = 0; i < 3; ++i) {
            fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
            fields[i].FieldName = names[i];
            fields[i].DataType = types[i];
            fields[i].Length = i == 1 ? 20 : 0;
        }
        TIndexDefinitions indexes{};
        indexes[0].KeyFields[0] = 1;
        indexes[0].KeyUnique = true;
        TDataCursor cursor(*Database->Handle());
        cursor.SetTableName("itens");
        cursor.SetExclusive(true);
        cursor.CreateTable(0, 1, 0, false, "", "", 1024, 64, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
        cursor.OpenCursor();
        std::vector<std::uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
        sqlite3_open(":memory:", &Lite);
        sqlite3_exec(Lite, "CREATE TABLE itens (Code INTEGER PRIMARY KEY, Name TEXT, Amount INTEGER)", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(Lite, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(Lite, "INSERT INTO itens VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (std::int32_t code = 1; code <= Rows; ++code) {
            const std::string name = NameOf(code);
            const std::int32_t amount = AmountOf(code);
            cursor.InitRecord(record.data());
            cursor.PutField(1, record.data(), &code);
            cursor.PutField(2, record.data(), name.c_str());
            cursor.PutField(3, record.data(), &amount);
            cursor.AppendRecord(record.data(), false, true, false, false, false);
            sqlite3_bind_int(insert, 1, code);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, amount);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(Lite, "COMMIT", nullptr, nullptr, nullptr);
        cursor.CloseCursor(false);
    }
    std::string Folder;
    std::unique_ptr<TComponentsRuntime> Runtime;
    std::unique_ptr<TDUVUZODatabase> Database;
    sqlite3 *Lite = nullptr;
};

Fixture &Shared() {
    static Fixture *fixture = new Fixture(); // lives for the program
    return *fixture;
}

std::int64_t ScanTable(TDUVUZOTable &Table) {
    std::int64_t sum = 0;
    db::TField *code = Table.FieldByName("Code"), *name = Table.FieldByName("Name"),
               *amount = Table.FieldByName("Amount");
    Table.First();
    while (!Table.Eof()) {
        sum += code->AsInteger() + amount->AsInteger() + static_cast<std::int64_t>(name->AsString().size());
        Table.Next();
    }
    return sum;
}

std::int64_t ScanCursor(TDataCursor &Cursor) {
    std::int64_t sum = 0;
    std::vector<std::uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
    char name[21];
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        std::int32_t code = 0, amount = 0;
        bool blank = false;
        Cursor.GetField(1, record.data(), &code, blank);
        Cursor.GetField(2, record.data(), name, blank);
        Cursor.GetField(3, record.data(), &amount, blank);
        sum += code + amount + static_cast<std::int64_t>(std::string(name).size());
    }
    return sum;
}

std::int64_t ScanSQLite(sqlite3_stmt *Select) {
    std::int64_t sum = 0;
    sqlite3_reset(Select);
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
    cursor->SetTableName("itens");
    cursor->OpenCursor();
    return cursor;
}

std::int64_t Expected() {
    auto table = OpenTable();
    return ScanTable(*table);
}

void TableScan(benchmark::State &state) {
    auto table = OpenTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanTable(*table));
    state.SetItemsProcessed(state.iterations() * Rows);
}

void CursorScan(benchmark::State &state) {
    auto cursor = OpenCursor();
    if (!bench::SameResult(state, Expected(), ScanCursor(*cursor)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanCursor(*cursor));
    state.SetItemsProcessed(state.iterations() * Rows);
}

void SQLiteScan(benchmark::State &state) {
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(Shared().Lite, "SELECT Code, Name, Amount FROM itens ORDER BY Code", -1, &select, nullptr);
    if (bench::SameResult(state, Expected(), ScanSQLite(select)))
        for (auto _ : state)
            benchmark::DoNotOptimize(ScanSQLite(select));
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * Rows);
}

const bool registered = bench::SideBySide("scan 200000 rows, 3 fields", TableScan,
                                          {{"bare cursor", CursorScan, 1.5}, {"sqlite stepped select", SQLiteScan}});

} // namespace
