// The BLOB file of a table (only for tables with BLOB fields): a 512-byte
// header, then blocks of the table's BLOB block size. Each block starts with
// an 18-byte block header; a BLOB value is a chain of blocks. When the table
// is encrypted the header and every block are enciphered as one run each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/storage/buffered_file.h"
#include "engine/storage/md5.h"
#include "engine/storage/tables/table_file_owner.h"

namespace engine {

class TDataFile;

inline constexpr size_t BlobHeaderSize = 512;
inline constexpr size_t BlockHeaderSize = 18;

struct TBlobHeader {
    int32_t UpdateStamp = 0;
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature{};
    // First block of the free-block chain, 0 when it is empty.
    int32_t NextFreeBlock = 0;
    // Blocks in the file + 1.
    int32_t NextEndingBlock = 0;
    bool IsDirty = false;
};

struct TBlockHeader {
    int32_t PrevNumber = 0;
    int32_t NextNumber = 0;
    // Data bytes used in this block.
    uint16_t Length = 0;
    // Of the BLOB the chain belongs to: in its first block only.
    int32_t Signature = 0;
    int32_t TotalLength = 0;
};

void DecodeBlobHeader(const uint8_t *Image, TBlobHeader &Header);
void EncodeBlobHeader(const TBlobHeader &Header, uint8_t *Image);
void DecodeBlockHeader(const uint8_t *Image, TBlockHeader &Header);
void EncodeBlockHeader(const TBlockHeader &Header, uint8_t *Image);

class TBlobFile;

// The cache buffer of one block: the block header apart, the data bytes as
// the contents. Data beyond the block's room is refused (10029) before
// anything changes; a stored length beyond it is a corrupt block (8963).
class TBlock : public TBuffer {
public:
    explicit TBlock(TBlobFile &Owner);

    // The whole block: its header and every data byte, past Length too.
    void Copy(const TBuffer &ToCopy) override;
    void Initialize(int32_t DefinitionPos) override;
    void Read(const void *ReadBuffer) override;
    void Write(void *WriteBuffer) override;

    const TBlockHeader &Header() const { return FHeader; }
    uint16_t Length() const { return FHeader.Length; }
    // Also the buffer's Size.
    void SetLength(uint16_t Value);
    int32_t TotalLength() const { return FHeader.TotalLength; }
    void SetTotalLength(int32_t Value);
    int32_t Signature() const { return FHeader.Signature; }
    void SetSignature(int32_t Value);
    int32_t PrevNumber() const { return FHeader.PrevNumber; }
    void SetPrevNumber(int32_t Value);
    int32_t NextNumber() const { return FHeader.NextNumber; }
    void SetNextNumber(int32_t Value);

    // Copies up to LengthToGet bytes from Offset, no more than Length holds;
    // returns how many.
    int32_t GetBlockData(int32_t Offset, int32_t LengthToGet, void *BlobBuffer);
    // Stores LengthToSet bytes at Offset; the block's Length becomes their
    // end. Returns LengthToSet.
    int32_t PutBlockData(int32_t Offset, int32_t LengthToSet, const void *BlobBuffer);
    // Length becomes Offset and the bytes after it are zeroed.
    void TruncateBlockData(int32_t Offset);

private:
    template <typename T> void SetHeaderField(T &Field, T Value);
    // The data bytes with room for a whole block, whatever Length says.
    uint8_t *Contents();
    [[noreturn]] void RaiseInvalidLength();

    TBlobFile &FBlobFile;
    TBlockHeader FHeader;
};

class TBlobFile final : public TBufferedFile {
public:
    // The block size and the encryption come from the table's data header.
    TBlobFile(TTableFileOwner &Owner, const TDataFile &DataFile);
    ~TBlobFile() override;

    TTableFileOwner &Owner() const { return FOwner; }
    bool Encrypted() const;
    std::string GetProperFileName() override { return FOwner.TableName(); }

    // Opens with the version and signature checks; a block size the data
    // header cannot give is refused as corrupt (8961). On failure the file
    // is closed again.
    void OpenFile() override;
    void CreateFile() override;

    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseCorruptError() override;
    void CheckFileLimits() override;
    void IncIOBlocksUsed() override;
    int32_t GetMaxBuffers() override;
    int32_t GetDefaultReadAheadBuffers() override { return 1; }
    int32_t GetIOBlockSize() override;
    int32_t GetBufferSize() override;
    int64_t GetHeaderSize() override { return BlobHeaderSize; }
    int32_t GetIOBlocksUsed() override;
    int32_t GetLastUpdateStamp() override { return FHeader.UpdateStamp; }
    int32_t GetMRUBuffers() override { return 4; }
    int32_t GetBufferExpand() override { return 32; }
    int32_t GetReadAheadCount(TCacheCursor *DataCursor, uint8_t Direction) override;
    void ReadHeader() override;
    bool WriteHeader(bool ForceHeader) override;
    void UpdateHeaderStamp() override;
    void ClearHeader() override;
    // The free-block pointer must be 0 or a block of the file (8961).
    void CheckHeader() override;
    bool RepairHeader(TCacheCursor *DataCursor, bool VerifyOnly) override;
    bool CheckForChanges() override;

    const TBlobHeader &Header() const { return FHeader; }
    void GetHeader(TBlobHeader &Header) const { Header = FHeader; }
    // A table of a remote session: the header the server sent.
    void SetRemoteHeader(const TBlobHeader &Header) {
        FHeader = Header;
        FHeader.IsDirty = false;
    }
    bool IsDirty() const { return FHeader.IsDirty; }
    // The block a new block takes: the head of the free chain, else a new
    // block at the end.
    int32_t GetNextFreeBlockNumber() const;
    void SetNextFreeBlockNumber(int32_t Value);

    // Raises an error of this file's table.
    [[noreturn]] void Raise(uint16_t ErrorCode);

protected:
    // The header as an undo scope found it (see TBufferedFile).
    void KeepHeader() override { FKeptHeader = FHeader; }
    void RestoreHeader() override;
    void ForgetHeader() override { FKeptHeader.reset(); }

private:
    TTableFileOwner &FOwner;
    const TDataFile &FDataFile;
    TBlobHeader FHeader;
    std::optional<TBlobHeader> FKeptHeader;
};

} // namespace engine
