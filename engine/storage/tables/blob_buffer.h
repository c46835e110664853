// The value of one BLOB field of one record as a cursor holds it: the bytes,
// a saved copy for cancelling and for the old value, and the value's place
// in the BLOB file. Values are compressed at the field's level when written
// and decompressed when read.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/safe_object.h"

namespace engine {

class TDataCursor;
class TDataEngine;
struct TFieldDefinition;

// How a BLOB handle was opened.
enum TBlobOpenMode : uint8_t { bmReadOnly = 1, bmReadWrite = 2, bmCopy = 3 };

class TBlobBuffer : public TSafeObject {
public:
    // The engine compresses and decompresses; Owner is the cursor that
    // holds the buffer.
    TBlobBuffer(TDataEngine &Engine, TDataCursor *Owner);

    TDataCursor *DataCursor() const { return FDataCursor; }
    uint8_t *Buffer() { return FBuffer.data(); }
    const uint8_t *Buffer() const { return FBuffer.data(); }
    const uint8_t *OldBuffer() const { return FOldBuffer.data(); }
    bool IsDirty() const { return FIsDirty; }
    void SetIsDirty(bool Value) { FIsDirty = Value; }
    int32_t Signature() const { return FSignature; }
    void SetSignature(int32_t Value) { FSignature = Value; }
    const TFieldDefinition *FieldDefinition() const { return FFieldDefinition; }
    void SetFieldDefinition(const TFieldDefinition *Value) { FFieldDefinition = Value; }
    int32_t BlockNumber() const { return FBlockNumber; }
    void SetBlockNumber(int32_t Value) { FBlockNumber = Value; }
    int32_t RecordNumber() const { return FRecordNumber; }
    void SetRecordNumber(int32_t Value) { FRecordNumber = Value; }
    int32_t Size() const { return static_cast<int32_t>(FBuffer.size()); }
    // A change marks the value dirty; growing zero-fills the new bytes.
    // Negative sizes count as 0.
    void SetSize(int32_t Value);
    int32_t OldSize() const { return static_cast<int32_t>(FOldBuffer.size()); }
    uint8_t OpenMode() const { return FOpenMode; }
    void SetOpenMode(uint8_t Value) { FOpenMode = Value; }
    uint16_t UseCount() const { return FUseCount; }
    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0)
            --FUseCount;
    }
    bool EngineAllocated() const { return FEngineAllocated; }
    void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }
    int32_t RemoteID() const { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }

    // The old value becomes a copy of the current one.
    void SaveBuffer();
    // With a compression level on the field and bytes to work on, the value
    // is replaced by its compressed (decompressed) form. Decompressing
    // never produces more than a zlib stream of the stored size can hold,
    // so a damaged value cannot make it allocate without end (15002).
    void CompressBuffer();
    void DecompressBuffer();

private:
    uint8_t CompressionLevel() const;

    TDataEngine &FEngine;
    TDataCursor *FDataCursor;
    bool FIsDirty = false;
    int32_t FSignature = 0;
    const TFieldDefinition *FFieldDefinition = nullptr;
    int32_t FBlockNumber = 0;
    int32_t FRecordNumber = 0;
    std::vector<uint8_t> FBuffer;
    std::vector<uint8_t> FOldBuffer;
    uint8_t FOpenMode = 0;
    uint16_t FUseCount = 0;
    bool FEngineAllocated = false;
    int32_t FRemoteID = 0;
};

} // namespace engine
