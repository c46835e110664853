/*
 * Creates, fills and reads back small tables for the component tests, working through cursors and
 * engine files rather than through the components themselves. Each table helper uses a local
 * cursor that ends with the call, so they share nothing but the database passed in, and a table
 * has to be created before rows are appended or counted. The two file readers return maps from
 * file name to raw bytes, one for a disk folder and one for the engine's in-memory files, so a
 * test can compare whole tables byte for byte.
 */
#include "component_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/storage/engine_file.h"

namespace engine::testing {

namespace {

TFieldDefinition Field(const std::string &Name, uint8_t DataType, uint16_t Length, uint16_t Number) {
    TFieldDefinition d;
    d.FieldNum = Number;
    d.FieldName = Name;
    d.DataType = DataType;
    d.Length = Length;
    return d;
}

} // namespace

void CreateStockTable(TDataDirectory &Database, const std::string &Name, const std::string &Password) {
    std::vector<TFieldDefinition> fields = {Field("Code", dtInteger, 0, 1), Field("Name", dtString, 20, 2)};
    TIndexDefinitions indexes{};
    // Key fields are given by field number, not by position in the vector: 1 is the number Field
    // gave to Code, whose position is 0.
    indexes[0].KeyFields[0] = 1;
    TDataCursor cursor(Database);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    cursor.CreateTable(0, 1, 0, !Password.empty(), Password, "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0,
                       indexes, false);
}

void AppendStock(TDataDirectory &Database, const std::string &Name, int32_t Code, const std::string &Text) {
    TDataCursor cursor(Database);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    // The size comes from the cursor, so this has to follow OpenCursor; InitRecord then prepares
    // the buffer before the two fields are put into it.
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.InitRecord(record.data());
    cursor.PutField(1, record.data(), &Code);
    std::string text = Text;
    cursor.PutField(2, record.data(), text.c_str());
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    cursor.CloseCursor(false);
}

int32_t CountRows(TDataDirectory &Database, const std::string &Name) {
    TDataCursor cursor(Database);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    int32_t count = cursor.GetRecordCount();
    cursor.CloseCursor(false);
    return count;
}

std::map<std::string, std::string> FolderFiles(const std::string &Folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(Folder)) {
        std::string name = entry.path().filename().string();
        if (name == "duvuzo.lck" || !entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::map<std::string, std::string> MemoryFiles(TDataEngine &Engine, const std::string &Table) {
    std::map<std::string, std::string> files;
    for (const std::string &extension : {Engine.DataExtension(), Engine.IndexExtension(), Engine.BlobExtension()}) {
        TEngineFile file(Engine);
        file.SetFileName(Table + extension);
        // Set before Exists and OpenFile, so that both look for the in-memory file and not for one
        // on disk.
        file.SetInMemory(true);
        file.SetReadOnly(true);
        // A file the table does not have gets no entry in the map.
        if (!file.Exists())
            continue;
        file.OpenFile();
        std::string bytes(static_cast<size_t>(file.GetSize()), '\0');
        // An empty file is not read but still gets an entry with no bytes, which keeps it apart
        // from a missing one.
        if (!bytes.empty())
            file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
        file.CloseFile();
        files[Table + extension] = bytes;
    }
    return files;
}

} // namespace engine::testing
