// The cache buffer of one record slot of a data file. A slot starts with the
// 25-byte record header (status, free-chain link or original number, record
// ID, record hash); the fields follow, each a presence byte and its value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/buffered_file.h"
#include "engine/storage/md5.h"

namespace engine {

class TDataFile;

// The record header.
inline constexpr size_t RecordStatusOffset = 0;
inline constexpr size_t RecordLinkOffset = 1;
inline constexpr size_t RecordIDOffset = 5;
inline constexpr size_t RecordHashOffset = 9;
inline constexpr size_t RecordHeaderSize = 25;

// A BLOB field in a record: its presence byte, then the first block's
// number (or an open value's negated handle), then the value's signature.
inline constexpr size_t BlobReferenceOffset = 1;
inline constexpr size_t BlobSignatureOffset = 5;
inline constexpr size_t BlobReferenceBytes = 8;

enum TRecordStatus : uint8_t {
    rsActive = 0,
    // On the free chain.
    rsDeleted = 1,
    // Written through a cached-updates copy of the table.
    rsCachedUpdate = 3,
};

class TRecord : public TBuffer {
public:
    explicit TRecord(TDataFile &Owner);

    // The slot image in and out, deciphered and enciphered as one run when
    // the table is encrypted.
    void Read(const void *ReadBuffer) override;
    void Write(void *WriteBuffer) override;

    uint8_t Status() const;
    void SetStatus(uint8_t Value);
    // The next slot of the free chain; 0 for a slot that is not deleted.
    int32_t NextFreeNumber() const;
    void SetNextFreeNumber(int32_t Value);
    // The slot an active record was read from. Setting it leaves the buffer
    // clean, so the number alone is never written.
    int32_t OriginalNumber() const;
    void SetOriginalNumber(int32_t Value);
    int32_t ID() const;
    void SetID(int32_t Value);
    TMD5Digest Hash() const;
    void SetHash(const TMD5Digest &Value);

private:
    TDataFile &FDataFile;
};

} // namespace engine
