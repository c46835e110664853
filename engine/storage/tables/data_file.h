// The data file of a table: the 512-byte data header, one 768-byte
// definition per field, then the record slots, all through the block cache.
// It creates and opens the file with its version, signature and password
// checks, writes the header with its change stamp, checks and repairs the
// header against the file, keeps the header's counters, looks field
// definitions up, and places record, table and semaphore locks.
//
// Every open checks the sizes the stored header gives before anything is
// sized by them, with header checks or without: a record length that is a
// multiple of 8 within bounds, an index page size and (with BLOB fields) a
// BLOB block size within bounds, at most 1024 fields, and every stored field
// inside the record. A header that fails is refused as corrupt (8961).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/buffered_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/table_file_owner.h"

namespace engine {

inline constexpr size_t MaxFieldCount = 1024;
inline constexpr size_t MaxBlobFieldCount = 128;
// The smallest and largest record slots.
inline constexpr int32_t MinRecordLength = 32;
inline constexpr int32_t MaxRecordLength = 65534;

class TDataFile final : public TBufferedFile {
public:
    explicit TDataFile(TTableFileOwner &Owner);
    ~TDataFile() override;

    TTableFileOwner &Owner() const { return FOwner; }
    // Errors name the table.
    std::string GetProperFileName() override { return FOwner.TableName(); }

    // Opens and checks as described above; an encrypted table asks its owner
    // for the password first. On failure the file is closed again.
    void OpenFile() override;
    void CloseFile() override;
    // A new file with an empty header of the current version; the creator
    // then sets the header and definitions, writes both and initialises the
    // buffers.
    void CreateFile() override;

    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseCorruptError() override;
    void CheckFileLimits() override;
    void IncIOBlocksUsed() override;
    int32_t GetMaxBuffers() override;
    int32_t GetDefaultReadAheadBuffers() override;
    int32_t GetIOBlockSize() override { return FHeader.RecordLength; }
    int32_t GetBufferSize() override { return FHeader.RecordLength; }
    int64_t GetHeaderSize() override;
    int32_t GetIOBlocksUsed() override;
    int32_t GetLastUpdateStamp() override { return FHeader.UpdateStamp; }
    int32_t GetMRUBuffers() override { return 4; }
    int32_t GetBufferExpand() override { return 64; }
    // Records are packed a few to a cache frame of about 1 KiB.
    int32_t GetBlocksPerFrame() override;
    void DecodeBlock(uint8_t *Block) override;
    void EncodeBlock(uint8_t *Block) override;
    int32_t GetReadAheadCount(TCacheCursor *DataCursor, uint8_t Direction) override;
    // The records of the cursor's next index entries.
    void GetScatteredReadAhead(TCacheCursor *DataCursor, int32_t Count, uint8_t Direction,
                               std::vector<int32_t> &Numbers) override {
        DataCursor->GetScatteredReadAhead(Count, Direction, Numbers);
    }
    void ReadHeader() override;
    // Forced or with changes: the stamp moves on, the time of the write is
    // kept, and the header is written.
    bool WriteHeader(bool ForceHeader) override;
    // Inside a transaction the stamp moves on without a write.
    void UpdateHeaderStamp() override;
    // Cuts every record off and empties the counters; definitions stay.
    void ClearHeader() override;
    // The first rule the header breaks raises 8961 (15878 for a locale not
    // installed); only the recomputed data sizes change.
    void CheckHeader() override;
    // Reports every fault through the cursor's log and, unless VerifyOnly,
    // fixes it; true when nothing was wrong. Never raises for a bad header.
    bool RepairHeader(TCacheCursor *DataCursor, bool VerifyOnly) override;
    // Re-reads the header; true when its stamp moved.
    bool CheckForChanges() override;
    // Whether the stamp in the file may differ from the header's, read
    // without a lock or a read through the file's mapping; true where the
    // file has none. A false answer spares the locked re-read.
    bool StampMayHaveMoved();

    const TDataHeader &Header() const { return FHeader; }
    void GetHeader(TDataHeader &Header) const { Header = FHeader; }
    // A table of a remote session: the header and definitions the server
    // sent, never a file. They pass the checks of an open (8961 otherwise,
    // and nothing changes); Definitions holds FieldCount entries.
    void SetRemoteInfo(const TDataHeader &Header, std::vector<TFieldDefinition> Definitions);
    // The server's counters: its used record slots, the last
    // auto-increment value, the time of the last change (days since
    // 1899-12-30) and the record count.
    void SetRemoteCounters(int32_t UsedRecords, int32_t LastAutoIncID, double LastUpdated, int32_t RecordCount);
    void UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                      bool NewEncrypted, const TMD5Digest &NewDigest, std::string_view NewDescription,
                      int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);
    bool IsDirty() const { return FHeader.IsDirty; }

    const std::string &Description() const { return FHeader.Description; }
    // Days since 1899-12-30.
    double LastUpdated() const { return FHeader.LastUpdated + StoredDateTimeBias; }
    bool Encrypted() const { return FHeader.Encrypted; }
    uint16_t FieldCount() const { return FHeader.FieldCount; }
    uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
    int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
    int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
    int32_t LocaleID() const { return FHeader.LocaleID; }
    uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
    uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
    uint8_t VersionNum() const { return FHeader.VersionNum; }

    // Field definitions -------------------------------------------------------
    // Takes the definitions as given (their sizes and offsets included) and
    // derives the record length and BLOB field count. More than 1024 fields
    // raise 9492, a 129th BLOB field 9498, a record past 65,534 bytes 9477.
    void SetFieldDefinitions(std::span<const TFieldDefinition> Definitions);
    void ReadFieldDefinitions();
    // Writes the definitions when they changed; true when written.
    bool WriteFieldDefinitions();
    bool FieldsAreDirty() const { return FFieldsAreDirty; }
    // -1 and -2 give the hidden RecordID and RecordHash; 1..FieldCount a
    // field; nullptr otherwise.
    TFieldDefinition *GetFieldDefinitionByPos(int32_t FieldIndex);
    // By stored number (RecordIDFieldNum, RecordHashFieldNum for the hidden
    // ones) or name (without regard to case); the definition found gets its
    // FieldPos. nullptr when none.
    TFieldDefinition *GetFieldDefinitionByNumber(uint16_t FieldNum);
    TFieldDefinition *GetFieldDefinitionByName(std::string_view NameOfField);
    // -1, -2 for the hidden names, else the position of the field, 0 when none.
    int32_t GetFieldNumber(std::string_view NameOfField) const;
    // Takes number, name, sub-type, description, required, minimum, maximum
    // and default from Buffer; the rest of the definition stays.
    void UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition &Buffer);

    // Counters; setters mark the header dirty only on a change ---------------
    int32_t RecordCount() const { return FHeader.RecordCount; }
    void SetRecordCount(int32_t Value);
    void IncRecordCount();
    void DecRecordCount();
    // The slot a new record takes: the head of the free chain, else a new
    // slot at the end.
    int32_t GetNextFreeRecordNumber() const;
    void SetNextFreeRecordNumber(int32_t Value);
    int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
    void SetLastRecordID(int32_t Value);
    int32_t GetNextRecordID();
    int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
    void SetLastAutoIncID(int32_t Value);
    int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
    void SetLastBlobSignature(int32_t Value);
    int32_t GetNextBlobSignature();

    // Byte-range locks of the engine's layout, taken once without waiting;
    // false when another holder has the bytes, or for a record outside
    // 1..the engine's record range or a semaphore outside 1..1024.
    bool LockRecord(int32_t RecordToLock);
    bool UnlockRecord(int32_t RecordToUnlock);
    // Every record byte of the table at once.
    bool LockTable();
    bool UnlockTable();
    bool LockSemaphore(int32_t SemaphoreToLock);
    bool UnlockSemaphore(int32_t SemaphoreToUnlock);
    // One operating-system lock over every record byte for a holder of
    // many record locks (see TBaseFile::Cover); record locks and unlocks
    // go on as before.
    bool CoverRecords();
    void UncoverRecords() { UncoverRegion(); }

protected:
    // The header as an undo scope found it (see TBufferedFile).
    void KeepHeader() override { FKeptHeader = FHeader; }
    void RestoreHeader() override;
    void ForgetHeader() override { FKeptHeader.reset(); }

private:
    void MarkHeaderDirty() { FHeader.IsDirty = true; }
    template <typename T> void SetCounter(T &Counter, T Value);
    // The counter's next ID, wrapping to 1 after the largest.
    int32_t NextID(int32_t &Counter);
    // The sizes the stored header gives, before anything is sized by them.
    void CheckStoredSizes();
    void CheckStoredFields();
    bool RecordLockInRange(int32_t RecordNumber) const;
    bool SemaphoreInRange(int32_t Semaphore) const;
    // Locks (LockIt) or unlocks the bytes of a record, the table, a semaphore.
    bool RecordRegion(int32_t RecordNumber, bool LockIt);
    bool TableRegion(bool LockIt);
    bool SemaphoreRegion(int32_t Semaphore, bool LockIt);

    TTableFileOwner &FOwner;
    TDataHeader FHeader;
    std::optional<TDataHeader> FKeptHeader;
    bool FFieldsAreDirty = false;
    std::vector<TFieldDefinition> FFieldDefinitions;
    TFieldDefinition FRecordIDField;
    TFieldDefinition FRecordHashField;
};

} // namespace engine
