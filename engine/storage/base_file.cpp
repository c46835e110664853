#include "engine/storage/base_file.h"

#include <algorithm>
#include <climits>

#include "engine/storage/errors/engine_error.h"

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

bool TBaseFile::ShareLock(int64_t Group, int64_t Offset, int64_t LockLength, int64_t &At) {
    std::lock_guard guard(FLockSection);
    for (TSharedRange &range : FSharedRanges)
        if (range.Group == Group) {
            ++range.Users;
            At = range.At;
            return true;
        }
    if (!Lock(Offset, LockLength))
        return false;
    FSharedRanges.push_back({Group, Offset, LockLength, 1});
    At = Offset;
    return true;
}

bool TBaseFile::ShareUnlock(int64_t Group, int64_t At) {
    std::lock_guard guard(FLockSection);
    auto range = std::find_if(FSharedRanges.begin(), FSharedRanges.end(),
                              [&](const TSharedRange &Range) { return Range.Group == Group; });
    if (range == FSharedRanges.end() || range->At != At)
        return false;
    if (--range->Users > 0)
        return true;
    const int64_t length = range->Length;
    FSharedRanges.erase(range);
    return Unlock(At, length);
}

uint32_t TBaseFile::ShareUsers(int64_t Group) const {
    std::lock_guard guard(FLockSection);
    for (const TSharedRange &range : FSharedRanges)
        if (range.Group == Group)
            return range.Users;
    return 0;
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
    FSharedRanges.clear();
    if (held)
        NotifyLockRelease();
}

void TBaseFile::FreeHandles() {
    std::lock_guard guard(FFileSection);
    FHandlesList.clear();
    FUseCount = 0;
}

} // namespace engine
