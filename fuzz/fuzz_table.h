// What the fuzz targets of the table files share: a table that answers what
// its files ask, a cursor that swallows the log, and whole in-memory files
// written and read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/buffered_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/table_file_owner.h"

namespace fuzzing {

// The process's one engine, initialised on first use and kept to the end.
inline engine::TDataEngine &FuzzEngine() {
    static engine::TDataEngine *engine = [] {
        auto *e = new engine::TDataEngine();
        e->PopulateLocales();
        e->Initialize("duvuzo.lck");
        return e;
    }();
    return *engine;
}

// A field numbered Number placed at Offset, which moves past it.
inline engine::TFieldDefinition Field(const char *Name, uint8_t Type, uint16_t Length, uint8_t SubType,
                                      uint16_t &Offset, uint16_t Number) {
    engine::TFieldDefinition d;
    d.FieldNum = Number;
    d.FieldName = Name;
    d.DataType = Type;
    d.Length = Length;
    d.SubType = SubType;
    engine::SetFieldDataSize(d);
    d.Offset = Offset;
    Offset = static_cast<uint16_t>(Offset + d.DataSize + 1);
    return d;
}

// Creates Data in memory as Name with the fields and a header of the page
// size (BLOB blocks of 128 bytes), written and ready for records.
inline void CreateDataFile(engine::TDataFile &Data, const std::string &Name,
                           const std::vector<engine::TFieldDefinition> &Fields, int32_t IndexPageSize, bool Encrypted) {
    Data.SetInMemory(true);
    Data.SetFileName(Name);
    Data.CreateFile();
    Data.UpdateHeader(0, 1, 0, Encrypted, {}, "fuzz", IndexPageSize, 128, 0);
    Data.SetFieldDefinitions(Fields);
    Data.WriteHeader(true);
    Data.WriteFieldDefinitions();
    Data.InitializeBuffers();
}

// A table whose files are enciphered with a fixed key when their header says
// so, and whose password check always passes, so that the enciphered path is
// reached too.
class FuzzTable : public engine::TTableFileOwner {
public:
    explicit FuzzTable(engine::TDataEngine &Engine) : FEngine(Engine) {
        const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        uint32_t bytes = 0;
        FEngine.CryptoInit(key, sizeof key, FCrypto, bytes);
    }
    ~FuzzTable() override { engine::TDataEngine::CryptoFree(FCrypto); }
    FuzzTable(const FuzzTable &) = delete;
    FuzzTable &operator=(const FuzzTable &) = delete;
    engine::TDataEngine &DataEngine() override { return FEngine; }
    std::string TableName() override { return "fuzz"; }
    std::string ProperDataDirectoryName() override { return "memory"; }
    bool StrictChangeDetection() override { return true; }
    bool ForceBufferFlush() override { return false; }
    bool InTransaction() override { return false; }
    bool WrittenTo() override { return FWritten; }
    void SetWrittenTo(bool Value) override { FWritten = Value; }
    void Encrypt(void *Buffer, uint32_t BufferSize) override { FEngine.Encrypt(FCrypto, Buffer, BufferSize); }
    void Decrypt(void *Buffer, uint32_t BufferSize) override { FEngine.Decrypt(FCrypto, Buffer, BufferSize); }
    void VerifyDigest(const engine::TMD5Digest &) override {}

private:
    engine::TDataEngine &FEngine;
    void *FCrypto = nullptr;
    bool FWritten = false;
};

class Log : public engine::TCacheCursor {
public:
    bool ReadLockTableNoRefresh() override { return false; }
    int32_t GetReadAheadCount(int32_t ReadAheadBuffers, uint8_t) override { return ReadAheadBuffers; }
    int32_t GetBlobReadAheadCount(int32_t ReadAheadBuffers) override { return ReadAheadBuffers; }
    void DoLog(const std::string &) override {}
};

// Opens File, runs its header check and verifies it; false when the open
// refused it.
inline bool OpenAndVerify(engine::TBufferedFile &File, Log &Log) {
    try {
        File.OpenFile();
    } catch (const engine::EDUVUZOEngineError &) {
        return false;
    }
    try {
        File.CheckHeader();
    } catch (const engine::EDUVUZOEngineError &) {
    }
    File.RepairHeader(&Log, true);
    return true;
}

inline std::vector<uint8_t> ReadWhole(engine::TDataEngine &Engine, const char *Name) {
    engine::TEngineFile file(Engine);
    file.SetInMemory(true);
    file.SetFileName(Name);
    file.OpenFile();
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
    file.Seek(0, 0);
    file.Read(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    return bytes;
}

inline void WriteWhole(engine::TDataEngine &Engine, const char *Name, const std::vector<uint8_t> &Bytes) {
    engine::TEngineFile file(Engine);
    file.SetInMemory(true);
    file.SetFileName(Name);
    file.CreateFile();
    file.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

// Base with Data laid over it (XOR), grown to hold all of Data.
inline std::vector<uint8_t> Overlay(std::vector<uint8_t> Base, const uint8_t *Data, size_t Size) {
    if (Size > Base.size())
        Base.resize(Size, 0);
    for (size_t i = 0; i < Size; ++i)
        Base[i] ^= Data[i];
    return Base;
}

} // namespace fuzzing
