#include "engine/storage/spilling_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace engine {

TSpillingFile::TSpillingFile(TDataEngine *Owner, int64_t MemoryBound)
    : TPhysicalFile(Owner), FMemoryBound(MemoryBound) {}

bool TSpillingFile::HeldInMemory() {
    std::lock_guard guard(FFileSection);
    return !FSpilled;
}

int64_t TSpillingFile::GetFileSize() {
    std::lock_guard guard(FFileSection);
    return FSpilled ? TPhysicalFile::GetFileSize() : FFileSize;
}

int32_t TSpillingFile::CreateNew() {
    std::lock_guard guard(FFileSection);
    const int32_t result = TPhysicalFile::CreateNew();
    if (result > 0) {
        FSpilled = false;
        FreeBlocks();
    }
    return result;
}

void TSpillingFile::Close(int32_t FileHandle) {
    std::lock_guard guard(FFileSection);
    const bool last = UseCount() == 1 && FindHandle(FileHandle) >= 0;
    // A file that outlives its handles is read again from the operating
    // system; a temporary one is deleted with its last handle.
    if (last && !FSpilled && !Temporary())
        Spill();
    TPhysicalFile::Close(FileHandle);
    if (UseCount() == 0) {
        FSpilled = true;
        FreeBlocks();
    }
}

// A spilled file is read back once or twice by the process that wrote it (a
// result read through, copied or sorted). Through the mapping every page read
// would stay counted in the process's memory until the file is cut (a 40 MB
// result read through once added 40 MB to the peak): its reads are passing
// reads, positioned reads unless other reads mapped the span. The kind is set
// at each read, since the cache's read scopes set it back when they end.
int32_t TSpillingFile::ReadBlocksAt(int32_t FileHandle, const int64_t *Positions, int32_t Count, int32_t Bytes,
                                    uint8_t *Out) {
    std::lock_guard guard(FFileSection);
    if (FSpilled) {
        SetReadKind(rkPassing);
        return TPhysicalFile::ReadBlocksAt(FileHandle, Positions, Count, Bytes, Out);
    }
    return TBaseFile::ReadBlocksAt(FileHandle, Positions, Count, Bytes, Out);
}

int32_t TSpillingFile::Read(int32_t FileHandle, void *Buffer, int32_t NumBytes) {
    std::lock_guard guard(FFileSection);
    if (FSpilled) {
        SetReadKind(rkPassing);
        return TPhysicalFile::Read(FileHandle, Buffer, NumBytes);
    }
    const int32_t count = TBaseFile::Read(FileHandle, Buffer, NumBytes);
    if (count > 0)
        CopyOut(HandlePosition(FindHandle(FileHandle)) - count, Buffer, count);
    return count;
}

int32_t TSpillingFile::Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) {
    std::lock_guard guard(FFileSection);
    const int index = FindHandle(FileHandle);
    if (index < 0 || NumBytes < 0)
        return 0;
    const int64_t position = HandlePosition(index);
    if (FSpilled) {
        if (NumBytes == 0 && position >= 0 && position <= FMemoryBound && Unspill(FileHandle, position))
            return 0;
        return TPhysicalFile::Write(FileHandle, Buffer, NumBytes);
    }
    // Past the bound (or at a position no write may reach, which the
    // operating-system file refuses as it always does), or out of memory:
    // the operating-system file takes the bytes over.
    if (position < 0 || position > FMemoryBound - NumBytes || !CopyIn(position, Buffer, NumBytes)) {
        if (!Spill())
            return -1;
        return TPhysicalFile::Write(FileHandle, Buffer, NumBytes);
    }
    if (NumBytes == 0)
        ZeroFrom(position);
    return TBaseFile::Write(FileHandle, Buffer, NumBytes);
}

bool TSpillingFile::Flush(int32_t FileHandle, bool DataOnly) {
    std::lock_guard guard(FFileSection);
    return FSpilled ? TPhysicalFile::Flush(FileHandle, DataOnly) : true;
}

const uint8_t *TSpillingFile::MappedHead(size_t Bytes) {
    std::lock_guard guard(FFileSection);
    if (FSpilled)
        return TPhysicalFile::MappedHead(Bytes);
    if (static_cast<int64_t>(Bytes) > std::min(FFileSize, BlockSize) || FBlocks.empty() || !FBlocks[0])
        return nullptr;
    return FBlocks[0].get();
}

void TSpillingFile::CopyOut(int64_t Offset, void *Buffer, int64_t Count) const {
    auto *out = static_cast<uint8_t *>(Buffer);
    for (int64_t done = 0; done < Count;) {
        const int64_t at = Offset + done;
        const int64_t piece = std::min(Count - done, BlockSize - at % BlockSize);
        const auto block = static_cast<size_t>(at / BlockSize);
        if (block < FBlocks.size() && FBlocks[block])
            std::memcpy(out + done, FBlocks[block].get() + at % BlockSize, static_cast<size_t>(piece));
        else
            std::memset(out + done, 0, static_cast<size_t>(piece));
        done += piece;
    }
}

bool TSpillingFile::CopyIn(int64_t Offset, const void *Buffer, int64_t Count) {
    if (Count == 0)
        return true;
    const auto last = static_cast<size_t>((Offset + Count - 1) / BlockSize);
    try {
        if (FBlocks.size() <= last)
            FBlocks.resize(last + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (auto block = static_cast<size_t>(Offset / BlockSize); block <= last; ++block)
        if (!FBlocks[block]) {
            FBlocks[block].reset(new (std::nothrow) uint8_t[BlockSize]());
            if (!FBlocks[block])
                return false;
        }
    const auto *in = static_cast<const uint8_t *>(Buffer);
    for (int64_t done = 0; done < Count;) {
        const int64_t at = Offset + done;
        const int64_t piece = std::min(Count - done, BlockSize - at % BlockSize);
        std::memcpy(FBlocks[static_cast<size_t>(at / BlockSize)].get() + at % BlockSize, in + done,
                    static_cast<size_t>(piece));
        done += piece;
    }
    return true;
}

void TSpillingFile::ZeroFrom(int64_t From) {
    const int64_t end = std::min(FFileSize, static_cast<int64_t>(FBlocks.size()) * BlockSize);
    for (int64_t at = From; at < end;) {
        const int64_t piece = std::min(end - at, BlockSize - at % BlockSize);
        if (auto &block = FBlocks[static_cast<size_t>(at / BlockSize)])
            std::memset(block.get() + at % BlockSize, 0, static_cast<size_t>(piece));
        at += piece;
    }
}

void TSpillingFile::FreeBlocks() {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(FBlocks);
}

bool TSpillingFile::Spill() {
    if (FSpilled)
        return true;
    const TOsFileHandle handle = PhysicalHandle();
    if (handle == InvalidOsFileHandle) {
        errno = EBADF;
        return false;
    }
    std::vector<uint8_t> chunk(static_cast<size_t>(BlockSize));
    for (int64_t offset = 0; offset < FFileSize;) {
        const int64_t piece = std::min(FFileSize - offset, BlockSize);
        CopyOut(offset, chunk.data(), piece);
        const ssize_t put = pwrite(handle, chunk.data(), static_cast<size_t>(piece), static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        offset += put;
    }
    FSpilled = true;
    FreeBlocks();
    return true;
}

bool TSpillingFile::Unspill(int32_t FileHandle, int64_t Size) {
    const TOsFileHandle handle = PhysicalHandle();
    if (handle == InvalidOsFileHandle)
        return false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(Size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break; // a file shorter than the cut reads as zeros past its end
        done += static_cast<size_t>(got);
    }
    FreeBlocks();
    if (!CopyIn(0, bytes.data(), Size)) {
        FreeBlocks();
        return false;
    }
    // The operating-system file is emptied through the physical file, which
    // forgets what its mapping knew of the bytes cut off.
    int64_t &position = HandlePosition(FindHandle(FileHandle));
    const int64_t kept = position;
    position = 0;
    const int32_t cut = TPhysicalFile::Write(FileHandle, nullptr, 0);
    position = kept;
    if (cut != 0) {
        FreeBlocks();
        return false;
    }
    FFileSize = Size;
    FSpilled = false;
    return true;
}

} // namespace engine
