// The lock file of a database folder, "duvuzo.lck": it numbers the tables
// of the folder (the table id, the same in every process sharing it) and
// carries every table-level and database-level lock as byte-range locks at
// positions derived from the table id and the engine's lock layout.
//
// Stored little-endian: the update count (32 bits, moved on at every
// rewrite), the length (32 bits: 4 + the bytes of the entries) and one entry
// per table in id order, a length byte and the name's characters. Entries
// are never removed or reordered. A file that breaks this is refused as
// corrupt (8961) on every read.
//
// Locks are exclusive; a shared lock is one byte at a random slot of a
// range that the exclusive lock takes whole. A lock that is refused is
// tried again after a pause, for as long as its retry count of pauses
// lasts; one that is not obtained then raises its error, never waits for
// ever. The sessions of one process that read a table share one read byte:
// other processes see the process as one reader, and the writers of this
// process wait for its last reader. A pause ends early when a session of this process lets a range go,
// so that waiters in one process (the server's sessions) follow each other
// without idle time; other processes' releases are seen when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"

namespace engine {

class TDataDirectory;
class TDataDirectoryLocks;

inline constexpr size_t MaxLockFileTables = 4096;

enum TLockState : uint8_t { lsReadLocked = 1, lsWriteLocked = 2, lsTransLocked = 4 };
using TLockStates = uint8_t;

// The entry of one table and the read, write and transaction locks this
// process holds on it.
class TDataTableLocks {
public:
    TDataTableLocks(TDataDirectoryLocks &Owner, int32_t TableID, std::string_view TableName)
        : FDataDirectoryLocks(Owner), FTableID(TableID), FTableName(TableName) {}

    TDataDirectoryLocks &DataDirectoryLocks() const { return FDataDirectoryLocks; }
    int32_t TableID() const { return FTableID; }
    const std::string &TableName() const { return FTableName; }
    TLockStates LockStates() const { return FLockStates; }
    bool Holds(TLockState State) const { return (FLockStates & State) != 0; }
    std::string ProperDataDirectoryName() const;

    // False, taking nothing, when any lock of the entry is held already.
    bool ReadLock();
    void ReadUnlock();
    // A read byte in a random slot (its slot returned), whatever the entry
    // holds: a backup copies a table's files under it while the database's
    // transaction lock gives every entry a state that ReadLock would take
    // for a lock held already.
    uint16_t LockReadSlot();
    void UnlockReadSlot(uint16_t Slot);
    // False at once when the write lock is held; with TransLock the
    // transaction byte is taken first when not held. True only when this
    // call took the transaction byte.
    bool WriteLock(bool TransLock);
    void WriteUnlock(bool TransUnlock);
    bool TransLock();
    void TransUnlock();
    // Whether another process is writing the table or waiting to: a writer
    // holds the table's transaction byte from before it asks for the write
    // range until it is done.
    bool WriterActive();
    // WriterActive of any of Tables, with one look per lock file across the
    // span their transaction bytes lie in. A byte between them, another
    // table's, can answer yes too: a caller told yes asks each table.
    static bool AnyWriterActive(std::span<TDataTableLocks *const> Tables);

    // The database-wide locks change every entry's states.
    void AddState(TLockState State) { FLockStates |= State; }
    void RemoveState(TLockState State) { FLockStates &= static_cast<TLockStates>(~State); }

private:
    [[noreturn]] void Raise(uint16_t ErrorCode) const;

    TDataDirectoryLocks &FDataDirectoryLocks;
    int32_t FTableID;
    std::string FTableName;
    TLockStates FLockStates = 0;
    uint16_t FReadLockSlot = 0;
};

class TDataDirectoryLocks {
public:
    explicit TDataDirectoryLocks(TDataDirectory &Owner);
    ~TDataDirectoryLocks();
    TDataDirectoryLocks(const TDataDirectoryLocks &) = delete;
    TDataDirectoryLocks &operator=(const TDataDirectoryLocks &) = delete;

    // Creates the file from the folder's data files when there is none,
    // then reads it under the shared lock. A folder whose file can be
    // neither made nor opened is read-only; a corrupt file raises 8961.
    void Open();

    TDataDirectory &DataDirectory() const { return FDataDirectory; }
    TDataEngine &DataEngine() const { return FEngine; }
    TEngineFile &LockFile() { return *FLockFile; }
    const std::vector<std::unique_ptr<TDataTableLocks>> &DataTableLocksList() const { return FDataTableLocksList; }
    bool ReadOnly() const { return FReadOnly; }
    std::string ProperDataDirectoryName() const;
    uint32_t UpdateCount() const { return FUpdateCount; }

    // The 0-based index of the entry of that name (without regard to case), or -1.
    int FindDataTable(std::string_view TableName) const;
    // The table's entry, registered under the exclusive lock when new.
    TDataTableLocks &AddDataTable(std::string_view TableName);
    // 9480 once the file holds as many tables as it can.
    void CheckTableLimit() const;

    // The database's transaction lock and transaction write lock; every
    // entry gains or loses its state with them.
    void TransLockDataDirectory();
    void TransUnlockDataDirectory();
    void TransWriteLockDataDirectory();
    void TransWriteUnlockDataDirectory();
    // Whether this process holds the transaction write lock, which covers
    // every table's write range.
    bool TransWriteLocked() const { return FTransWriteLocked; }

    // A byte range of the lock file, tried until Retries pauses of Wait
    // milliseconds have passed (Retries + 1 times without pauses when Wait
    // is 0); a pause ends when this process releases a range. A slot lock
    // (Slot not null) moves to a new random slot for each try, at
    // SlotBase + slot - 1. Raises Error naming Table when not obtained.
    // Nothing is locked when read-only.
    void Lock(int64_t Offset, int64_t Length, uint16_t Retries, uint16_t Wait, uint16_t Error,
              const std::string &Table = "", uint16_t *Slot = nullptr);
    void Unlock(int64_t Offset, int64_t Length, uint16_t Error, const std::string &Table = "");
    // A slot byte of the family at Offset that the sessions of this process
    // hold together (TBaseFile::ShareLock): the first takes a random slot
    // as Lock does, the others join it without a try of their own; the slot
    // held is returned (0 when read-only). Every user releases it once, and
    // the last one's release gives the byte back.
    uint16_t LockSharedSlot(int64_t Offset, uint16_t Retries, uint16_t Wait, uint16_t Error,
                            const std::string &Table = "");
    void UnlockSharedSlot(int64_t Offset, uint16_t Slot, uint16_t Error, const std::string &Table = "");
    // Releases a range on a way out that already carries an error.
    void ReleaseQuietly(int64_t Offset, int64_t Length);
    [[noreturn]] void Raise(uint16_t ErrorCode, const std::string &Table = "") const;

private:
    TDataTableLocks &RegisterTable(std::string_view TableName);
    // Creates the file with the folder's tables; false when another
    // process made it first or it cannot be made.
    bool CreateLockFile();
    std::vector<uint8_t> Image() const;
    // Reads and walks the file (nothing when its update count is the one
    // last seen); the caller holds a lock on the table list.
    void ReadLockFile();
    void WriteLockFile();
    [[noreturn]] void RaiseCorrupt() const;
    // The tries of Lock and LockSharedSlot.
    void Acquire(int64_t Offset, int64_t Length, uint16_t Retries, uint16_t Wait, uint16_t Error,
                 const std::string &Table, uint16_t *Slot, bool Shared);

    TDataDirectory &FDataDirectory;
    TDataEngine &FEngine;
    std::unique_ptr<TEngineFile> FLockFile;
    uint32_t FUpdateCount = 0;
    uint16_t FLockSlot = 0;
    std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
    bool FReadOnly = false;
    bool FTransWriteLocked = false;
};

} // namespace engine
