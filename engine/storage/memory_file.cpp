#include "engine/storage/memory_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace engine {

TMemoryFile::TMemoryFile(TDataEngine *Owner) : TBaseFile(Owner) {}

TMemoryFile::~TMemoryFile() {
    ResizeFileBuffer(0);
}

int32_t TMemoryFile::CreateNew() {
    std::lock_guard guard(FFileSection);
    ResizeFileBuffer(0);
    return TBaseFile::CreateNew();
}

bool TMemoryFile::ResizeFileBuffer(int64_t NewSize) {
    if (NewSize <= 0) {
        FFileBuffers.clear();
        FFileBufferSize = 0;
        return true;
    }
    int64_t rounded = (NewSize + BlockSize - 1) / BlockSize * BlockSize;
    if (rounded <= FFileBufferSize)
        return true;
    try {
        // A block's memory is taken when something is first written to it;
        // until then it reads as zeros.
        FFileBuffers.resize(static_cast<size_t>(rounded / BlockSize));
    } catch (const std::bad_alloc &) {
        return false;
    }
    FFileBufferSize = rounded;
    return true;
}

uint8_t *TMemoryFile::BlockForWrite(int64_t Offset) {
    auto &block = FFileBuffers[static_cast<size_t>(Offset / BlockSize)];
    if (!block)
        block.reset(new (std::nothrow) uint8_t[BlockSize]());
    return block ? block.get() + Offset % BlockSize : nullptr;
}

int32_t TMemoryFile::Read(int32_t FileHandle, void *Buffer, int32_t NumBytes) {
    std::lock_guard guard(FFileSection);
    int32_t count = TBaseFile::Read(FileHandle, Buffer, NumBytes);
    if (count <= 0)
        return count;
    int64_t offset = HandlePosition(FindHandle(FileHandle)) - count;
    auto *out = static_cast<uint8_t *>(Buffer);
    for (int64_t done = 0; done < count;) {
        int64_t at = offset + done;
        int64_t piece = std::min<int64_t>(count - done, BlockSize - at % BlockSize);
        const auto &block = FFileBuffers[static_cast<size_t>(at / BlockSize)];
        if (block)
            std::memcpy(out + done, block.get() + at % BlockSize, static_cast<size_t>(piece));
        else
            std::memset(out + done, 0, static_cast<size_t>(piece));
        done += piece;
    }
    return count;
}

int32_t TMemoryFile::Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) {
    std::lock_guard guard(FFileSection);
    int index = FindHandle(FileHandle);
    if (index < 0 || NumBytes < 0)
        return 0;
    int64_t position = HandlePosition(index);
    if (position < 0)
        return 0;
    if (NumBytes == 0) {
        if (position > MaxFileSize) {
            errno = EFBIG;
            return -1;
        }
        if (!ResizeFileBuffer(position)) {
            errno = ENOMEM;
            return -1;
        }
        // Bytes cut off read back as zeros if the file grows again, as they
        // would from a physical file.
        for (int64_t at = position; at < std::min(FFileSize, FFileBufferSize);) {
            int64_t piece = std::min(FFileSize - at, BlockSize - at % BlockSize);
            auto &block = FFileBuffers[static_cast<size_t>(at / BlockSize)];
            if (block)
                std::memset(block.get() + at % BlockSize, 0, static_cast<size_t>(piece));
            at += piece;
        }
        return TBaseFile::Write(FileHandle, Buffer, 0);
    }
    // Cut the write at the size limit instead of letting positions overflow;
    // the short count reaches the caller as a write error.
    int32_t count = static_cast<int32_t>(std::min<int64_t>(NumBytes, std::max<int64_t>(0, MaxFileSize - position)));
    if (count == 0)
        return 0;
    if (position + count > FFileSize && !ResizeFileBuffer(position + count)) {
        errno = ENOMEM;
        return -1;
    }
    // Memory first, so that running out of it changes nothing.
    for (int64_t at = position / BlockSize * BlockSize; at < position + count; at += BlockSize)
        if (BlockForWrite(at) == nullptr) {
            errno = ENOMEM;
            return -1;
        }
    count = TBaseFile::Write(FileHandle, Buffer, count);
    const auto *in = static_cast<const uint8_t *>(Buffer);
    for (int64_t done = 0; done < count;) {
        int64_t at = position + done;
        int64_t piece = std::min<int64_t>(count - done, BlockSize - at % BlockSize);
        std::memcpy(BlockForWrite(at), in + done, static_cast<size_t>(piece));
        done += piece;
    }
    return count;
}

} // namespace engine
