#include "engine/sessions/directory_locks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/sessions/data_directory.h"
#include "engine/sessions/lock_wait_watch.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "platform/rtl/ascii_text.h"

namespace engine {

namespace {

// Count and length before the entries.
constexpr int32_t LockFilePrefix = 8;
// What the entries of 4096 names of 255 characters can take.
constexpr int64_t MaxEntryBytes = int64_t(MaxLockFileTables) * 256;
// Tries of opening an existing lock file, 100 ms apart.
constexpr int OpenAttempts = 11;
constexpr int OpenPauseMs = 100;

void Pause(uint16_t Milliseconds) {
    if (Milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void PutLe32(std::vector<uint8_t> &Image, size_t At, uint32_t Value) {
    for (int i = 0; i < 4; ++i)
        Image[At + i] = static_cast<uint8_t>(Value >> (8 * i));
}

uint32_t GetLe32(const uint8_t *Bytes) {
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

} // namespace

// Entries ------------------------------------------------------------------------

std::string TDataTableLocks::ProperDataDirectoryName() const {
    return FDataDirectoryLocks.ProperDataDirectoryName();
}

void TDataTableLocks::Raise(uint16_t ErrorCode) const {
    FDataDirectoryLocks.Raise(ErrorCode, FTableName);
}

bool TDataTableLocks::ReadLock() {
    if (FLockStates != 0)
        return false;
    FReadLockSlot = LockReadSlot();
    AddState(lsReadLocked);
    return true;
}

void TDataTableLocks::ReadUnlock() {
    if (!Holds(lsReadLocked))
        return;
    UnlockReadSlot(FReadLockSlot);
    RemoveState(lsReadLocked);
}

uint16_t TDataTableLocks::LockReadSlot() {
    TDataEngine &engine = FDataDirectoryLocks.DataEngine();
    return FDataDirectoryLocks.LockSharedSlot(engine.ReadLockByte() - FTableID * engine.ReadLockRange(),
                                              engine.ReadLockRetries(), engine.ReadLockWaitTime(), DUVUZO_READLOCK,
                                              FTableName);
}

void TDataTableLocks::UnlockReadSlot(uint16_t Slot) {
    TDataEngine &engine = FDataDirectoryLocks.DataEngine();
    FDataDirectoryLocks.UnlockSharedSlot(engine.ReadLockByte() - FTableID * engine.ReadLockRange(), Slot,
                                         DUVUZO_READUNLOCK, FTableName);
}

bool TDataTableLocks::WriteLock(bool TransLock) {
    if (Holds(lsWriteLocked))
        return false;
    TDataEngine &engine = FDataDirectoryLocks.DataEngine();
    bool tookTrans = false;
    if (TransLock && !Holds(lsTransLocked)) {
        FDataDirectoryLocks.Lock(engine.TransLockByte() - FTableID, 1, engine.WriteLockRetries(),
                                 engine.WriteLockWaitTime(), DUVUZO_TRANSLOCK, FTableName);
        AddState(lsTransLocked);
        tookTrans = true;
    }
    try {
        FDataDirectoryLocks.Lock(engine.WriteLockByte() - FTableID * engine.WriteLockRange(), engine.WriteLockRange(),
                                 engine.WriteLockRetries(), engine.WriteLockWaitTime(), DUVUZO_WRITELOCK, FTableName);
    } catch (...) {
        // The write range is not ours: the transaction byte goes back too.
        if (tookTrans) {
            FDataDirectoryLocks.ReleaseQuietly(engine.TransLockByte() - FTableID, 1);
            RemoveState(lsTransLocked);
        }
        throw;
    }
    AddState(lsWriteLocked);
    return tookTrans;
}

void TDataTableLocks::WriteUnlock(bool TransUnlock) {
    if (!Holds(lsWriteLocked))
        return;
    TDataEngine &engine = FDataDirectoryLocks.DataEngine();
    FDataDirectoryLocks.Unlock(engine.WriteLockByte() - FTableID * engine.WriteLockRange(), engine.WriteLockRange(),
                               DUVUZO_WRITEUNLOCK, FTableName);
    RemoveState(lsWriteLocked);
    if (TransUnlock && Holds(lsTransLocked))
        TDataTableLocks::TransUnlock();
}

bool TDataTableLocks::WriterActive() {
    TDataEngine &engine = FDataDirectoryLocks.DataEngine();
    return FDataDirectoryLocks.LockFile().RegionLockedElsewhere(engine.TransLockByte() - FTableID, 1);
}

bool TDataTableLocks::AnyWriterActive(std::span<TDataTableLocks *const> Tables) {
    for (size_t first = 0; first < Tables.size(); ++first) {
        TDataDirectoryLocks &directory = Tables[first]->FDataDirectoryLocks;
        // Each lock file once: from the first table that has it.
        bool seen = false;
        for (size_t k = 0; k < first && !seen; ++k)
            seen = &Tables[k]->FDataDirectoryLocks == &directory;
        if (seen)
            continue;
        int32_t lowest = Tables[first]->FTableID, highest = lowest;
        for (size_t k = first + 1; k < Tables.size(); ++k)
            if (&Tables[k]->FDataDirectoryLocks == &directory) {
                lowest = std::min(lowest, Tables[k]->FTableID);
                highest = std::max(highest, Tables[k]->FTableID);
            }
        // A table's byte lies below the transaction byte by its ID.
        const int64_t from = int64_t(directory.DataEngine().TransLockByte()) - highest;
        if (directory.LockFile().RegionLockedElsewhere(from, int64_t(highest) - lowest + 1))
            return true;
    }
    return false;
}

bool TDataTableLocks::TransLock() {
    if (Holds(lsTransLocked))
        return false;
    TDataEngine &engine = FDataDirectoryLocks.DataEngine();
    FDataDirectoryLocks.Lock(engine.TransLockByte() - FTableID, 1, engine.TransLockRetries(),
                             engine.TransLockWaitTime(), DUVUZO_TRANSLOCK, FTableName);
    AddState(lsTransLocked);
    return true;
}

void TDataTableLocks::TransUnlock() {
    if (!Holds(lsTransLocked))
        return;
    TDataEngine &engine = FDataDirectoryLocks.DataEngine();
    FDataDirectoryLocks.Unlock(engine.TransLockByte() - FTableID, 1, DUVUZO_TRANSUNLOCK, FTableName);
    RemoveState(lsTransLocked);
}

// The lock file -------------------------------------------------------------------

TDataDirectoryLocks::TDataDirectoryLocks(TDataDirectory &Owner)
    : FDataDirectory(Owner), FEngine(Owner.DataEngine()), FLockFile(std::make_unique<TEngineFile>(FEngine)) {}

TDataDirectoryLocks::~TDataDirectoryLocks() {
    const bool opened = FLockFile->IsOpen() && !FLockFile->InMemory();
    // Closing the file releases whatever byte-range locks are still held.
    FLockFile->CloseFile();
    // The folder's last user in this process takes the file away, which the
    // file layer refuses while another user of this process or another
    // process has it open. The next open makes it anew from the folder's
    // tables.
    if (opened) {
        // A refusal is no error of anyone's: the thread's next error must
        // not carry its number.
        const int32_t pending = PendingOSErrorNumber();
        engine::DeleteFile(FEngine, FLockFile->FileName(), false);
        SetPendingOSErrorNumber(pending);
    }
}

std::string TDataDirectoryLocks::ProperDataDirectoryName() const {
    return FDataDirectory.ProperDataDirectoryName();
}

void TDataDirectoryLocks::Raise(uint16_t ErrorCode, const std::string &Table) const {
    FEngine.RaiseError(ErrorCode, {.DatabaseName = ProperDataDirectoryName(), .TableName = Table});
}

void TDataDirectoryLocks::RaiseCorrupt() const {
    Raise(DUVUZO_HEADERCORRUPT, FEngine.LockFileName());
}

void TDataDirectoryLocks::Open() {
    FLockFile->SetFileName(FDataDirectory.Directory() + FEngine.LockFileName());
    FLockFile->SetInMemory(FDataDirectory.InMemory());
    FLockFile->SetHidden(true);
    FDataTableLocksList.clear();
    FUpdateCount = 0;
    FReadOnly = false;

    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        if (attempt > 0)
            Pause(OpenPauseMs);
        // Missing, or taken away by the last process that left the folder.
        if (!FLockFile->Exists()) {
            bool made = false;
            int reason = 0;
            try {
                made = CreateLockFile();
                reason = made ? 0 : errno;
            } catch (const EDUVUZOEngineError &) {
                made = false;
            }
            // Only a folder that takes no file is read-only. A file made
            // here or by another process at the same moment may be gone
            // again before it is opened, taken away by a process leaving
            // the folder: the next attempt makes it anew.
            if (!made && reason != EEXIST && !FLockFile->Exists()) {
                FReadOnly = true;
                return;
            }
        }
        // The entries are read from the file opened, even one made here: it
        // may be another process's by now, listing tables this one never saw.
        FDataTableLocksList.clear();
        FUpdateCount = 0;
        try {
            FLockFile->SetReadOnly(false);
            FLockFile->SetExclusive(false);
            FLockFile->OpenFile();
            FReadOnly = FLockFile->MarkedReadOnly();
            const int64_t slots = FEngine.FileLockByte() - FEngine.FileLockRange();
            Lock(slots, 1, 32768, 3, DUVUZO_LOCKREADLOCK, "", &FLockSlot);
            try {
                ReadLockFile();
            } catch (...) {
                ReleaseQuietly(slots + FLockSlot - 1, 1);
                throw;
            }
            Unlock(slots + FLockSlot - 1, 1, DUVUZO_LOCKREADUNLOCK);
            return;
        } catch (const EDUVUZOEngineError &e) {
            // A file that is there but holds garbage is reported, not
            // taken for a folder that cannot be locked.
            if (e.ErrorCode() == DUVUZO_HEADERCORRUPT)
                throw;
            FLockFile->CloseFile();
        }
    }
    FReadOnly = true;
}

bool TDataDirectoryLocks::CreateLockFile() {
    std::vector<std::string> names;
    FDataDirectory.ListTableNames(names);
    if (names.size() > MaxLockFileTables)
        names.resize(MaxLockFileTables);
    // An entry holds a name of 1 to 255 characters; no table goes by another.
    std::erase_if(names, [](const std::string &Name) { return Name.empty() || Name.size() > 255; });
    for (const std::string &name : names)
        FDataTableLocksList.push_back(
            std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(FDataTableLocksList.size() + 1), name));
    FUpdateCount = 1;
    std::vector<uint8_t> image = Image();
    if (FLockFile->InMemory()) {
        FLockFile->CreateFile();
        FLockFile->WriteAt(0, image.data(), static_cast<int32_t>(image.size()));
        FLockFile->CloseFile();
        return true;
    }
    return OsCreateFileWithContents(FLockFile->FileName(), image.data(), static_cast<int32_t>(image.size()));
}

std::vector<uint8_t> TDataDirectoryLocks::Image() const {
    std::vector<uint8_t> image(LockFilePrefix);
    for (const auto &entry : FDataTableLocksList) {
        const std::string &name = entry->TableName();
        image.push_back(static_cast<uint8_t>(name.size()));
        image.insert(image.end(), name.begin(), name.end());
    }
    PutLe32(image, 0, FUpdateCount);
    PutLe32(image, 4, static_cast<uint32_t>(image.size() - 4));
    return image;
}

void TDataDirectoryLocks::ReadLockFile() {
    if (FReadOnly)
        return;
    TFileSectionGuard section(*FLockFile);
    int64_t size = FLockFile->GetSize();
    if (size < LockFilePrefix)
        RaiseCorrupt();
    uint8_t prefix[LockFilePrefix];
    FLockFile->ReadAt(0, prefix, LockFilePrefix, false);
    uint32_t count = GetLe32(prefix);
    uint32_t length = GetLe32(prefix + 4);
    if (length < 4 || int64_t(length) - 4 > MaxEntryBytes || int64_t(length) + 4 > size)
        RaiseCorrupt();
    if (count == FUpdateCount && count != 0)
        return;
    std::vector<uint8_t> entries(length - 4);
    if (!entries.empty())
        FLockFile->ReadAt(LockFilePrefix, entries.data(), static_cast<int32_t>(entries.size()), false);

    // The whole walk is checked before anything is taken from it.
    std::vector<std::string> names;
    for (size_t at = 0; at < entries.size();) {
        size_t n = entries[at];
        if (n == 0 || at + 1 + n > entries.size() || names.size() == MaxLockFileTables)
            RaiseCorrupt();
        names.emplace_back(reinterpret_cast<const char *>(entries.data() + at + 1), n);
        at += 1 + n;
    }
    // Entries are never removed or reordered.
    if (names.size() < FDataTableLocksList.size())
        RaiseCorrupt();
    for (size_t i = 0; i < FDataTableLocksList.size(); ++i)
        if (CompareDataTableNames(names[i], FDataTableLocksList[i]->TableName()) != 0)
            RaiseCorrupt();
    for (size_t i = FDataTableLocksList.size(); i < names.size(); ++i)
        FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(i + 1), names[i]));
    FUpdateCount = count;
}

void TDataDirectoryLocks::WriteLockFile() {
    if (FReadOnly)
        return;
    TFileSectionGuard section(*FLockFile);
    FUpdateCount = FUpdateCount >= 2147483647 ? 1 : FUpdateCount + 1;
    std::vector<uint8_t> image = Image();
    FLockFile->WriteAt(0, image.data(), static_cast<int32_t>(image.size()));
    FLockFile->Flush();
}

int TDataDirectoryLocks::FindDataTable(std::string_view TableName) const {
    for (size_t i = 0; i < FDataTableLocksList.size(); ++i)
        if (CompareDataTableNames(FDataTableLocksList[i]->TableName(), TableName) == 0)
            return static_cast<int>(i);
    return -1;
}

TDataTableLocks &TDataDirectoryLocks::AddDataTable(std::string_view TableName) {
    const int64_t listStart = FEngine.FileLockByte() - FEngine.FileLockRange();
    Lock(listStart, FEngine.FileLockRange(), 32768, 3, DUVUZO_LOCKWRITELOCK);
    TDataTableLocks *entry = nullptr;
    try {
        entry = &RegisterTable(TableName);
    } catch (...) {
        ReleaseQuietly(listStart, FEngine.FileLockRange());
        throw;
    }
    Unlock(listStart, FEngine.FileLockRange(), DUVUZO_LOCKWRITEUNLOCK);
    return *entry;
}

TDataTableLocks &TDataDirectoryLocks::RegisterTable(std::string_view TableName) {
    ReadLockFile();
    int index = FindDataTable(TableName);
    if (index >= 0)
        return *FDataTableLocksList[static_cast<size_t>(index)];
    CheckTableLimit();
    std::string_view name = rtl::TrimControls(TableName);
    if (name.empty() || name.size() > 255)
        Raise(DUVUZO_OSENOENT, std::string(name));
    FDataTableLocksList.push_back(std::make_unique<TDataTableLocks>(
        *this, static_cast<int32_t>(FDataTableLocksList.size() + 1), std::string(name)));
    try {
        WriteLockFile();
    } catch (...) {
        FDataTableLocksList.pop_back();
        throw;
    }
    return *FDataTableLocksList.back();
}

void TDataDirectoryLocks::ReleaseQuietly(int64_t Offset, int64_t Length) {
    if (!FReadOnly)
        FLockFile->LockRegion(Offset, Length, false);
}

void TDataDirectoryLocks::CheckTableLimit() const {
    if (FDataTableLocksList.size() >= MaxLockFileTables)
        Raise(DUVUZO_DATABASEFULL);
}

void TDataDirectoryLocks::Lock(int64_t Offset, int64_t Length, uint16_t Retries, uint16_t Wait, uint16_t Error,
                               const std::string &Table, uint16_t *Slot) {
    Acquire(Offset, Length, Retries, Wait, Error, Table, Slot, false);
}

uint16_t TDataDirectoryLocks::LockSharedSlot(int64_t Offset, uint16_t Retries, uint16_t Wait, uint16_t Error,
                                             const std::string &Table) {
    uint16_t slot = 0;
    Acquire(Offset, 1, Retries, Wait, Error, Table, &slot, true);
    return slot;
}

void TDataDirectoryLocks::UnlockSharedSlot(int64_t Offset, uint16_t Slot, uint16_t Error, const std::string &Table) {
    if (FReadOnly)
        return;
    if (!FLockFile->UnshareRegion(Offset, Offset + Slot - 1))
        Raise(Error, Table);
}

void TDataDirectoryLocks::Acquire(int64_t Offset, int64_t Length, uint16_t Retries, uint16_t Wait, uint16_t Error,
                                  const std::string &Table, uint16_t *Slot, bool Shared) {
    if (FReadOnly)
        return;
    using Clock = std::chrono::steady_clock;
    // The pauses are counted in time, not in tries: a pause that a release
    // in this process cuts short must not bring the error nearer. The time
    // runs from the first refusal: a lock granted at once (nearly every
    // one) reads no clock.
    std::optional<Clock::time_point> deadline;
    uint16_t slot = Slot != nullptr ? FEngine.RandomLockSlot() : 0;
    // Set from the first refusal on: the lock file shows a wait under way.
    std::optional<TLockWaitMark> waiting;
    for (uint32_t attempt = 0;; ++attempt) {
        int64_t at = Slot != nullptr ? Offset + slot - 1 : Offset;
        // Read before the try, so that a release between the try and the
        // wait ends the wait at once.
        const uint64_t releases = FLockFile->LockReleases();
        int64_t held = at;
        if (Shared ? FLockFile->ShareRegion(Offset, at, Length, held) : FLockFile->LockRegion(at, Length, true)) {
            if (Slot != nullptr)
                *Slot = static_cast<uint16_t>(held - Offset + 1);
            return;
        }
        const Clock::time_point now = Clock::now();
        if (!deadline)
            deadline = now + std::chrono::milliseconds(uint32_t(Retries) * Wait);
        if ((Wait == 0 ? attempt >= Retries : now >= *deadline) || LockWaitCallerGone())
            Raise(Error, Table);
        if (!waiting)
            waiting.emplace(*FLockFile);
        if (Slot != nullptr)
            slot = FEngine.RandomLockSlot();
        // A holder in this process wakes the wait when it lets go; one in
        // another process is seen when the pause ends.
        if (Wait > 0)
            FLockFile->WaitForLockRelease(releases,
                                          std::min(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now),
                                                   std::chrono::milliseconds(Wait)));
    }
}

void TDataDirectoryLocks::Unlock(int64_t Offset, int64_t Length, uint16_t Error, const std::string &Table) {
    if (FReadOnly)
        return;
    if (!FLockFile->LockRegion(Offset, Length, false))
        Raise(Error, Table);
}

void TDataDirectoryLocks::TransLockDataDirectory() {
    Lock(FEngine.TransLockByte() - FEngine.TransLockRange(), FEngine.TransLockRange(), FEngine.TransLockRetries(),
         FEngine.TransLockWaitTime(), DUVUZO_TRANSLOCK);
    for (auto &entry : FDataTableLocksList)
        entry->AddState(lsTransLocked);
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
    Unlock(FEngine.TransLockByte() - FEngine.TransLockRange(), FEngine.TransLockRange(), DUVUZO_TRANSUNLOCK);
    for (auto &entry : FDataTableLocksList)
        entry->RemoveState(lsTransLocked);
}

void TDataDirectoryLocks::TransWriteLockDataDirectory() {
    Lock(FEngine.WriteLockByte() - FEngine.TransWriteLockRange(), FEngine.TransWriteLockRange(),
         FEngine.WriteLockRetries(), FEngine.WriteLockWaitTime(), DUVUZO_TRANSLOCK);
    FTransWriteLocked = true;
    for (auto &entry : FDataTableLocksList)
        entry->AddState(lsWriteLocked);
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
    Unlock(FEngine.WriteLockByte() - FEngine.TransWriteLockRange(), FEngine.TransWriteLockRange(), DUVUZO_TRANSUNLOCK);
    FTransWriteLocked = false;
    for (auto &entry : FDataTableLocksList)
        entry->RemoveState(lsWriteLocked);
}

} // namespace engine
