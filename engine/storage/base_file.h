// The one object per file name that the whole process shares. Every user of
// the file (sessions, cursors, threads) gets a small handle with its own
// position; the object counts the handles, and the file layer closes the
// underlying file when the last one goes. TMemoryFile and TPhysicalFile
// supply the storage behind the same operations.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/byte_range_locks.h"

namespace engine {

class TDataEngine;

struct TFileHandleEntry {
    int32_t Handle = 0;
    int64_t Position = 0;
};

class TBaseFile {
public:
    explicit TBaseFile(TDataEngine *Owner);
    virtual ~TBaseFile();
    TBaseFile(const TBaseFile &) = delete;
    TBaseFile &operator=(const TBaseFile &) = delete;

    // The storage operations. Results of CreateNew, Open, Rename and Delete:
    // a handle (>= 1) or 0 for success, or a negative engine error code.
    virtual int64_t GetFileSize();
    virtual int32_t CreateNew();
    virtual int32_t Open();
    virtual void Close(int32_t FileHandle);
    virtual int32_t Rename(const std::string &NewName);
    virtual int32_t Delete();
    // Bytes transferred at the handle's position, which advances; -1 on an
    // operating-system failure. A write of 0 bytes ends the file at the
    // handle's position.
    virtual int32_t Read(int32_t FileHandle, void *Buffer, int32_t NumBytes);
    virtual int32_t Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes);
    // DataOnly: the bytes and the length, not the file's times.
    virtual bool Flush(int32_t FileHandle, bool DataOnly);
    // From 0 the start, 1 the handle's position, 2 the end of the file; -1
    // (the position unchanged) for a target past the 64-bit range.
    virtual int64_t Seek(int32_t FileHandle, int64_t Position, uint16_t From);
    // Count blocks of Bytes each, from Positions in turn, one after another
    // into Out, through the handle: how many came whole before the first
    // that did not (-1 on an operating-system failure of the first). The
    // handle's position is left past the last block read.
    virtual int32_t ReadBlocksAt(int32_t FileHandle, const int64_t *Positions, int32_t Count, int32_t Bytes,
                                 uint8_t *Out);
    // Non-waiting byte-range locks. Ranges of the same process exclude each
    // other as well: two handles of one process must not share a range.
    // The file's first Bytes as they stand, read through a shared mapping;
    // nullptr where the file has none (in memory, shorter, closed).
    virtual const uint8_t *MappedHead(size_t /*Bytes*/) { return nullptr; }
    virtual bool Lock(int64_t Offset, int64_t LockLength);
    virtual bool Unlock(int64_t Offset, int64_t LockLength);
    // Whether another open file of the same name holds a lock on the bytes.
    virtual bool LockedElsewhere(int64_t /*Offset*/, int64_t /*LockLength*/) { return false; }
    // One operating-system lock over a whole range, taken without waiting
    // and counted: while it stands, ranges inside it are locked and
    // released in-process only, so holding thousands of them costs the
    // operating system one lock. The last Uncover gives back the range
    // except what is still held in-process. Files without operating-system
    // locks have nothing to cover and refuse.
    virtual bool Cover(int64_t /*Offset*/, int64_t /*LockLength*/) { return false; }
    virtual void Uncover() {}
    // Every range a handle of this process gives back moves this count on
    // and wakes the callers waiting for it, so that a caller refused for a
    // range another handle holds takes it as soon as it goes instead of
    // after its pause. Ranges other processes give back wake nobody: a
    // waiter sees them when its pause ends.
    uint64_t LockReleases() const { return FLockReleases.load(); }
    // Waits until the count has moved past Seen (read before the refused
    // try) or Timeout has passed; true when it moved.
    bool WaitForLockRelease(uint64_t Seen, std::chrono::milliseconds Timeout);
    // How many callers wait in WaitForLockRelease now.
    uint32_t LockReleaseWaiters() const { return FLockReleaseWaiters.load(); }
    // A caller of this process refused a range waits for it from its first
    // refusal until it gives up or takes it: how many wait now, and how many
    // such waits have begun so far, tell a holder of ranges whether anyone
    // wanted them.
    void BeginLockWait() {
        ++FLockWaiters;
        ++FLockWaitsBegun;
    }
    void EndLockWait() { --FLockWaiters; }
    uint32_t LockWaiters() const { return FLockWaiters.load(); }
    uint64_t LockWaitsBegun() const { return FLockWaitsBegun.load(); }
    // A range that users of this process hold together: the readers of one
    // table share one read byte instead of taking one each, so that only the
    // process's first reader asks the operating system for it and its last
    // gives it back. Group names the family of ranges the shared one lies
    // in (the table's read slots). ShareLock joins the group's held range,
    // or else takes Offset as Lock does; At is where the range is held.
    // ShareUnlock counts one user of the range at At off, and the last one
    // releases it; false when the group holds no range there. A writer of
    // this process, which locks the whole family, waits for the last user
    // as it would for any range held in-process.
    bool ShareLock(int64_t Group, int64_t Offset, int64_t LockLength, int64_t &At);
    bool ShareUnlock(int64_t Group, int64_t At);
    // The users of the group's range, 0 when none is held.
    uint32_t ShareUsers(int64_t Group) const;

    TDataEngine *DataEngine() const { return FDataEngine; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool Value) { FHidden = Value; }
    const std::string &FileName() const { return FFileName; }
    void SetFileName(const std::string &Value) { FFileName = Value; }
    int64_t FileSize() { return GetFileSize(); }
    uint16_t UseCount() const { return FUseCount; }

    // Held by callers across a seek and the transfer that depends on it.
    void LockFileSection() { FFileSection.lock(); }
    void UnlockFileSection() { FFileSection.unlock(); }
    std::recursive_mutex &FileSection() { return FFileSection; }
    void LockLockSection() { FLockSection.lock(); }
    void UnlockLockSection() { FLockSection.unlock(); }

    // Index of the handle's entry, -1 when absent.
    int FindHandle(int32_t FileHandle) const;
    // The locks held.
    const TByteRangeLocks &Locks() const { return FLocksList; }
    void FreeLocks();
    void FreeHandles();

protected:
    // The in-process part of Lock and Unlock, under the lock section. Unlock
    // hands back the entry it removed so that an operating-system unlock
    // releases exactly the range that was locked.
    bool AddLock(int64_t Offset, int64_t LockLength);
    bool RemoveLock(int64_t Offset, TFileLockEntry &Removed);
    // Position of an entry found by FindHandle.
    int64_t &HandlePosition(int Index) { return FHandlesList[static_cast<size_t>(Index)].Position; }
    void SetMarkedReadOnly(bool Value) { FMarkedReadOnly = Value; }
    // Where the numbering of new handles goes on from.
    void SetLastHandle(int32_t Value) { FLastHandle = Value; }

    mutable std::recursive_mutex FLockSection;
    std::recursive_mutex FFileSection;
    int64_t FFileSize = 0;

private:
    void NotifyLockRelease();

    // A group's range and its users. Users join and leave on the count
    // alone while it stays above 0; only the first user (0 to 1), which
    // takes the range, and the last (1 to 0), which gives it back, go
    // through the lock section, and the count moves off 0 nowhere else. At
    // and Length change only while the count is 0 and under the section.
    // Entries are made once per group and kept until the file object goes,
    // so that the list can be walked without the section.
    struct TSharedRange {
        int64_t Group = 0;
        std::atomic<int64_t> At{0};
        std::atomic<int64_t> Length{0};
        std::atomic<uint32_t> Users{0};
        TSharedRange *Next = nullptr;
    };
    TSharedRange *FindSharedRange(int64_t Group) const;
    // One more user of a range held now; false (nothing counted) when the
    // range is not held.
    static bool JoinSharedRange(TSharedRange &Range, int64_t &At);

    TDataEngine *FDataEngine;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FTemporary = false;
    bool FHidden = false;
    std::string FFileName;
    TByteRangeLocks FLocksList;
    // A few entries, one per table read; added at the head under the lock
    // section.
    std::atomic<TSharedRange *> FSharedRanges{nullptr};
    std::atomic<uint64_t> FLockReleases{0};
    std::atomic<uint32_t> FLockReleaseWaiters{0};
    std::atomic<uint32_t> FLockWaiters{0};
    std::atomic<uint64_t> FLockWaitsBegun{0};
    std::mutex FLockReleaseSection;
    std::condition_variable FLockReleased;
    uint16_t FUseCount = 0;
    std::vector<TFileHandleEntry> FHandlesList;
    int32_t FLastHandle = 0;
};

} // namespace engine
