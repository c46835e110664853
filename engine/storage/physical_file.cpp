#include "engine/storage/physical_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

// Reads of at least this many bytes bypass the mapping.
constexpr int32_t LargeReadBytes = 64 * 1024;

// A read through the mapping brings in the aligned window of pages around
// what it reads (the kernel maps the cached neighbours with it) ...
constexpr int64_t MappedWindowBytes = 64 * 1024;
// ... or the whole aligned 2 MiB span around it, where the cache holds the
// span as one large page (the mapping asks for them).
constexpr size_t WindowsPerSpan = (2 << 20) / MappedWindowBytes;
static_assert(64 % WindowsPerSpan == 0, "a span's windows share one word of the marks");
// The spans of all files of the process counted against MostProcessSpans.
std::atomic<size_t> ProcessSpans{0};
// The spans memory held besides the mappings takes from the bound.
std::atomic<size_t> ReservedSpans{0};

} // namespace

TPhysicalFile::TPhysicalFile(TDataEngine *Owner) : TBaseFile(Owner) {}

TPhysicalFile::~TPhysicalFile() {
    UnmapHead();
    UnmapFile();
    if (FPhysicalHandle != InvalidOsFileHandle)
        OsCloseFile(FPhysicalHandle);
}

int32_t TPhysicalFile::NegatedOSError() {
    if (DataEngine() != nullptr)
        return -static_cast<int32_t>(DataEngine()->OSError());
    return -static_cast<int32_t>(OsErrorToEngineError(errno));
}

const uint8_t *TPhysicalFile::MapHead(size_t Bytes) {
    // A head once mapped stays until the last handle closes, and the caller
    // holds one.
    std::lock_guard guard(FFileSection);
    const size_t mapped = FMappedBytes.load(std::memory_order_relaxed);
    if (Bytes <= mapped)
        return FMappedHead.load(std::memory_order_relaxed);
    if (FPhysicalHandle == InvalidOsFileHandle)
        return nullptr;
    // Where reads mapped the whole file, its first bytes are the head: no
    // mapping of its own to make, and no page of its own to fault in.
    const bool inMap = FMap != nullptr && Bytes <= static_cast<uint64_t>(FMapInside) && Bytes < LargeReadBytes &&
                       MapWindows(0, static_cast<int32_t>(Bytes), rkAny);
    const uint8_t *head = inMap ? FMap : OsMapFileHead(FPhysicalHandle, Bytes);
    if (head == nullptr)
        return nullptr;
    // Another caller may still look at the smaller head.
    if (mapped > 0 && FHeadOwned)
        FOlderHeads.emplace_back(FMappedHead.load(std::memory_order_relaxed), mapped);
    FHeadOwned = !inMap;
    FMapIsHead = FMapIsHead || inMap;
    FMappedHead.store(head, std::memory_order_relaxed);
    FMappedBytes.store(Bytes, std::memory_order_release);
    return head;
}

void TPhysicalFile::UnmapHead() {
    const size_t bytes = FMappedBytes.exchange(0, std::memory_order_relaxed);
    const uint8_t *head = FMappedHead.exchange(nullptr, std::memory_order_relaxed);
    if (FHeadOwned)
        OsUnmapFileHead(head, bytes);
    for (const auto &[older, length] : FOlderHeads)
        OsUnmapFileHead(older, length);
    FOlderHeads.clear();
    FHeadOwned = false;
    // No head looks into the whole-file mapping any more.
    FMapIsHead = false;
}

void TPhysicalFile::UnmapFile() {
    if (FMapIsHead) {
        // Heads look into it: its first pages stay until the heads go.
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t kept =
            std::min(FMapLength, (FMappedBytes.load(std::memory_order_relaxed) + page - 1) / page * page);
        if (kept < FMapLength)
            OsUnmapFileHead(FMap + kept, FMapLength - kept);
        FOlderHeads.emplace_back(FMap, kept);
        FMapIsHead = false;
    } else {
        OsUnmapFileHead(FMap, FMapLength);
    }
    FMap = nullptr;
    FMapLength = 0;
    FMapInside = 0;
    FMappedWindows.clear();
    ProcessSpans.fetch_sub(FProcessSpans, std::memory_order_relaxed);
    FProcessSpans = 0;
}

size_t TPhysicalFile::ProcessMappedSpans() {
    return ProcessSpans.load(std::memory_order_relaxed);
}

size_t TPhysicalFile::ReserveSpans(size_t Bytes) {
    const size_t spans = (Bytes + (size_t{2} << 20) - 1) / (size_t{2} << 20);
    ReservedSpans.fetch_add(spans, std::memory_order_relaxed);
    return spans;
}

void TPhysicalFile::ReleaseSpans(size_t Spans) {
    ReservedSpans.fetch_sub(Spans, std::memory_order_relaxed);
}

bool TPhysicalFile::MapWindows(int64_t Position, int32_t Bytes, TReadKind Kind, bool Scattered) {
    const size_t first = static_cast<size_t>(Position / MappedWindowBytes);
    const size_t last = static_cast<size_t>((Position + Bytes - 1) / MappedWindowBytes);
    const auto marked = [&](size_t Window) { return ((FMappedWindows[Window / 64] >> (Window % 64)) & 1) != 0; };
    // Most reads touch one window that reads touched before.
    if (first == last && last / 64 < FMappedWindows.size() && marked(first))
        return true;
    if (last / 64 >= FMappedWindows.size())
        FMappedWindows.resize(last / 64 + 1, 0);
    bool fresh = false;
    for (size_t window = first; window <= last && !fresh; ++window)
        fresh = !marked(window);
    if (!fresh)
        return true;
    if (Kind == rkPassing)
        return false;
    // A span counts once any of its windows is marked.
    const auto spanMarked = [&](size_t Span) {
        const size_t window = Span * WindowsPerSpan;
        return ((FMappedWindows[window / 64] >> (window % 64)) & ((uint64_t{1} << WindowsPerSpan) - 1)) != 0;
    };
    size_t freshSpans = 0;
    for (size_t span = first / WindowsPerSpan; span <= last / WindowsPerSpan; ++span)
        freshSpans += spanMarked(span) ? 0 : 1;
    // Look-ups and scattered runs map freely: their pages are the page
    // cache's either way, and a positioned read costs them a system call
    // and a copy each.
    const bool counted = !Scattered && Kind != rkLone;
    if (freshSpans > 0 && counted &&
        ProcessSpans.load(std::memory_order_relaxed) + ReservedSpans.load(std::memory_order_relaxed) + freshSpans >
            MostProcessSpans)
        return false;
    for (size_t window = first; window <= last; ++window)
        FMappedWindows[window / 64] |= uint64_t{1} << (window % 64);
    if (counted) {
        FProcessSpans += freshSpans;
        ProcessSpans.fetch_add(freshSpans, std::memory_order_relaxed);
    }
    return true;
}

bool TPhysicalFile::MapThrough(int64_t End) {
    if (End <= FMapInside)
        return true;
    if (FPhysicalHandle == InvalidOsFileHandle)
        return false;
    // Past what is known: the file may have grown, here or elsewhere.
    const int64_t size = OsFileSize(FPhysicalHandle);
    if (size < End)
        return false;
    if (static_cast<uint64_t>(size) > FMapLength) {
        // Room for a quarter more, so that a growing file is not mapped
        // again at every read of its newest blocks.
        UnmapFile();
        const int64_t room = size + size / 4 + (int64_t{1} << 20);
        if (room > int64_t{SIZE_MAX / 2})
            return false;
        FMap = OsMapFile(FPhysicalHandle, static_cast<size_t>(room));
        if (FMap == nullptr)
            return false;
        FMapLength = static_cast<size_t>(room);
    }
    FMapInside = size;
    return true;
}

int64_t TPhysicalFile::GetFileSize() {
    std::lock_guard guard(FFileSection);
    if (FPhysicalHandle == InvalidOsFileHandle)
        return 0;
    return std::max<int64_t>(OsFileSize(FPhysicalHandle), 0);
}

int32_t TPhysicalFile::CreateNew() {
    std::lock_guard guard(FFileSection);
    if (FPhysicalHandle != InvalidOsFileHandle) {
        // Re-created while no handle is open: start from an empty file.
        UnmapHead();
        UnmapFile();
        OsCloseFile(FPhysicalHandle);
        FPhysicalHandle = InvalidOsFileHandle;
    }
    TOsFileHandle handle = OsCreateFile(FileName(), Temporary(), Hidden());
    if (handle == InvalidOsFileHandle)
        return NegatedOSError();
    FPhysicalHandle = handle;
    FOsReadOnly = false;
    SetReadOnly(false);
    SetMarkedReadOnly(false);
    return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Open() {
    std::lock_guard guard(FFileSection);
    if (UseCount() == 0 && FPhysicalHandle == InvalidOsFileHandle) {
        SetMarkedReadOnly(false);
        TOsFileHandle handle = InvalidOsFileHandle;
        int failure = 0;
        bool marked = false;
        if (ReadOnly()) {
            uint8_t attribute = OsIsFileReadOnly(FileName());
            if (attribute == 255)
                return NegatedOSError();
            marked = attribute == 1;
        } else {
            // The write open tells whether the file is marked read-only, as
            // a look at its name first would.
            handle = OsOpenFileForWriting(FileName(), Exclusive(), marked);
            failure = errno;
        }
        if (marked) {
            SetReadOnly(true);
            SetMarkedReadOnly(true);
        }
        if (handle == InvalidOsFileHandle) {
            // Asked for reading only, or refused writing, the file is opened
            // for reading; that failing too, a refusal of writing for
            // another reason than the marking is the one told.
            handle = OsOpenFile(FileName(), true, Exclusive(), Temporary(), Hidden());
            if (handle != InvalidOsFileHandle)
                SetReadOnly(true);
            else if (failure != 0 && !marked)
                errno = failure;
        }
        if (handle == InvalidOsFileHandle)
            return NegatedOSError();
        FPhysicalHandle = handle;
        FOsReadOnly = ReadOnly();
    } else if (FOsReadOnly) {
        SetReadOnly(true);
    }
    return TBaseFile::Open();
}

void TPhysicalFile::Close(int32_t FileHandle) {
    std::lock_guard guard(FFileSection);
    TBaseFile::Close(FileHandle);
    if (UseCount() == 0 && FPhysicalHandle != InvalidOsFileHandle) {
        UnmapHead();
        UnmapFile();
        OsCloseFile(FPhysicalHandle);
        FPhysicalHandle = InvalidOsFileHandle;
        // Closing the descriptor dropped every operating-system lock.
        FreeLocks();
        FCoverCount = 0;
    }
}

int32_t TPhysicalFile::Rename(const std::string &NewName) {
    std::lock_guard guard(FFileSection);
    if (!OsRenameFile(FileName(), NewName))
        return NegatedOSError();
    return TBaseFile::Rename(NewName);
}

int32_t TPhysicalFile::Delete() {
    std::lock_guard guard(FFileSection);
    if (!OsDeleteFile(FileName()))
        return NegatedOSError();
    return 0;
}

int32_t TPhysicalFile::ReadBlocksAt(int32_t FileHandle, const int64_t *Positions, int32_t Count, int32_t Bytes,
                                    uint8_t *Out) {
    std::lock_guard guard(FFileSection);
    const int index = FindHandle(FileHandle);
    if (index < 0 || Count <= 0 || Bytes <= 0 || Bytes >= LargeReadBytes || FReadKind != rkAny)
        return TBaseFile::ReadBlocksAt(FileHandle, Positions, Count, Bytes, Out);
    int64_t end = 0;
    for (int32_t k = 0; k < Count; ++k) {
        if (Positions[k] < 0 || Positions[k] > INT64_MAX - Bytes)
            return TBaseFile::ReadBlocksAt(FileHandle, Positions, Count, Bytes, Out);
        end = std::max(end, Positions[k] + Bytes);
    }
    if (!MapThrough(end))
        return TBaseFile::ReadBlocksAt(FileHandle, Positions, Count, Bytes, Out);
    // Mostly a block lies in one window that reads marked before: told
    // here, without a call per block.
    const auto marked = [&](int64_t Position) {
        const size_t window = static_cast<size_t>(Position / MappedWindowBytes);
        return window == static_cast<size_t>((Position + Bytes - 1) / MappedWindowBytes) &&
               window / 64 < FMappedWindows.size() && ((FMappedWindows[window / 64] >> (window % 64)) & 1) != 0;
    };
    for (int32_t k = 0; k < Count; ++k)
        if (!marked(Positions[k]))
            MapWindows(Positions[k], Bytes, rkAny, true);
    // The lines of a block (the first few of a long one, whose copy the
    // processor streams) are asked for a few blocks ahead of its copy: the
    // misses of several blocks overlap, and no line comes so early that the
    // copies before it push it out again.
    constexpr int32_t Ahead = 8;
    constexpr uintptr_t Line = 64, MostLines = 4;
    const auto prefetch = [&](int32_t K) {
        const uintptr_t from = reinterpret_cast<uintptr_t>(FMap + Positions[K]);
        const uintptr_t end = from + std::min<uintptr_t>(uintptr_t(Bytes), MostLines * Line);
        for (uintptr_t line = from & ~(Line - 1); line < end; line += Line)
            __builtin_prefetch(reinterpret_cast<const void *>(line));
    };
    for (int32_t k = 0; k < std::min(Count, Ahead); ++k)
        prefetch(k);
    for (int32_t k = 0; k < Count; ++k) {
        if (k + Ahead < Count)
            prefetch(k + Ahead);
        std::memcpy(Out + int64_t(k) * Bytes, FMap + Positions[k], static_cast<size_t>(Bytes));
    }
    HandlePosition(index) = Positions[Count - 1] + Bytes;
    return Count;
}

int32_t TPhysicalFile::Read(int32_t FileHandle, void *Buffer, int32_t NumBytes) {
    std::lock_guard guard(FFileSection);
    int index = FindHandle(FileHandle);
    if (index < 0 || NumBytes <= 0)
        return 0;
    if (FPhysicalHandle == InvalidOsFileHandle) {
        errno = EBADF;
        return -1;
    }
    int64_t &position = HandlePosition(index);
    if (position < 0) {
        errno = EINVAL;
        return -1;
    }
    auto *out = static_cast<char *>(Buffer);
    // Blocks come from the mapping, lone and passing reads within the windows
    // allowed them; the others and long runs (a file copy's chunks) are read with
    // positioned reads, which cost less than faulting every page of the run
    // into the mapping before copying it out again.
    if (NumBytes < LargeReadBytes && position <= INT64_MAX - NumBytes && MapThrough(position + NumBytes) &&
        MapWindows(position, NumBytes, FReadKind)) {
        std::memcpy(out, FMap + position, static_cast<size_t>(NumBytes));
        position += NumBytes;
        return NumBytes;
    }
    int32_t done = 0;
    while (done < NumBytes) {
        ssize_t got = pread(FPhysicalHandle, out + done, static_cast<size_t>(NumBytes - done), position + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (done == 0)
                return -1;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<int32_t>(got);
    }
    position += done;
    return done;
}

int32_t TPhysicalFile::Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) {
    CallOsWriteHook(NumBytes);
    if (OsChangeFails())
        return -1;
    std::lock_guard guard(FFileSection);
    int index = FindHandle(FileHandle);
    if (index < 0 || NumBytes < 0)
        return 0;
    if (FPhysicalHandle == InvalidOsFileHandle) {
        errno = EBADF;
        return -1;
    }
    int64_t &position = HandlePosition(index);
    if (position < 0) {
        errno = EINVAL;
        return -1;
    }
    if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr)
        recorder->Writing(FPhysicalHandle, position, NumBytes);
    if (NumBytes == 0) {
        // Bytes cut off must never be read through the mapping.
        FMapInside = std::min(FMapInside, position);
        return ftruncate(FPhysicalHandle, position) == 0 ? 0 : -1;
    }
    const auto *in = static_cast<const char *>(Buffer);
    int32_t done = 0;
    while (done < NumBytes) {
        ssize_t put = pwrite(FPhysicalHandle, in + done, static_cast<size_t>(NumBytes - done), position + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (done == 0)
                return -1;
            break;
        }
        done += static_cast<int32_t>(put);
    }
    position += done;
    return done;
}

bool TPhysicalFile::Flush(int32_t, bool DataOnly) {
    std::lock_guard guard(FFileSection);
    return DataOnly ? OsFlushFileData(FPhysicalHandle) : OsFlushFile(FPhysicalHandle);
}

bool TPhysicalFile::Covered(int64_t Offset, int64_t LockLength) const {
    return FCoverCount > 0 && Offset >= FCoverStart && Offset + (LockLength - 1) <= FCoverEnd;
}

bool TPhysicalFile::Lock(int64_t Offset, int64_t LockLength) {
    std::lock_guard guard(FLockSection);
    if (FPhysicalHandle == InvalidOsFileHandle)
        return false;
    if (!AddLock(Offset, LockLength))
        return false;
    // Inside the cover the operating system already holds the bytes for
    // this process, and the in-process list keeps its users apart.
    if (Covered(Offset, LockLength) || OsLockFile(FPhysicalHandle, Offset, LockLength))
        return true;
    int saved = errno;
    TFileLockEntry removed;
    RemoveLock(Offset, removed);
    errno = saved;
    return false;
}

bool TPhysicalFile::Unlock(int64_t Offset, int64_t) {
    std::lock_guard guard(FLockSection);
    // The range released is the one that was locked: a caller's differing
    // length must not leave part of it held, nor free a neighbour's bytes.
    TFileLockEntry removed;
    if (!RemoveLock(Offset, removed))
        return false;
    if (FPhysicalHandle == InvalidOsFileHandle)
        return false;
    // Releasing bytes inside the cover would split it; they go with it.
    return Covered(removed.Start, removed.Length) || OsUnlockFile(FPhysicalHandle, removed.Start, removed.Length);
}

bool TPhysicalFile::LockedElsewhere(int64_t Offset, int64_t LockLength) {
    std::lock_guard guard(FLockSection);
    return FPhysicalHandle != InvalidOsFileHandle && OsRegionLockedElsewhere(FPhysicalHandle, Offset, LockLength);
}

bool TPhysicalFile::Cover(int64_t Offset, int64_t LockLength) {
    std::lock_guard guard(FLockSection);
    if (FPhysicalHandle == InvalidOsFileHandle || LockLength < 1 || Offset < 0 || Offset > INT64_MAX - LockLength)
        return false;
    if (FCoverCount > 0) {
        // One cover per file: a second caller shares it when it asks for
        // no more than it holds.
        if (!Covered(Offset, LockLength))
            return false;
        ++FCoverCount;
        return true;
    }
    // The operating system merges this process's own locks inside the
    // range into the one lock; another process's refuses it.
    if (!OsLockFile(FPhysicalHandle, Offset, LockLength))
        return false;
    FCoverStart = Offset;
    FCoverEnd = Offset + (LockLength - 1);
    FCoverCount = 1;
    return true;
}

void TPhysicalFile::Uncover() {
    std::lock_guard guard(FLockSection);
    if (FCoverCount == 0 || --FCoverCount > 0)
        return;
    if (FPhysicalHandle == InvalidOsFileHandle)
        return;
    // Give back the gaps between the ranges still held in-process, which
    // stay locked at the operating system as they were before the cover.
    int64_t from = FCoverStart;
    for (const auto &[start, end] : Locks().HeldWithin(FCoverStart, FCoverEnd)) {
        if (from > FCoverEnd)
            break;
        if (start > from)
            OsUnlockFile(FPhysicalHandle, from, start - from);
        from = std::max(from, end + 1);
    }
    if (from <= FCoverEnd)
        OsUnlockFile(FPhysicalHandle, from, FCoverEnd - from + 1);
}

} // namespace engine
