// A file kept entirely in memory in 64 KB blocks: the files of the
// in-memory database. Its locks live only in the in-process lock list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/base_file.h"

namespace engine {

class TMemoryFile : public TBaseFile {
public:
    static constexpr int64_t BlockSize = 65536;
    // Positions and sizes stay below 2^31 bytes; a write that would cross
    // this end is cut short there.
    static constexpr int64_t MaxFileSize = (int64_t(1) << 31) - 1;

    explicit TMemoryFile(TDataEngine *Owner);
    ~TMemoryFile() override;

    int32_t CreateNew() override;
    int32_t Read(int32_t FileHandle, void *Buffer, int32_t NumBytes) override;
    int32_t Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) override;

    // Grows the blocks to cover NewSize bytes (rounded up to a whole block,
    // each zero until written);
    // a smaller size changes nothing; NewSize <= 0 frees every block. False
    // when memory runs out.
    bool ResizeFileBuffer(int64_t NewSize);
    int64_t FileBufferSize() const { return FFileBufferSize; }

private:
    // The byte at Offset of an allocated block; nullptr when memory runs out.
    uint8_t *BlockForWrite(int64_t Offset);

    std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
    int64_t FFileBufferSize = 0;
};

} // namespace engine
