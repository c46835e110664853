/*
 * Checks TBlobBuffer, which holds one BLOB value, tracks its size and changes, and compresses it
 * at the level set in its field definition. The fixture makes a buffer tied to such a definition;
 * the tests fill it, compress or decompress it in place, and compare the bytes. Results are also
 * held against zlib itself, and a decompress callback stands in for inflating where the output
 * length must be controlled.
 */
#include "engine/storage/tables/blob_buffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/field_definition.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::ErrorOf;
using testing::TestEngineComponent;

using Bytes = std::vector<uint8_t>;

// Repeats a phrase of 32 characters, so that longer values compress to a small fraction of their
// size.
Bytes Text(size_t Count) {
    Bytes bytes(Count);
    for (size_t i = 0; i < Count; ++i)
        bytes[i] = static_cast<uint8_t>("observacoes do pedido de compra "[i % 32]);
    return bytes;
}

Bytes Value(const TBlobBuffer &Blob) {
    return Bytes(Blob.Buffer(), Blob.Buffer() + Blob.Size());
}

// The size comes first, because it provides the room that the copy fills. An empty value skips the
// copy, as memcpy must not be given a null pointer even for 0 bytes.
void Assign(TBlobBuffer &Blob, const Bytes &Bytes) {
    Blob.SetSize(static_cast<int32_t>(Bytes.size()));
    if (!Bytes.empty())
        std::memcpy(Blob.Buffer(), Bytes.data(), Bytes.size());
}

class BlobBuffer : public ::testing::Test {
protected:
    // A buffer of a memo field compressed at the level.
    std::unique_ptr<TBlobBuffer> Make(uint8_t Compression) {
        // The definition is held by pointer, so its address stays the same when the vector grows,
        // and it outlives the buffers, which are locals of the tests.
        FFields.push_back(std::make_unique<TFieldDefinition>());
        FFields.back()->DataType = dtBlob;
        FFields.back()->Compression = Compression;
        auto blob = std::make_unique<TBlobBuffer>(FComponent.Engine(), nullptr);
        blob->SetFieldDefinition(FFields.back().get());
        return blob;
    }

    TestEngineComponent FComponent;
    std::vector<std::unique_ptr<TFieldDefinition>> FFields;
};

TEST_F(BlobBuffer, SizeGrowsWithZerosAndMarksTheValueChanged) {
    auto blobOwned = Make(0);
    TBlobBuffer &blob = *blobOwned;
    EXPECT_EQ(blob.Size(), 0);
    EXPECT_FALSE(blob.IsDirty());
    blob.SetSize(0);
    EXPECT_FALSE(blob.IsDirty()) << "no change";
    blob.SetSize(10);
    EXPECT_TRUE(blob.IsDirty());
    EXPECT_EQ(Value(blob), Bytes(10, 0));
    // Byte 9 lies beyond the cut to 4 and inside the later size of 12, so it would show up as 7 if
    // the old bytes were kept.
    blob.Buffer()[9] = 7;
    blob.SetSize(4);
    blob.SetSize(12);
    EXPECT_EQ(Value(blob), Bytes(12, 0)) << "bytes cut off come back as zeros";
    blob.SetSize(-3);
    EXPECT_EQ(blob.Size(), 0);

    Assign(blob, Text(40));
    // Keeps a copy of the 40 bytes that the shorter value assigned next must not disturb.
    blob.SaveBuffer();
    Assign(blob, Text(5));
    EXPECT_EQ(blob.OldSize(), 40);
    EXPECT_EQ(Bytes(blob.OldBuffer(), blob.OldBuffer() + 40), Text(40));

    blob.IncUseCount();
    blob.DecUseCount();
    // One release more than there were uses must stop at 0 and not go negative.
    blob.DecUseCount();
    EXPECT_EQ(blob.UseCount(), 0);
}

// The stored form is a zlib stream at the field's level, which zlib itself
// reads back.
TEST_F(BlobBuffer, CompressesAtTheFieldsLevel) {
    for (uint8_t level : {1, 6, 9}) {
        auto blobOwned = Make(level);
        TBlobBuffer &blob = *blobOwned;
        Bytes plain = Text(5000);
        Assign(blob, plain);
        blob.CompressBuffer();
        EXPECT_LT(blob.Size(), 500) << int(level);

        // Compressing the same bytes with zlib directly must give an identical stream, not just
        // one that inflates to the same value.
        Bytes theirs(compressBound(plain.size()));
        uLongf theirSize = theirs.size();
        ASSERT_EQ(compress2(theirs.data(), &theirSize, plain.data(), plain.size(), level), Z_OK);
        theirs.resize(theirSize);
        EXPECT_EQ(Value(blob), theirs) << int(level);

        blob.DecompressBuffer();
        EXPECT_EQ(Value(blob), plain) << int(level);
    }
}

TEST_F(BlobBuffer, NothingToCompress) {
    // Level 0 means no compression, so both calls must leave the value as it is.
    auto plainOwned = Make(0);
    TBlobBuffer &plain = *plainOwned;
    Assign(plain, Text(300));
    plain.CompressBuffer();
    EXPECT_EQ(Value(plain), Text(300));
    plain.DecompressBuffer();
    EXPECT_EQ(Value(plain), Text(300));

    auto emptyOwned = Make(6);
    TBlobBuffer &empty = *emptyOwned;
    empty.CompressBuffer();
    empty.DecompressBuffer();
    EXPECT_EQ(empty.Size(), 0);
}

TEST_F(BlobBuffer, DamagedValueIsRefused) {
    auto blobOwned = Make(6);
    TBlobBuffer &blob = *blobOwned;
    Assign(blob, Text(100));
    // Plain text is not a zlib stream, so inflating fails.
    EXPECT_EQ(ErrorOf([&] { blob.DecompressBuffer(); }), DUVUZO_UNCOMPRESS);
    EXPECT_EQ(Value(blob), Text(100)) << "the stored value stays";
}

// Inflating is bounded by the stored length: a value that claims to expand
// beyond what any zlib stream of its size can hold is refused.
TEST_F(BlobBuffer, InflatingIsBoundedByTheStoredLength) {
    uint32_t produce = 0;
    FComponent.Engine().SetDecompressCallback(
        0, [&](TCallbackClientData, const void *, uint32_t, void *&Out, uint32_t &OutBytes) {
            Out = std::calloc(produce, 1);
            OutBytes = produce;
        });
    auto blobOwned = Make(6);
    TBlobBuffer &blob = *blobOwned;
    Assign(blob, Bytes(10, 1));
    // The largest output accepted for 10 stored bytes is 10 * 1032 + 1024 = 11344. One byte more,
    // 11345, is refused below.
    produce = 10 * 1032 + 1024;
    blob.DecompressBuffer();
    EXPECT_EQ(blob.Size(), int32_t(produce));

    // The first call replaced the value with its 11344 bytes, so the 10 stored bytes are put back
    // to get the same limit again.
    Assign(blob, Bytes(10, 1));
    produce += 1;
    EXPECT_EQ(ErrorOf([&] { blob.DecompressBuffer(); }), DUVUZO_UNCOMPRESS);
    EXPECT_EQ(blob.Size(), 10);
}

} // namespace
} // namespace engine
