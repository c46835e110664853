// Feeds arbitrary bytes to the data and BLOB files as what they read from
// disk: the data header, the field definitions, the record slots, the BLOB
// header and blocks. The first byte chooses how: 0 the bytes are the whole
// data file; 1 and 2 they are laid (XOR) over a sound data or BLOB file of a
// table with every kind of field, so that mutations reach every part of the
// layout. Whatever opens must check, verify, repair, be read and be written
// without a fault; whatever does not must be refused with an engine error.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/record.h"
#include "fuzz_table.h"

using namespace engine;
using namespace fuzzing;

namespace {

const char *const DataName = "memory/fuzz.dat";
const char *const BlobName = "memory/fuzz.blb";
const char *const TemplateData = "memory/template.dat";
const char *const TemplateBlob = "memory/template.blb";

struct Templates {
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Blob;
};

// A sound table of every field kind with a few records and a BLOB chain.
Templates MakeTemplates(TDataEngine &Engine, FuzzTable &Table) {
    uint16_t offset = 25, n = 1;
    std::vector<TFieldDefinition> fields = {
        Field("Code", dtInteger, 0, 0, offset, n++),
        Field("Name", dtString, 30, 0, offset, n++),
        Field("Wide", dtString, 8, sdtWideChar, offset, n++),
        Field("Price", dtBCD, 0, sdtMoney, offset, n++),
        Field("Notes", dtBlob, 0, sdtMemo, offset, n++),
        Field("Day", dtDate, 0, 0, offset, n++),
        Field("Stamp", dtTimestamp, 0, 0, offset, n++),
        Field("Flag", dtBoolean, 0, 0, offset, n++),
        Field("Raw", dtBytes, 12, 0, offset, n++),
        Field("Big", dtLargeInt, 0, 0, offset, n++),
    };
    fields[0].Default = "7";
    fields[3].Decimals = 2;
    TDataFile data(Table);
    CreateDataFile(data, TemplateData, fields, 1024, false);
    for (int32_t r = 1; r <= 3; ++r) {
        TBuffer *buffer = nullptr;
        data.GetBuffer(nullptr, 0, r, false, 0, buffer);
        auto *record = static_cast<TRecord *>(buffer);
        record->SetID(data.GetNextRecordID());
        record->SetOriginalNumber(r);
        record->Buffer()[25] = 1;
        data.PutBuffer(record);
        data.IncRecordCount();
    }
    data.FlushBuffers(false);
    data.WriteHeader(true);

    TBlobFile blob(Table, data);
    blob.SetInMemory(true);
    blob.SetFileName(TemplateBlob);
    blob.CreateFile();
    blob.InitializeBuffers();
    std::vector<uint8_t> value(300, 'v');
    for (int32_t b = 1; b <= 3; ++b) {
        TBuffer *buffer = nullptr;
        blob.GetBuffer(nullptr, 0, b, false, 0, buffer);
        auto *block = static_cast<TBlock *>(buffer);
        block->PutBlockData(0, b < 3 ? 110 : 80, value.data());
        block->SetPrevNumber(b - 1);
        block->SetNextNumber(b < 3 ? b + 1 : 0);
        if (b == 1) {
            block->SetSignature(1);
            block->SetTotalLength(300);
        }
        blob.PutBuffer(block);
    }
    blob.FlushBuffers(false);
    blob.WriteHeader(true);
    blob.CloseFile();
    data.CloseFile();
    return {ReadWhole(Engine, TemplateData), ReadWhole(Engine, TemplateBlob)};
}

// Every way a table reads and mends its data file.
void ExerciseData(FuzzTable &Table) {
    TDataFile data(Table);
    data.SetInMemory(true);
    data.SetFileName(DataName);
    Log log;
    if (!OpenAndVerify(data, log))
        return;
    for (int32_t r = 1; r <= 4; ++r) {
        TBuffer *buffer = nullptr;
        try {
            data.GetBuffer(&log, 0, r, true, 1, buffer);
            auto *record = static_cast<TRecord *>(buffer);
            record->Status();
            record->NextFreeNumber();
            record->ID();
            data.PutBuffer(record);
        } catch (const EDUVUZOEngineError &) {
        }
    }
    for (int32_t f = -2; f <= data.FieldCount(); ++f)
        if (const TFieldDefinition *d = data.GetFieldDefinitionByPos(f))
            data.GetFieldNumber(d->FieldName);
    try {
        data.RepairHeader(&log, false);
        data.WriteFieldDefinitions();
        data.WriteHeader(true);
        data.CloseFile();
        data.OpenFile();
        data.CheckHeader();
    } catch (const EDUVUZOEngineError &) {
    }
}

// Every way a table reads and mends its BLOB file.
void ExerciseBlob(TDataEngine &Engine, FuzzTable &Table) {
    TDataFile data(Table);
    data.SetInMemory(true);
    data.SetFileName(TemplateData);
    data.OpenFile();
    TBlobFile blob(Table, data);
    blob.SetInMemory(true);
    blob.SetFileName(BlobName);
    Log log;
    if (!OpenAndVerify(blob, log))
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(blob.BufferSize()));
    for (int32_t b = 1; b <= 4; ++b) {
        TBuffer *buffer = nullptr;
        try {
            blob.GetBuffer(&log, 0, b, true, 1, buffer);
            auto *block = static_cast<TBlock *>(buffer);
            block->GetBlockData(0, blob.BufferSize(), bytes.data());
            block->TruncateBlockData(block->Length() / 2);
            blob.PutBuffer(block);
        } catch (const EDUVUZOEngineError &) {
        }
    }
    try {
        blob.FlushBuffers(false);
        blob.RepairHeader(&log, false);
        blob.WriteHeader(true);
    } catch (const EDUVUZOEngineError &) {
    }
    (void)Engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static TDataEngine *engine = &FuzzEngine();
    static FuzzTable table(*engine);
    static Templates templates = MakeTemplates(*engine, table);
    if (Size == 0)
        return 0;
    switch (Data[0] % 3) {
    case 0:
        WriteWhole(*engine, DataName, std::vector<uint8_t>(Data + 1, Data + Size));
        ExerciseData(table);
        break;
    case 1:
        WriteWhole(*engine, DataName, Overlay(templates.Data, Data + 1, Size - 1));
        ExerciseData(table);
        break;
    default:
        WriteWhole(*engine, BlobName, Overlay(templates.Blob, Data + 1, Size - 1));
        ExerciseBlob(*engine, table);
        break;
    }
    return 0;
}
