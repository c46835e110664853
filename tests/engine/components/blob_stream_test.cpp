// BLOB streams over the fields of engine datasets: values of sizes around a
// block's payload written in chunks and read back, two streams in one edit,
// and the rules of the modes, positions and sizes.
#include <gtest/gtest.h>

#include <random>

#include "dataset_fixture.h"
#include "engine/components/blob_stream.h"
#include "engine/storage/tables/blob_file.h"
#include "error_text.h"
#include "platform/rtl/exceptions.h"

namespace engine::testing {
namespace {

std::string Noise(size_t Size, uint32_t Seed) {
    std::mt19937 random(Seed);
    std::string bytes(Size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

class BlobStreams : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{1, "um", 1, "primeira nota"}, {2, "dois", 2}});
    }
    db::TField *Notes(TDUVUZODataSet &DataSet) { return DataSet.FieldByName("Notes"); }
    // The memo of the current record read whole through a stream.
    std::string ReadAll(TDUVUZODataSet &DataSet) {
        auto stream = DataSet.CreateBlobStream(Notes(DataSet), db::bmRead);
        rtl::TMemoryStream copy;
        copy.CopyFrom(*stream, 0);
        return copy.Bytes();
    }
};

TEST_F(BlobStreams, ValuesAroundTheBlockPayloadRoundTripInChunks) {
    const int payload = 64 - static_cast<int>(BlockHeaderSize);
    const std::vector<int> sizes = {0, 1, payload - 1, payload, payload + 1, 3 * payload + 7, 2000};
    {
        auto items = OpenItems();
        for (size_t i = 0; i < sizes.size(); ++i) {
            items->Append();
            items->FieldByName("Code")->SetAsInteger(100 + int(i));
            const std::string value = Noise(size_t(sizes[i]), uint32_t(i));
            {
                auto stream = items->CreateBlobStream(Notes(*items), db::bmWrite);
                std::mt19937 random(uint32_t(i) + 50);
                for (size_t at = 0; at < value.size();) {
                    const size_t chunk = std::min<size_t>(1 + random() % 40, value.size() - at);
                    stream->WriteBuffer(value.data() + at, int64_t(chunk));
                    at += chunk;
                }
                EXPECT_EQ(stream->Size(), int64_t(value.size()));
            }
            items->Post();
        }
    }
    auto items = OpenItems();
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("size " + std::to_string(sizes[i]));
        ASSERT_TRUE(items->Locate("Code", db::Variant(100 + int(i))));
        EXPECT_EQ(ReadAll(*items), Noise(size_t(sizes[i]), uint32_t(i)));
        EXPECT_EQ(Notes(*items)->IsNull(), sizes[i] == 0);
    }
}

TEST_F(BlobStreams, TwoStreamsInOneEditPostTogetherAndCancelDiscardsThem) {
    auto items = OpenItems();
    items->First();
    items->Edit();
    {
        auto first = items->CreateBlobStream(Notes(*items), db::bmWrite);
        first->WriteBuffer("abc", 3);
    }
    {
        // The second stream takes the value the first left open.
        auto second = items->CreateBlobStream(Notes(*items), db::bmReadWrite);
        EXPECT_EQ(second->Size(), 3);
        second->Seek(0, rtl::TSeekOrigin::soEnd);
        second->WriteBuffer("def", 3);
    }
    EXPECT_EQ(ReadAll(*items), "abcdef");
    items->Post();
    EXPECT_EQ(ReadAll(*items), "abcdef");

    items->Edit();
    {
        auto stream = items->CreateBlobStream(Notes(*items), db::bmWrite);
        stream->WriteBuffer("xyz", 3);
    }
    items->Cancel();
    EXPECT_EQ(ReadAll(*items), "abcdef");
    auto again = OpenItems();
    again->First();
    EXPECT_EQ(ReadAll(*again), "abcdef");
}

TEST_F(BlobStreams, ModesFollowTheirRules) {
    auto items = OpenItems();
    items->First();
    // Browse state: reading gives the whole value, writing is refused.
    EXPECT_EQ(ReadAll(*items), "primeira nota");
    EXPECT_EQ(ErrorOf([&] { items->CreateBlobStream(Notes(*items), db::bmWrite); }),
              "Table is not in edit or insert mode");
    items->Edit();
    Notes(*items)->SetReadOnly(true);
    EXPECT_EQ(ErrorOf([&] { items->CreateBlobStream(Notes(*items), db::bmReadWrite); }),
              "Field 'Notes' cannot be modified");
    Notes(*items)->SetReadOnly(false);
    {
        // A writing stream empties the memo before its first write.
        auto stream = items->CreateBlobStream(Notes(*items), db::bmWrite);
        EXPECT_EQ(stream->Size(), 0);
    }
    items->Cancel();
    EXPECT_EQ(ReadAll(*items), "primeira nota");
}

TEST_F(BlobStreams, PositionsAndSizes) {
    auto items = OpenItems();
    items->First();
    items->Edit();
    auto stream = items->CreateBlobStream(Notes(*items), db::bmReadWrite);
    auto *blob = static_cast<TDUVUZOBlobStream *>(stream.get());
    // Reading at or past the end gives 0, so a copy ends cleanly.
    char buffer[8];
    EXPECT_EQ(stream->Seek(0, rtl::TSeekOrigin::soEnd), 13);
    EXPECT_EQ(stream->Read(buffer, 8), 0);
    EXPECT_EQ(stream->Seek(5, rtl::TSeekOrigin::soCurrent), 18);
    EXPECT_EQ(stream->Read(buffer, 8), 0);
    EXPECT_THROW(stream->Seek(-1, rtl::TSeekOrigin::soBeginning), rtl::EStreamError);
    EXPECT_THROW(stream->Seek(-20, rtl::TSeekOrigin::soEnd), rtl::EStreamError);
    // The current size changes nothing.
    stream->SetSize(13);
    EXPECT_FALSE(blob->Modified());
    // A larger size grows from the old end with zeros.
    stream->SetSize(16);
    EXPECT_TRUE(blob->Modified());
    stream->SetPosition(0);
    std::string grown(16, 'x');
    EXPECT_EQ(stream->Read(grown.data(), 16), 16);
    EXPECT_EQ(grown, std::string("primeira nota") + std::string(3, '\0'));
    // Seek to the end and write appends; Truncate cuts at the position.
    stream->Seek(0, rtl::TSeekOrigin::soEnd);
    stream->WriteBuffer("!", 1);
    EXPECT_EQ(stream->Size(), 17);
    stream->SetPosition(8);
    blob->Truncate();
    EXPECT_EQ(stream->Size(), 8);
    stream.reset();
    items->Post();
    EXPECT_EQ(ReadAll(*items), "primeira");
}

} // namespace
} // namespace engine::testing
