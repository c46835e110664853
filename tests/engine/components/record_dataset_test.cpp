// The record dataset and trigger record over a record buffer the engine
// owns: fields numbered physically without hidden ones, one record, writes
// straight into the buffer while editing and none in browse state.
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/record_dataset.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/md5.h"
#include "platform/rtl/scope_exit.h"

namespace engine::testing {
namespace {

class RecordDataSets : public DataSetTest {
protected:
    // FCursor must be open before its RecordSize is used, and the buffer must have that full size
    // before GetNextRecord writes the record into it.
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{7, "sete", 70, "nota"}});
        FCursor = std::make_unique<TDataCursor>(*FDatabase->Handle());
        FCursor->SetTableName("itens");
        FCursor->OpenCursor();
        FBuffer.assign(size_t(FCursor->RecordSize()), 0);
        FCursor->SetToBegin();
        ASSERT_EQ(FCursor->GetNextRecord(FBuffer.data()), 0);
    }
    // FRecord was given raw pointers to the cursor and a record buffer, so it goes first. The
    // cursor was built on the database's handle, so it is closed and freed before the base fixture
    // tears down.
    void TearDown() override {
        FRecord.reset();
        FCursor->CloseCursor(false);
        FCursor.reset();
        DataSetTest::TearDown();
    }
    // Reads the bytes through the cursor and not through the dataset, which shows whether a field
    // write really reached FBuffer. The blank flag is discarded.
    int32_t ShelfInBuffer() {
        int32_t shelf = 0;
        bool blank = true;
        FCursor->GetPhysicalField(ItemShelf, FBuffer.data(), &shelf, blank);
        return shelf;
    }

    std::unique_ptr<TDataCursor> FCursor;
    std::vector<uint8_t> FBuffer;
    std::unique_ptr<TDUVUZORecord> FRecord = std::make_unique<TDUVUZORecord>();
};

TEST_F(RecordDataSets, AHiddenFieldIsLeftOutAndTheOthersKeepTheirPhysicalNumbers) {
    // The table's own definition, marked hidden for the length of the test.
    bool &hidden = FCursor->GetPhysicalFieldDefinition(ItemName)->Hidden;
    hidden = true;
    // The flag sits in the cursor's own definition, so it has to be put back while the cursor
    // still exists; TearDown runs after this scope ends.
    rtl::TAtExit shown([&] { hidden = false; });
    FRecord->BindRecord(FCursor.get(), 1, true, FBuffer.data(), nullptr);
    EXPECT_EQ(FRecord->GetFieldNames(), (std::vector<std::string>{"Code", "Notes", "Shelf"}));
    EXPECT_EQ(FRecord->FieldByName("Shelf")->FieldNo(), ItemShelf);
    EXPECT_EQ(FRecord->FieldByName("Shelf")->AsInteger(), 70);
    EXPECT_EQ(FRecord->FieldByName("Notes")->AsString(), "nota");
    EXPECT_EQ(FRecord->RecNo(), 1);
}

TEST_F(RecordDataSets, OneRecordWhoseFieldsChangeOnlyWhileEditing) {
    FRecord->BindRecord(FCursor.get(), 1, true, FBuffer.data(), nullptr);
    TDUVUZORecordDataSet &dataSet = FRecord->RecordDataSet();
    EXPECT_EQ(dataSet.RecordCount(), 1);
    EXPECT_EQ(FRecord->FieldByName("Code")->AsInteger(), 7);
    // Stepping past the single record sets Eof, yet the field still reads 7 from the bound buffer.
    dataSet.Next();
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_EQ(FRecord->FieldByName("Code")->AsInteger(), 7);

    const std::vector<uint8_t> before = FBuffer;
    // The exception is accepted but not required; what decides is that the buffer stays byte for
    // byte the same.
    try {
        FRecord->FieldByName("Shelf")->SetAsInteger(1);
    } catch (const db::EDatabaseError &) {
    }
    EXPECT_EQ(FBuffer, before);

    FRecord->EditRecord();
    EXPECT_TRUE(FRecord->IsRecordEditing());
    FRecord->FieldByName("Shelf")->SetAsInteger(71);
    // The value is in the buffer before EndRecordEdit, so no separate post step copies it there.
    EXPECT_EQ(ShelfInBuffer(), 71);
    FRecord->EndRecordEdit();
    EXPECT_FALSE(FRecord->IsRecordEditing());
    EXPECT_EQ(ShelfInBuffer(), 71);
    EXPECT_EQ(FRecord->FieldByName("Shelf")->AsInteger(), 71);

    // An MD5 digest has 16 bytes and each gives two hex digits, hence 32.
    EXPECT_EQ(FRecord->RecordHash().size(), 32u);
    EXPECT_EQ(FRecord->RecordHash(), MD5DigestToHexString(TDataCursor::GetRecordHash(FBuffer.data())));
    EXPECT_EQ(FRecord->RecordID(), TDataCursor::GetRecordID(FBuffer.data()));

    // Binding another record refreshes the open dataset.
    std::vector<uint8_t> other = FBuffer;
    // Only the copy gets code 8 while FBuffer keeps 7, so reading 8 proves the record now looks at
    // the new buffer.
    int32_t code = 8;
    FCursor->PutPhysicalField(ItemCode, other.data(), &code);
    FRecord->BindRecord(FCursor.get(), 2, true, other.data(), nullptr);
    EXPECT_EQ(FRecord->FieldByName("Code")->AsInteger(), 8);
    EXPECT_EQ(FRecord->RecNo(), 2);
}

TEST_F(RecordDataSets, AWritingStreamOutsideAnEditReads) {
    FRecord->BindRecord(FCursor.get(), 1, true, FBuffer.data(), nullptr);
    // There was no EditRecord, so even with bmWrite the stream delivers the stored text.
    auto stream = FRecord->CreateBlobStream(FRecord->FieldByName("Notes"), db::bmWrite);
    rtl::TMemoryStream copy;
    copy.CopyFrom(*stream, 0);
    EXPECT_EQ(copy.Bytes(), "nota");
    db::TBytes bytes;
    // The result is the length in bytes, 4 for "nota".
    EXPECT_EQ(FRecord->GetBlobFieldData(ItemNotes, bytes), 4);
}

} // namespace
} // namespace engine::testing
