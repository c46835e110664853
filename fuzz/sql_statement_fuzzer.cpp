// Prepares and executes arbitrary bytes as one SQL statement on an in-memory
// database holding a small fixture: t (k, x, f, s) and u (k, x), each "?"
// bound to 1. The statements that run only read (INSERT, UPDATE and DELETE
// are prepared but not executed, every other kind that writes is refused at
// preparation, a transaction left open is rolled back), so the fixture stays
// as made; inputs that name an INTO table are passed over, as they would
// write where their text says. Every rejection must be an engine
// error; a result must be readable from its first row to its last.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_session.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"

using namespace engine;

namespace {

// Inputs past this size add nothing a smaller one cannot reach.
constexpr std::size_t MaxInput = 16 * 1024;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct Setup {
    TDataEngine Engine;
    TDataSession *Session = nullptr;
    TDataDirectory *Database = nullptr;

    Setup() {
        char folder[] = "/tmp/sql_statement_fuzzer_XXXXXX";
        Check(::mkdtemp(folder) != nullptr);
        RegisterDataEngine(&Engine);
        Engine.PopulateLocales();
        Engine.Initialize("duvuzo.lck");
        Engine.StartAdminServer();
        Engine.StartMainServer();
        Session = StartDataSession(Engine);
        Session->SetPrivateDirectory(std::string(folder) + "/");
    }
};

bool NamesIntoTable(std::string_view Text) {
    for (std::size_t i = 0; i + 4 <= Text.size(); ++i)
        if ((Text[i] | 0x20) == 'i' && (Text[i + 1] | 0x20) == 'n' && (Text[i + 2] | 0x20) == 't' &&
            (Text[i + 3] | 0x20) == 'o')
            return true;
    return false;
}

TFieldDefinition Column(const char *Name, std::uint8_t Type, std::uint16_t Length = 0) {
    TFieldDefinition field;
    field.FieldName = Name;
    field.DataType = Type;
    field.Length = Length;
    return field;
}

// Creates Name with the columns (the first the primary key, the second
// indexed) and one row per entry of Rows: k counts from 1, x is the entry
// (NULL for a negative one), f half of it and s its digits.
void MakeTable(TDataDirectory &Database, const char *Name, std::vector<TFieldDefinition> Fields,
               const std::vector<int> &Rows) {
    for (std::size_t i = 0; i < Fields.size(); ++i)
        Fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
    TIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyFieldCount = 1;
    indexes[0].KeyUnique = true;
    indexes[1].IndexName = "ByX";
    indexes[1].KeyFields[0] = 2;
    indexes[1].KeyFieldCount = 1;
    TDataCursor cursor(Database);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    cursor.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, true, Fields, 1, indexes, false);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    std::int32_t key = 0;
    for (int row : Rows) {
        cursor.InitRecord(record.data());
        ++key;
        cursor.PutField(1, record.data(), &key);
        const std::int32_t x = row;
        cursor.PutField(2, record.data(), row < 0 ? nullptr : &x);
        if (Fields.size() > 2) {
            const double f = row / 2.0;
            const std::string s = std::to_string(row);
            cursor.PutField(3, record.data(), &f);
            cursor.PutField(4, record.data(), s.c_str());
        }
        cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    cursor.CloseCursor(false);
}

void Run(TDataDirectory &Database, std::string_view Text) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Text);
    if (statement.StatementType() >= qkInsert && statement.StatementType() <= qkDelete)
        return;
    TProcedureParams params;
    for (std::int32_t i = 0; i < statement.ParametersCount(); ++i) {
        TFieldDefinition definition;
        definition.DataType = dtInteger;
        definition.DataSize = 4;
        definition.Offset = static_cast<std::uint16_t>(params.Values.size());
        params.Definitions.push_back(definition);
        params.Values.insert(params.Values.end(), {1, 1, 0, 0, 0});
    }
    TDataCursor *result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, static_cast<std::uint16_t>(params.Definitions.size()), params, true, plan);
    if (result == nullptr)
        return;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(result->RecordSize()));
    result->SetToBegin();
    std::int32_t rows = 0;
    while (result->GetNextRecord(record.data()) == 0)
        ++rows;
    Check(rows == statement.RowsAffected());
}

} // namespace

Setup &Fixture() {
    static Setup *setup = [] {
        auto *made = new Setup;
        made->Database = made->Session->OpenDataDirectory("Memory", "", false);
        MakeTable(*made->Database, "t",
                  {Column("k", dtInteger), Column("x", dtInteger), Column("f", dtFloat), Column("s", dtString, 8)},
                  {3, 1, -1, 2, 1});
        MakeTable(*made->Database, "u", {Column("k", dtInteger), Column("x", dtInteger)}, {1, 2, -1});
        return made;
    }();
    return *setup;
}

// Every statement runs through most of the engine, so each input lights tens
// of thousands of coverage features; the entropic schedule's bookkeeping
// over them took nine tenths of the run (3 to 30 inputs a second). The
// plain schedule runs the same checks about ten times as fast. A run that
// names -entropic itself keeps its choice.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static std::vector<char *> arguments;
    static char plainSchedule[] = "-entropic=0";
    arguments.assign(*argv, *argv + *argc);
    for (char *argument : arguments)
        if (std::string_view(argument).starts_with("-entropic="))
            return 0;
    // Flags go before the corpus folders, which libFuzzer reads in any
    // position: after the program's name.
    arguments.insert(arguments.begin() + 1, plainSchedule);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Setup &setup = Fixture();
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (size > MaxInput || NamesIntoTable(text))
        return 0;
    try {
        Run(*setup.Database, text);
    } catch (const EDUVUZOEngineError &) {
    }
    if (setup.Database->InTransaction())
        setup.Database->RollbackTransaction();
    return 0;
}
