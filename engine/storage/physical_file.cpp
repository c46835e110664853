#include "engine/storage/physical_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

TPhysicalFile::TPhysicalFile(TDataEngine *Owner) : TBaseFile(Owner) {}

TPhysicalFile::~TPhysicalFile() {
    UnmapHead();
    if (FPhysicalHandle != InvalidOsFileHandle)
        OsCloseFile(FPhysicalHandle);
}

int32_t TPhysicalFile::NegatedOSError() {
    if (DataEngine() != nullptr)
        return -static_cast<int32_t>(DataEngine()->OSError());
    return -static_cast<int32_t>(OsErrorToEngineError(errno));
}

const uint8_t *TPhysicalFile::MappedHead(size_t Bytes) {
    std::lock_guard guard(FFileSection);
    if (FMappedHead != nullptr && FMappedBytes >= Bytes)
        return FMappedHead;
    UnmapHead();
    if (FPhysicalHandle == InvalidOsFileHandle)
        return nullptr;
    FMappedHead = OsMapFileHead(FPhysicalHandle, Bytes);
    FMappedBytes = FMappedHead != nullptr ? Bytes : 0;
    return FMappedHead;
}

void TPhysicalFile::UnmapHead() {
    OsUnmapFileHead(FMappedHead, FMappedBytes);
    FMappedHead = nullptr;
    FMappedBytes = 0;
}

int64_t TPhysicalFile::GetFileSize() {
    std::lock_guard guard(FFileSection);
    if (FPhysicalHandle == InvalidOsFileHandle)
        return 0;
    struct stat info;
    if (fstat(FPhysicalHandle, &info) != 0)
        return 0;
    return info.st_size;
}

int32_t TPhysicalFile::CreateNew() {
    std::lock_guard guard(FFileSection);
    if (FPhysicalHandle != InvalidOsFileHandle) {
        // Re-created while no handle is open: start from an empty file.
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
        uint8_t attribute = OsIsFileReadOnly(FileName());
        if (attribute == 255)
            return NegatedOSError();
        if (attribute == 1) {
            SetReadOnly(true);
            SetMarkedReadOnly(true);
        }
        TOsFileHandle handle = OsOpenFile(FileName(), ReadOnly(), Exclusive(), Temporary(), Hidden());
        if (handle == InvalidOsFileHandle && !ReadOnly()) {
            int saved = errno;
            handle = OsOpenFile(FileName(), true, Exclusive(), Temporary(), Hidden());
            if (handle != InvalidOsFileHandle)
                SetReadOnly(true);
            else
                errno = saved;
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
        OsCloseFile(FPhysicalHandle);
        FPhysicalHandle = InvalidOsFileHandle;
        // Closing the descriptor dropped every operating-system lock.
        FreeLocks();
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
    if (NumBytes == 0)
        return ftruncate(FPhysicalHandle, position) == 0 ? 0 : -1;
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

bool TPhysicalFile::Flush(int32_t) {
    std::lock_guard guard(FFileSection);
    return OsFlushFile(FPhysicalHandle);
}

bool TPhysicalFile::Lock(int64_t Offset, int64_t LockLength) {
    std::lock_guard guard(FLockSection);
    if (FPhysicalHandle == InvalidOsFileHandle)
        return false;
    if (!AddLock(Offset, LockLength))
        return false;
    if (OsLockFile(FPhysicalHandle, Offset, LockLength))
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
    return FPhysicalHandle != InvalidOsFileHandle && OsUnlockFile(FPhysicalHandle, removed.Start, removed.Length);
}

} // namespace engine
