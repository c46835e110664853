// Feeds arbitrary bytes to a table's stream load. The first byte picks the
// mode (its value modulo 3); the rest is the stream, loaded into an emptied
// in-memory table of Code, Name, Notes (a memo) and Amount. A load either
// succeeds, after which the table saves again, or is refused with an engine
// error (a mode-2 change with a silent abort); anything else is a fault.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/exceptions.h"

using namespace engine;

namespace {

TFieldDefinition Field(uint16_t Number, const char *Name, uint8_t Type, uint16_t Length, uint8_t SubType = 0) {
    TFieldDefinition field;
    field.FieldNum = Number;
    field.FieldName = Name;
    field.DataType = Type;
    field.Length = Length;
    field.SubType = SubType;
    return field;
}

struct Setup {
    std::unique_ptr<TDataEngine> Engine = std::make_unique<TDataEngine>();
    std::unique_ptr<TDataCursor> Cursor;

    Setup() {
        RegisterDataEngine(Engine.get());
        Engine->PopulateLocales();
        Engine->Initialize("duvuzo.lck");
        TDataSession &session = *StartDataSession(*Engine);
        std::string path;
        session.DoGetPath("Memory", path);
        TDataDirectory &memory = *session.OpenDataDirectory("Memory", path, false);
        Cursor = std::make_unique<TDataCursor>(memory);
        Cursor->SetTableName("alvo");
        Cursor->SetExclusive(true);
        std::vector<TFieldDefinition> fields{Field(1, "Code", dtInteger, 0), Field(2, "Name", dtString, 20),
                                             Field(3, "Notes", dtBlob, 0, sdtMemo), Field(4, "Amount", dtFloat, 0)};
        TIndexDefinitions indexes{};
        indexes[0].KeyFields[0] = 1;
        Cursor->CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, true, fields, 0, indexes, true);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Setup setup;
    if (size < 1)
        return 0;
    TDataCursor &cursor = *setup.Cursor;
    const auto mode = static_cast<uint8_t>(data[0] % 3);
    try {
        cursor.EmptyTable();
        cursor.LoadFromStream(std::span<const uint8_t>(data + 1, size - 1), mode, false, false);
        std::vector<uint8_t> saved;
        cursor.SaveToStream(saved, 1, false);
    } catch (const EDUVUZOEngineError &) {
    } catch (const rtl::EAbort &) {
    }
    return 0;
}
