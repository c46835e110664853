/*
 * Resizes a BLOB value held in memory and swaps its bytes for their compressed or decompressed
 * form. Both conversions hand the value to the engine, get back a separate allocation and pass it
 * to Replace; a value with no bytes or no compression level stays as it is.
 */
#include "engine/storage/tables/blob_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/storage/compressed_copy.h"
#include "engine/storage/tables/field_definition.h"

namespace engine {

namespace {

// The most a deflate stream expands: a little over 1032 output bytes per
// input byte.
constexpr uint64_t MaxInflateRatio = 1032;
constexpr uint64_t LargestBlob = INT32_MAX;

struct MallocFree {
    void operator()(void *P) const { std::free(P); }
};

// Takes over Bytes, which must come from malloc. Ownership is taken before the assign, so the
// memory is freed even when growing Value throws.
void Replace(std::vector<uint8_t> &Value, void *Bytes, uint32_t Count) {
    std::unique_ptr<void, MallocFree> owned(Bytes);
    const auto *p = static_cast<const uint8_t *>(Bytes);
    Value.assign(p, p + Count);
}

} // namespace

TBlobBuffer::TBlobBuffer(TDataEngine &Engine, TDataCursor *Owner) : FEngine(Engine), FDataCursor(Owner) {}

void TBlobBuffer::SetSize(int32_t Value) {
    size_t size = static_cast<size_t>(std::max(Value, 0));
    if (size == FBuffer.size())
        return;
    FIsDirty = true;
    FBuffer.resize(size, 0);
}

void TBlobBuffer::SaveBuffer() {
    FOldBuffer = FBuffer;
}

uint8_t TBlobBuffer::CompressionLevel() const {
    return FFieldDefinition != nullptr ? FFieldDefinition->Compression : 0;
}

void TBlobBuffer::CompressBuffer() {
    uint8_t level = CompressionLevel();
    if (level == 0 || FBuffer.empty())
        return;
    void *out = nullptr;
    uint32_t outBytes = 0;
    Compress(FEngine, FBuffer.data(), static_cast<uint32_t>(FBuffer.size()), level, out, outBytes);
    Replace(FBuffer, out, outBytes);
}

void TBlobBuffer::DecompressBuffer() {
    if (CompressionLevel() == 0 || FBuffer.empty())
        return;
    // 100 stored bytes give a bound of 100 * 1032 + 1024 = 104224. The product is made in 64 bits,
    // then capped so that the result still fits the int32_t of Size().
    uint64_t bound = std::min<uint64_t>(uint64_t(FBuffer.size()) * MaxInflateRatio + 1024, LargestBlob);
    void *out = nullptr;
    uint32_t outBytes = 0;
    Decompress(FEngine, FBuffer.data(), static_cast<uint32_t>(FBuffer.size()), out, outBytes,
               static_cast<uint32_t>(bound));
    Replace(FBuffer, out, outBytes);
}

} // namespace engine
