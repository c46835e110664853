// A temporary file of the operating system whose bytes stay in memory while
// the file is small. The name is taken on disk as for any physical file (the
// operating-system file exists, empty, with its share lock and byte-range
// locks), but reads, writes and cuts of a file that never passes the bound
// cost no system call. The first write past the bound moves the bytes into
// the operating-system file, which serves from then on; a cut back under the
// bound brings them into memory again. A canned query result emptied and
// refilled at every execution is the case it is made for. Spilled, its bytes
// are read with positioned reads rather than through a mapping, which would
// keep every page read in the process's memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/physical_file.h"

namespace engine {

class TSpillingFile : public TPhysicalFile {
public:
    // The bytes a file keeps in memory at most.
    static constexpr int64_t DefaultMemoryBound = int64_t(1) << 20;
    // Memory is taken in blocks of this size, which never move: the head
    // lent to a reader stays where it is while the file grows.
    static constexpr int64_t BlockSize = 16384;

    explicit TSpillingFile(TDataEngine *Owner, int64_t MemoryBound = DefaultMemoryBound);

    int64_t GetFileSize() override;
    int32_t CreateNew() override;
    void Close(int32_t FileHandle) override;
    int32_t Read(int32_t FileHandle, void *Buffer, int32_t NumBytes) override;
    int32_t ReadBlocksAt(int32_t FileHandle, const int64_t *Positions, int32_t Count, int32_t Bytes,
                         uint8_t *Out) override;
    int32_t Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) override;
    bool Flush(int32_t FileHandle, bool DataOnly) override;
    const uint8_t *MappedHead(size_t Bytes) override;

    // Whether the bytes are in memory now (not in the operating-system file).
    bool HeldInMemory();

private:
    // Writes the bytes held in memory into the operating-system file; false
    // (errno set) when that fails, the bytes staying in memory.
    bool Spill();
    // After a cut to Size bytes at most the bound: those bytes come back
    // into memory and the operating-system file is emptied.
    bool Unspill(int32_t FileHandle, int64_t Size);
    // Copies between Buffer and the blocks at Offset; a write takes the
    // blocks first and changes nothing when memory runs out (false).
    void CopyOut(int64_t Offset, void *Buffer, int64_t Count) const;
    bool CopyIn(int64_t Offset, const void *Buffer, int64_t Count);
    // Zeros from From to the end of what the blocks hold, so that bytes cut
    // off read back as zeros when the file grows over them again.
    void ZeroFrom(int64_t From);
    void FreeBlocks();

    int64_t FMemoryBound;
    bool FSpilled = false;
    // The file's bytes while it is held in memory (FFileSize of them count);
    // a block never written reads as zeros.
    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
};

} // namespace engine
