// A table for tests of the data and BLOB files: it owns nothing but answers
// what the files ask of their table (names, session settings, the cipher of
// its password), a cursor that keeps the log, and readers of stored bytes
// that know nothing of our codecs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/table_file_owner.h"

namespace engine::testing {

class TestTable : public TTableFileOwner {
public:
    // A table keyed with Password; empty for a table without one.
    explicit TestTable(TDataEngine &Engine, const std::string &Password = "");
    ~TestTable() override;

    TDataEngine &DataEngine() override { return FEngine; }
    std::string TableName() override { return "items"; }
    std::string ProperDataDirectoryName() override { return "testdb"; }
    bool StrictChangeDetection() override { return true; }
    bool ForceBufferFlush() override { return ForceFlush; }
    bool InTransaction() override { return false; }
    bool WrittenTo() override { return Written; }
    void SetWrittenTo(bool Value) override { Written = Value; }
    void Encrypt(void *Buffer, uint32_t BufferSize) override;
    void Decrypt(void *Buffer, uint32_t BufferSize) override;
    // Accepts the check value of this table's password only; anything else
    // is refused as an encrypted table is without its password (10498).
    void VerifyDigest(const TMD5Digest &Digest) override;

    // The check value stored for the password: its digest enciphered with
    // itself as the key.
    TMD5Digest PasswordDigest();

    bool ForceFlush = false;
    bool Written = false;
    int DigestChecks = 0;

private:
    TDataEngine &FEngine;
    std::string FPassword;
    void *FCrypto = nullptr;
};

class LogCursor : public TCacheCursor {
public:
    bool ReadLockTableNoRefresh() override { return false; }
    int32_t GetReadAheadCount(int32_t ReadAheadBuffers, uint8_t) override { return ReadAheadBuffers; }
    int32_t GetBlobReadAheadCount(int32_t ReadAheadBuffers) override { return ReadAheadBuffers; }
    void DoLog(const std::string &LogMessage) override { Messages.push_back(LogMessage); }

    std::vector<std::string> Messages;
};

TFieldDefinition Field(const std::string &Name, uint8_t DataType, uint16_t Length = 0, uint8_t SubType = 0);
// The fields numbered in order, with their data sizes and offsets laid out.
std::vector<TFieldDefinition> LaidOut(std::vector<TFieldDefinition> Fields);

struct TableShape {
    int32_t IndexPageSize = 1024;
    int32_t BlobBlockSize = 512;
    bool Encrypted = false;
};

// A new data file of Name with the fields, header and definitions written,
// ready for records.
std::unique_ptr<TDataFile> CreateDataFile(TestTable &Table, const std::string &Name, bool InMemory,
                                          const std::vector<TFieldDefinition> &Fields, const TableShape &Shape = {});

// A new index file of Name beside Data, its header and (empty) definitions
// written.
std::unique_ptr<TIndexFile> CreateIndexFile(TestTable &Table, TDataFile &Data, const std::string &Name, bool InMemory);

// An index over the fields of Data with the given numbers, its key size
// counted from their definitions.
TIndexDefinition IndexOn(TDataFile &Data, const std::string &Name, const std::vector<uint16_t> &Fields,
                         bool Unique = true, uint8_t Compression = icNone);

// Deciphers one run the way the table files encipher it (Blowfish in CBC
// mode from a zero IV, keyed with the password's MD5 digest), without our
// cipher.
std::vector<uint8_t> Decipher(const std::string &Password, const std::vector<uint8_t> &Run);

// One fault of a table file's header for the check-and-repair tables: what
// is stored or what was read changed, the lines verifying and fixing log,
// whether the repaired header (written and read) passes its check, and
// whether the check sees the fault at all.
template <typename TFile> struct RepairCase {
    const char *Name;
    std::function<void(std::vector<uint8_t> &)> Stored;
    std::function<void(TFile &)> InMemory;
    std::vector<std::string> Verify;
    std::vector<std::string> Fix;
    bool Repairable = true;
    bool Checked = true;
};

// The bytes of a file on disk, and writing bytes into one.
std::vector<uint8_t> FileBytes(const std::string &Path);
void WriteFile(const std::string &Path, const std::vector<uint8_t> &Bytes);
void PatchFile(const std::string &Path, int64_t Offset, const std::vector<uint8_t> &Bytes);
void TruncateFile(const std::string &Path, int64_t Size);

// Little-endian values of stored bytes.
uint16_t Le16(const std::vector<uint8_t> &Bytes, size_t Offset);
int32_t Le32(const std::vector<uint8_t> &Bytes, size_t Offset);
std::vector<uint8_t> LeBytes32(int32_t Value);
std::vector<uint8_t> LeBytes16(uint16_t Value);

} // namespace engine::testing
