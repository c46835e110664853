#include "engine/storage/base_file.h"

#include <algorithm>
#include <climits>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/spinning_lock.h"

namespace engine {

namespace {
// The handle count is 16-bit; one more handle would wrap it.
constexpr uint16_t MaxHandles = 0xFFFF;
} // namespace

TBaseFile::TBaseFile(TDataEngine *Owner) : FDataEngine(Owner) {
    FHandlesList.reserve(64);
}

TBaseFile::~TBaseFile() {
    FreeLocks();
    FreeHandles();
    for (TSharedRange *range = FSharedRanges.load(); range != nullptr;) {
        TSharedRange *next = range->Next;
        delete range;
        range = next;
    }
}

int64_t TBaseFile::GetFileSize() {
    // Writes of other threads change the size under the same section.
    std::lock_guard guard(FFileSection);
    return FFileSize;
}

int32_t TBaseFile::Open() {
    std::lock_guard guard(FFileSection);
    if (FUseCount == MaxHandles)
        return -static_cast<int32_t>(DUVUZO_OSEMFILE);
    // Numbers are not given out again while the object lives, except that
    // after the last 32-bit number the numbering starts over at 1, passing
    // the numbers still in use (at most 65535 of them).
    int32_t next = FLastHandle;
    do {
        next = next == INT32_MAX ? 1 : next + 1;
    } while (FindHandle(next) >= 0);
    FLastHandle = next;
    ++FUseCount;
    auto at = std::lower_bound(FHandlesList.begin(), FHandlesList.end(), next,
                               [](const TFileHandleEntry &e, int32_t h) { return e.Handle < h; });
    FHandlesList.insert(at, {next, 0});
    return next;
}

int32_t TBaseFile::CreateNew() {
    std::lock_guard guard(FFileSection);
    int32_t result = TBaseFile::Open();
    if (result > 0)
        FFileSize = 0;
    return result;
}

void TBaseFile::Close(int32_t FileHandle) {
    std::lock_guard guard(FFileSection);
    int index = FindHandle(FileHandle);
    if (index < 0)
        return;
    FHandlesList.erase(FHandlesList.begin() + index);
    --FUseCount;
}

int32_t TBaseFile::Rename(const std::string &NewName) {
    std::lock_guard guard(FFileSection);
    FFileName = NewName;
    return 0;
}

int32_t TBaseFile::Delete() {
    return 0;
}

int32_t TBaseFile::Read(int32_t FileHandle, void *, int32_t NumBytes) {
    std::lock_guard guard(FFileSection);
    int index = FindHandle(FileHandle);
    if (index < 0 || NumBytes <= 0)
        return 0;
    int64_t &position = HandlePosition(index);
    int64_t size = GetFileSize();
    if (position < 0 || position >= size)
        return 0;
    int32_t count = static_cast<int32_t>(std::min<int64_t>(NumBytes, size - position));
    position += count;
    return count;
}

int32_t TBaseFile::Write(int32_t FileHandle, const void *, int32_t NumBytes) {
    std::lock_guard guard(FFileSection);
    int index = FindHandle(FileHandle);
    if (index < 0 || NumBytes < 0)
        return 0;
    int64_t &position = HandlePosition(index);
    if (position < 0 || position > INT64_MAX - NumBytes)
        return 0;
    if (NumBytes == 0) {
        FFileSize = position;
        return 0;
    }
    FFileSize = std::max(FFileSize, position + NumBytes);
    position += NumBytes;
    return NumBytes;
}

bool TBaseFile::Flush(int32_t, bool) {
    return true;
}

int32_t TBaseFile::ReadBlocksAt(int32_t FileHandle, const int64_t *Positions, int32_t Count, int32_t Bytes,
                                uint8_t *Out) {
    std::lock_guard guard(FFileSection);
    for (int32_t k = 0; k < Count; ++k) {
        if (Seek(FileHandle, Positions[k], 0) != Positions[k])
            return k;
        const int32_t got = Read(FileHandle, Out + int64_t(k) * Bytes, Bytes);
        if (got != Bytes)
            return k == 0 && got < 0 ? -1 : k;
    }
    return Count;
}

int64_t TBaseFile::Seek(int32_t FileHandle, int64_t Position, uint16_t From) {
    std::lock_guard guard(FFileSection);
    int index = FindHandle(FileHandle);
    if (index < 0)
        return 0;
    int64_t &position = HandlePosition(index);
    // A target past the 64-bit range fails and leaves the position alone.
    int64_t target = position;
    switch (From) {
    case 0:
        target = Position;
        break;
    case 1:
        if (__builtin_add_overflow(position, Position, &target))
            return -1;
        break;
    case 2:
        if (__builtin_add_overflow(GetFileSize(), Position, &target))
            return -1;
        break;
    default:
        break;
    }
    position = target;
    return position;
}

bool TBaseFile::Lock(int64_t Offset, int64_t LockLength) {
    return AddLock(Offset, LockLength);
}

bool TBaseFile::Unlock(int64_t Offset, int64_t) {
    TFileLockEntry removed;
    return RemoveLock(Offset, removed);
}

bool TBaseFile::AddLock(int64_t Offset, int64_t LockLength) {
    std::lock_guard guard(FLockSection);
    return FLocksList.Add(Offset, LockLength);
}

bool TBaseFile::RemoveLock(int64_t Offset, TFileLockEntry &Removed) {
    std::lock_guard guard(FLockSection);
    if (!FLocksList.Remove(Offset, Removed))
        return false;
    NotifyLockRelease();
    return true;
}

void TBaseFile::NotifyLockRelease() {
    {
        std::lock_guard guard(FLockReleaseSection);
        ++FLockReleases;
    }
    // Most releases have no one waiting: the wake costs nothing then.
    if (FLockReleaseWaiters.load() > 0)
        FLockReleased.notify_all();
}

bool TBaseFile::WaitForLockRelease(uint64_t Seen, std::chrono::milliseconds Timeout) {
    std::unique_lock guard(FLockReleaseSection);
    ++FLockReleaseWaiters;
    const bool moved = FLockReleased.wait_for(guard, Timeout, [&] { return FLockReleases.load() != Seen; });
    --FLockReleaseWaiters;
    return moved;
}

TBaseFile::TSharedRange *TBaseFile::FindSharedRange(int64_t Group) const {
    for (TSharedRange *range = FSharedRanges.load(std::memory_order_acquire); range != nullptr; range = range->Next)
        if (range->Group == Group)
            return range;
    return nullptr;
}

bool TBaseFile::JoinSharedRange(TSharedRange &Range, int64_t &At) {
    uint32_t users = Range.Users.load(std::memory_order_relaxed);
    while (users > 0)
        if (Range.Users.compare_exchange_weak(users, users + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            At = Range.At.load(std::memory_order_relaxed);
            return true;
        }
    return false;
}

bool TBaseFile::ShareLock(int64_t Group, int64_t Offset, int64_t LockLength, int64_t &At) {
    // While a user holds the range, another joins it without the section:
    // the readers of a busy table do not queue behind each other.
    TSharedRange *range = FindSharedRange(Group);
    if (range != nullptr && JoinSharedRange(*range, At))
        return true;
    LockSpinning(FLockSection);
    std::lock_guard guard(FLockSection, std::adopt_lock);
    if (range == nullptr)
        range = FindSharedRange(Group);
    // Another first user may have taken the range meanwhile.
    if (range != nullptr && JoinSharedRange(*range, At))
        return true;
    // The count is 0 and stays so: it leaves 0 only here, under the section.
    if (!Lock(Offset, LockLength))
        return false;
    if (range == nullptr) {
        range = new TSharedRange;
        range->Group = Group;
        range->Next = FSharedRanges.load(std::memory_order_relaxed);
        FSharedRanges.store(range, std::memory_order_release);
    }
    range->At.store(Offset, std::memory_order_relaxed);
    range->Length.store(LockLength, std::memory_order_relaxed);
    range->Users.store(1, std::memory_order_release);
    At = Offset;
    return true;
}

bool TBaseFile::ShareUnlock(int64_t Group, int64_t At) {
    TSharedRange *range = FindSharedRange(Group);
    if (range == nullptr)
        return false;
    // Any user but the last leaves on the count alone.
    uint32_t users = range->Users.load(std::memory_order_relaxed);
    while (users > 1) {
        if (range->At.load(std::memory_order_relaxed) != At)
            return false;
        if (range->Users.compare_exchange_weak(users, users - 1, std::memory_order_release, std::memory_order_relaxed))
            return true;
    }
    LockSpinning(FLockSection);
    std::lock_guard guard(FLockSection, std::adopt_lock);
    users = range->Users.load(std::memory_order_relaxed);
    for (;;) {
        if (users == 0 || range->At.load(std::memory_order_relaxed) != At)
            return false;
        // A user that joined meanwhile keeps the range.
        if (range->Users.compare_exchange_weak(users, users - 1, std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
            if (users > 1)
                return true;
            break;
        }
    }
    // The last user: no one joins a range at 0 but under the section, so
    // the range goes before a new first user can take one.
    return Unlock(At, range->Length.load(std::memory_order_relaxed));
}

uint32_t TBaseFile::ShareUsers(int64_t Group) const {
    const TSharedRange *range = FindSharedRange(Group);
    return range != nullptr ? range->Users.load() : 0;
}

int TBaseFile::FindHandle(int32_t FileHandle) const {
    // The list is kept sorted by handle number.
    auto it = std::lower_bound(FHandlesList.begin(), FHandlesList.end(), FileHandle,
                               [](const TFileHandleEntry &e, int32_t h) { return e.Handle < h; });
    if (it == FHandlesList.end() || it->Handle != FileHandle)
        return -1;
    return static_cast<int>(it - FHandlesList.begin());
}

void TBaseFile::FreeLocks() {
    std::lock_guard guard(FLockSection);
    const bool held = !FLocksList.empty();
    FLocksList.clear();
    for (TSharedRange *range = FSharedRanges.load(); range != nullptr; range = range->Next)
        range->Users.store(0);
    if (held)
        NotifyLockRelease();
}

void TBaseFile::FreeHandles() {
    std::lock_guard guard(FFileSection);
    FHandlesList.clear();
    FUseCount = 0;
}

} // namespace engine
