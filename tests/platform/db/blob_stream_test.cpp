/*
 * Exercises the streams a dataset creates over a BLOB field, from the edit buffer to the posted
 * row and back. Bytes written through a stream are compared with the row kept by the vector
 * dataset and with what a reading stream and the field itself return after a reopen. The other
 * tests cover appending within an edit, streams that outlive the edit or the dataset, and the
 * exact errors for a wrong state, field or mode.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/db/blob_stream.h"
#include "platform/rtl/encoding.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;

// A table of an id and one BLOB column of the given type, open.
struct BlobTable {
    TVectorDataSet data;
    TField *id, *blob;
    explicit BlobTable(TFieldType type) {
        // The name matters: the error tests expect it as the component name of each exception.
        data.SetName("Notes");
        data.FieldDefs().Add("ID", ftInteger);
        data.FieldDefs().Add("BODY", type);
        data.Open();
        // The field pointers are looked up once the dataset is open. A test that closes and
        // reopens it looks up the field again.
        id = data.FieldByName("ID");
        blob = data.FieldByName("BODY");
    }
};

// Rewinds first, so the result does not depend on where the stream stood, and leaves the position
// at the end.
TBytes ReadAll(rtl::TStream &stream) {
    TBytes out(static_cast<std::size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

// Splits the data so that a stream has to join several writes: one megabyte goes in as 16 chunks
// of 65,536 bytes. Empty data makes no write at all.
void WriteInChunks(rtl::TStream &stream, const TBytes &bytes) {
    const std::size_t chunk = 65'536;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        stream.WriteBuffer(bytes.data() + at, static_cast<int64_t>(std::min(chunk, bytes.size() - at)));
}

TBytes BytesOf(const std::string &text) {
    return TBytes(text.begin(), text.end());
}

TEST(BlobStream, WrittenBytesArePostedAndReadBackBothWays) {
    TBytes big(1 << 20);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(65);
    for (std::uint8_t &b : big)
        b = static_cast<std::uint8_t>(random());
    const std::string accents = "Açúcar, pão e café para São Paulo — 1º lote\r\nObs.: entregar às 8h";
    struct Case {
        const char *name;
        TFieldType type;
        TBytes bytes;
    } cases[] = {
        {"empty", ftBlob, {}},
        {"small with a zero byte", ftBlob, {'a', 'b', 0, 'c'}},
        {"one megabyte", ftBlob, big},
        {"memo with accents", ftMemo, BytesOf(rtl::Utf8ToCp1252(accents))},
    };
    for (const Case &c : cases) {
        // Freed before the post, or still open when the dataset posts.
        for (bool freedFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (freedFirst ? ", stream freed first" : ", stream open at post"));
            BlobTable t(c.type);
            t.data.Append();
            t.id->SetAsInteger(1);
            // The field holds a value before the stream is made, so the size of 0 checked below
            // shows that bmWrite starts empty instead of keeping the old bytes. In the empty case
            // this also proves that creating the stream is enough to clear the field.
            t.blob->SetAsBytes(BytesOf("old text the stream replaces"));
            std::unique_ptr<rtl::TStream> writer = t.data.CreateBlobStream(t.blob, bmWrite);
            EXPECT_EQ(writer->Size(), 0);
            WriteInChunks(*writer, c.bytes);
            if (freedFirst)
                writer.reset();
            t.data.Post();
            writer.reset(); // after the post it writes nothing more
            // An ASSERT, because the next line indexes the first row and must not run without one.
            ASSERT_EQ(t.data.Rows.size(), 1u);
            EXPECT_EQ(t.data.Rows[0].Blob, c.bytes);

            // Reopening makes the reads below come from the posted row and not from what the edit
            // left behind.
            t.data.Close();
            t.data.Open();
            t.blob = t.data.FieldByName("BODY");
            std::unique_ptr<rtl::TStream> reader = t.data.CreateBlobStream(t.blob, bmRead);
            EXPECT_EQ(ReadAll(*reader), c.bytes);
            EXPECT_EQ(t.blob->AsBytes(), c.bytes);
            if (c.type == ftMemo) {
                // The memo holds code page 1252 bytes and AsString returns them unconverted, so
                // the test turns them into UTF-8 before comparing.
                EXPECT_EQ(rtl::Cp1252ToUtf8(t.blob->AsString()), accents);
                EXPECT_EQ(t.blob->Value(), Variant(rtl::Utf8ToCp1252(accents)));
            }
        }
    }
}

TEST(BlobStream, ReadWriteStreamsKeepTheBytesAndAppendAtTheEnd) {
    BlobTable t(ftMemo);
    t.data.Append();
    t.blob->SetAsString("first");
    t.data.Post();
    t.data.Edit();
    {
        // The inner block frees the stream before the field is checked, so the appended text must
        // have reached the edit buffer by then.
        std::unique_ptr<rtl::TStream> s = t.data.CreateBlobStream(t.blob, bmReadWrite);
        EXPECT_EQ(ReadAll(*s), BytesOf("first"));
        // bmReadWrite keeps the existing bytes, and writing goes on from the current position. At
        // the end, ", second" adds its 8 bytes after "first".
        s->Seek(0, rtl::TSeekOrigin::soEnd);
        s->WriteBuffer(", second", 8);
    }
    EXPECT_TRUE(t.data.Modified());
    EXPECT_EQ(t.blob->AsString(), "first, second");
    {
        // A second stream in the same edit sees the first one's change.
        std::unique_ptr<rtl::TStream> s = t.data.CreateBlobStream(t.blob, bmReadWrite);
        s->Seek(0, rtl::TSeekOrigin::soEnd);
        s->WriteBuffer("!", 1);
        s->SetSize(s->Size()); // the same size changes nothing more
    }
    t.data.Post();
    EXPECT_EQ(t.data.Rows[0].Blob, BytesOf("first, second!"));

    // A stream made in the edit and kept past a cancel changes nothing.
    t.data.Edit();
    std::unique_ptr<rtl::TStream> late = t.data.CreateBlobStream(t.blob, bmWrite);
    late->WriteBuffer("lost", 4);
    t.data.Cancel();
    // After the cancel a write reports 0 bytes taken instead of throwing.
    EXPECT_EQ(late->Write("more", 4), 0);
    // Freed before the checks, so that the destructor too is shown to write nothing back.
    late.reset();
    EXPECT_EQ(t.blob->AsString(), "first, second!");
    EXPECT_EQ(t.data.Rows[0].Blob, BytesOf("first, second!"));
}

TEST(BlobStream, StreamsInTheWrongSituationFailClearly) {
    BlobTable t(ftBlob);
    t.data.Append();
    t.id->SetAsInteger(1);
    t.blob->SetAsBytes(BytesOf("kept"));
    t.data.Post();

    // Runs `make` and demands an EDatabaseError with exactly this message, raised in the name of
    // "Notes". An exception of another type is not caught here and fails the test.
    auto failsWith = [&](const std::string &message, auto &&make) {
        try {
            make();
            ADD_FAILURE() << "no error, expected: " << message;
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(std::string(e.what()), message);
            EXPECT_EQ(e.ComponentName(), "Notes");
        }
    };
    // Browse mode reads but does not write.
    EXPECT_EQ(ReadAll(*t.data.CreateBlobStream(t.blob, bmRead)), BytesOf("kept"));
    for (TBlobStreamMode mode : {bmWrite, bmReadWrite})
        failsWith("Dataset not in edit or insert mode", [&] { t.data.CreateBlobStream(t.blob, mode); });
    failsWith("Field 'ID' is not a BLOB field", [&] { t.data.CreateBlobStream(t.id, bmRead); });
    {
        std::unique_ptr<rtl::TStream> reader = t.data.CreateBlobStream(t.blob, bmRead);
        failsWith("Field 'BODY' was opened for reading", [&] { reader->Write("x", 1); });
    }
    // The dataset enters edit mode first, so that the read-only flag is what refuses the stream
    // and not the browse state.
    t.data.Edit();
    t.blob->SetReadOnly(true);
    failsWith("Field 'BODY' cannot be modified", [&] { t.data.CreateBlobStream(t.blob, bmWrite); });
    // Lifts the flag again so that the field is left as the test found it.
    t.blob->SetReadOnly(false);
    t.data.Cancel();

    // A stream kept past the dataset's close and free touches neither.
    auto *other = new TVectorDataSet;
    other->FieldDefs().Add("B", ftBlob);
    other->Open();
    other->Append();
    std::unique_ptr<rtl::TStream> orphan = other->CreateBlobStream(other->FieldByName("B"), bmWrite);
    other->Close();
    delete other;
    EXPECT_EQ(orphan->Write("x", 1), 0);
    // Destroying the stream is part of the check, since it must not reach back into the deleted
    // dataset.
    orphan.reset();

    TVectorDataSet closed;
    // Named like the table above because failsWith also compares the component name.
    closed.SetName("Notes");
    // A field declared by hand gives CreateBlobStream something to be called with although the
    // dataset was never opened.
    auto *declared = new TBlobField(&closed); // owned by the dataset
    declared->SetFieldName("BODY");
    declared->SetDataSet(&closed);
    failsWith("Cannot perform this operation on a closed dataset", [&] { closed.CreateBlobStream(declared, bmRead); });
}

} // namespace
} // namespace db
