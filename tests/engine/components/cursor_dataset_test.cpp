// The cursor-backed dataset over a real table: opening, fetching, counts and
// numbers, bookmarks, field access by state, the edit cycle, copying on
// append, switching the index, and the record hash against OpenSSL's MD5.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>

#include "dataset_fixture.h"
#include "engine/components/engine_component.h"
#include "engine/storage/tables/record.h"
#include "error_text.h"
#include "platform/rtl/streams.h"

namespace engine::testing {
namespace {

// Four rows of code, name, shelf and, for two of them, notes. They are added out of code order, so
// a test that sees 10, 20, 30, 40 is seeing an index at work and not the order of insertion.
class CursorDataSet : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{30, "cedro", 2, "pinho"}, {10, "abeto", 5}, {20, "Bambu", 1, "longo"}, {40, "damasco", 3}});
    }
};

TEST_F(CursorDataSet, OpeningWithoutACursorIsRefused) {
    TTableDataSet dataSet(*FDatabase, "itens");
    // Makes the open come back without a cursor handle. The dataset has to turn that into an error
    // and stay inactive, not end up half open.
    dataSet.ReturnNoCursor = true;
    EXPECT_EQ(ErrorOf([&] { dataSet.Open(); }), "Error creating table handle");
    EXPECT_FALSE(dataSet.Active());
}

TEST_F(CursorDataSet, ShowsTheTableInTheIndexOrder) {
    auto items = OpenItems();
    ASSERT_EQ(items->FieldCount(), 4);
    EXPECT_EQ(items->Fields(2)->FieldName(), "Notes");
    EXPECT_EQ(items->Fields(2)->DataType(), db::ftMemo);
    EXPECT_EQ(Codes(*items), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(items->RecordCount(), 4);
    EXPECT_TRUE(items->IsSequenced());
    // Codes has read through the rows by now, so the position is set again before single fields
    // are checked.
    items->First();
    EXPECT_EQ(items->FieldByName("Name")->AsString(), "abeto");
    EXPECT_TRUE(items->FieldByName("Notes")->IsNull());
    items->Next();
    EXPECT_EQ(items->FieldByName("Notes")->AsString(), "longo");
    EXPECT_EQ(items->KeySize(), items->Handle()->KeySize());
    EXPECT_EQ(items->IndexFieldCount(), 1);

    auto byShelf = OpenItems("ByShelfDown");
    // The shelves of codes 10, 40, 30 and 20 are 5, 3, 2 and 1, so this is the descending order of
    // Shelf.
    EXPECT_EQ(Codes(*byShelf), (std::vector<int32_t>{10, 40, 30, 20}));
}

TEST_F(CursorDataSet, DescriptionsBecomeDisplayLabelsWhenAsked) {
    TTableDataSet items(*FDatabase, "itens");
    items.Open();
    EXPECT_EQ(items.FieldByName("Name")->DisplayLabel(), "Name");
    // Switching the option on relabels the fields of a dataset that is already open. The reopening
    // further down checks the other path, where the labels are set while the dataset opens.
    items.SetAutoDisplayLabels(true);
    EXPECT_EQ(items.FieldByName("Name")->DisplayLabel(), "Nome do item");
    EXPECT_EQ(items.FieldByName("Code")->DisplayLabel(), "Code");
    items.Close();
    items.Open();
    EXPECT_EQ(items.FieldByName("Name")->DisplayLabel(), "Nome do item");
}

TEST_F(CursorDataSet, RecordNumbersComeBackToTheirRecords) {
    auto items = OpenItems();
    int scrolls = 0;
    items->AfterScroll = [&](db::TDataSet &) { ++scrolls; };
    items->Last();
    EXPECT_EQ(items->RecNo(), 4);
    // Last may have scrolled, so the count starts again here. Going to the number that is already
    // current must not fire AfterScroll, while going to another must fire it exactly once.
    scrolls = 0;
    items->SetRecNo(4);
    EXPECT_EQ(scrolls, 0);
    items->SetRecNo(2);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), 20);
    EXPECT_EQ(items->RecNo(), 2);
}

TEST_F(CursorDataSet, BookmarksReturnAndCompare) {
    auto items = OpenItems();
    items->SetRecNo(3);
    const db::TBookmark third = items->GetBookmark();
    items->First();
    const db::TBookmark first = items->GetBookmark();
    EXPECT_EQ(items->CompareBookmarks(first, third), -1);
    EXPECT_EQ(items->CompareBookmarks(third, first), 1);
    EXPECT_EQ(items->CompareBookmarks(third, third), 0);
    // An empty bookmark compares as greater than a real one, giving -1 or 1 depending on the side
    // it stands on, and two empty ones are equal.
    EXPECT_EQ(items->CompareBookmarks(third, {}), -1);
    EXPECT_EQ(items->CompareBookmarks({}, third), 1);
    EXPECT_EQ(items->CompareBookmarks({}, {}), 0);
    items->GotoBookmark(third);
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), 30);
    EXPECT_TRUE(items->BookmarkValid(first));
}

TEST_F(CursorDataSet, FieldsAreWrittenOnlyWhileEditing) {
    auto items = OpenItems();
    EXPECT_EQ(ErrorOf([&] { items->FieldByName("Name")->SetAsString("x"); }), "Table is not in edit or insert mode");
    // The read-only flag is set before Edit, so the second refusal comes from the field itself:
    // the dataset is in edit state by then, and the state check passes.
    items->FieldByName("Shelf")->SetReadOnly(true);
    items->Edit();
    EXPECT_EQ(ErrorOf([&] { items->FieldByName("Shelf")->SetAsInteger(9); }), "Field 'Shelf' cannot be modified");
    items->Cancel();
}

TEST_F(CursorDataSet, EditsPostAndCancel) {
    {
        // The inner block ends this dataset before the next one opens, so the checks after it read
        // what was stored and not what one dataset remembers.
        auto items = OpenItems();
        items->Locate("Code", db::Variant(20));
        items->Edit();
        items->FieldByName("Name")->SetAsString("bambuzal");
        items->Post();
        // The second edit starts from the posted name, so cancelling it must bring back "bambuzal"
        // and neither "esquecido" nor the first name, "Bambu".
        items->Edit();
        items->FieldByName("Name")->SetAsString("esquecido");
        items->Cancel();
        EXPECT_EQ(items->FieldByName("Name")->AsString(), "bambuzal");
        // The first record is code 10. With it deleted, code 20 becomes the first row, which is
        // why the later First lands on the renamed item.
        items->First();
        items->Delete();
        EXPECT_EQ(items->RecordCount(), 3);
    }
    auto again = OpenItems();
    EXPECT_EQ(Codes(*again), (std::vector<int32_t>{20, 30, 40}));
    again->First();
    EXPECT_EQ(again->FieldByName("Name")->AsString(), "bambuzal");
}

TEST_F(CursorDataSet, CopyOnAppendStartsFromTheCurrentRecord) {
    auto items = OpenItems();
    items->SetCopyOnAppend(true);
    items->Locate("Code", db::Variant(30));
    // The new record starts with the values of record 30, its memo included. Code is changed
    // before Post so that the copy has a key of its own.
    items->Append();
    EXPECT_EQ(items->FieldByName("Name")->AsString(), "cedro");
    EXPECT_EQ(items->FieldByName("Notes")->AsString(), "pinho");
    items->FieldByName("Code")->SetAsInteger(50);
    items->Post();
    auto again = OpenItems();
    ASSERT_TRUE(again->Locate("Code", db::Variant(50)));
    EXPECT_EQ(again->FieldByName("Notes")->AsString(), "pinho");
    // The source is read again as well, because copying the memo must leave the source record with
    // its own text.
    ASSERT_TRUE(again->Locate("Code", db::Variant(30)));
    EXPECT_EQ(again->FieldByName("Notes")->AsString(), "pinho");
}

TEST_F(CursorDataSet, SwitchingTheIndexKeepsTheRecord) {
    auto items = OpenItems();
    items->Locate("Code", db::Variant(30));
    // The record is kept by identity: code 30 must stay current whatever place the new order gives
    // it.
    items->SwitchToIndex("ByShelfDown");
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), 30);
    EXPECT_EQ(Codes(*items), (std::vector<int32_t>{10, 40, 30, 20}));
    items->SwitchToIndex("ByNameNoCase");
    EXPECT_TRUE(items->CaseInsensitiveIndex());
    // Ignoring case, the names run abeto, Bambu, cedro, damasco, which matches the code order. By
    // byte values the capital B would put code 20 first.
    EXPECT_EQ(Codes(*items), (std::vector<int32_t>{10, 20, 30, 40}));
}

TEST_F(CursorDataSet, CalculatedFieldsClearedWithNoValueReadAsNull) {
    TTableDataSet items(*FDatabase, "itens");
    // The fields are created and attached by hand before Open, so the dataset uses these and the
    // calculated one can stand beside the table's columns. Notes is left out.
    auto *calc = static_cast<db::TIntegerField *>(db::CreateFieldOfType(db::ftInteger, &items));
    calc->SetFieldName("Twice");
    calc->SetFieldKind(db::TFieldKind::fkCalculated);
    calc->SetDataSet(&items);
    for (const char *name : {"Code", "Name", "Shelf"}) {
        db::TField *f = db::CreateFieldOfType(std::string(name) == "Name" ? db::ftString : db::ftInteger, &items);
        if (std::string(name) == "Name")
            f->SetSize(20);
        f->SetFieldName(name);
        f->SetDataSet(&items);
    }
    items.OnCalcFields = [](db::TDataSet &d) {
        const int code = d.FieldByName("Code")->AsInteger();
        d.FieldByName("Twice")->SetAsInteger(2 * code);
        // For code 20 the handler writes 40 and then clears it, so the field must read as null and
        // not show the value written just before. Codes 10 and 30 give 20 and 60.
        if (code == 20)
            d.FieldByName("Twice")->Clear();
    };
    items.Open();
    EXPECT_EQ(calc->AsInteger(), 20);
    items.Next();
    EXPECT_TRUE(calc->IsNull());
    items.Next();
    EXPECT_EQ(calc->AsInteger(), 60);
}

// The record's MD5 digest covers its columns after the header, BLOB columns
// as zeros; it is stored by an append and again by a modify.
TEST_F(CursorDataSet, RecordHashIsTheMD5OfTheColumns) {
    auto items = OpenItems();
    // Works out the digest independently from the active record's bytes. It must be called while
    // the dataset stands on the record whose hash is compared.
    auto expected = [&] {
        db::TRecordBuffer rec = nullptr;
        EXPECT_TRUE(items->GetActiveRecBuf(rec));
        TDataCursor &cursor = *items->Handle();
        // A copy, since the memo column is zeroed below and the dataset's own buffer must not
        // change.
        std::vector<uint8_t> copy(reinterpret_cast<uint8_t *>(rec),
                                  reinterpret_cast<uint8_t *>(rec) + cursor.GetPhysicalRecordSize());
        const TFieldDefinition &notes = *cursor.GetFieldDefinition(ItemNotes);
        // The column takes one byte more than DataSize from its offset, and all of it has to be
        // zero for the digests to agree.
        std::memset(copy.data() + notes.Offset, 0, size_t(notes.DataSize) + 1);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(copy.data() + RecordHeaderSize, copy.size() - RecordHeaderSize, digest, &size, EVP_md5(), nullptr);
        EXPECT_EQ(size, 16u);
        std::string hex;
        char pair[3];
        for (unsigned int i = 0; i < size; ++i) {
            const unsigned char b = digest[i];
            // Two upper-case digits for each byte, so 16 bytes give the 32 characters that
            // RecordHash is checked for. The array's third character holds the terminating zero.
            std::snprintf(pair, sizeof pair, "%02X", b);
            hex += pair;
        }
        return hex;
    };
    Append(*items, {60, "figo", 7, "doce"});
    ASSERT_TRUE(items->Locate("Code", db::Variant(60)));
    EXPECT_EQ(items->RecordHash().size(), 32u);
    EXPECT_EQ(items->RecordHash(), expected());
    EXPECT_GT(items->RecordID(), 0);
    items->Edit();
    items->FieldByName("Name")->SetAsString("figueira");
    // The memo changes along with the name. As its column counts as zeros, the new digest reflects
    // the new name but not the memo's text.
    items->FieldByName("Notes")->SetAsString("outra nota");
    items->Post();
    ASSERT_TRUE(items->Locate("Code", db::Variant(60)));
    EXPECT_EQ(items->RecordHash(), expected());
}

TEST_F(CursorDataSet, CountsUnderAFilterFollowTheEngineSetting) {
    auto items = OpenItems();
    items->SetFilter("Shelf > 2");
    items->SetFilteredValue(true);
    // Only codes 10 and 40, with shelves 5 and 3, pass; code 30 has shelf 2 and just misses.
    EXPECT_EQ(Codes(*items), (std::vector<int32_t>{10, 40}));
    EXPECT_EQ(items->RecordCount(), 2);
    EXPECT_FALSE(items->IsSequenced());
    EXPECT_EQ(items->FilterRecordCount(), 2);
    // With the setting off, RecordCount gives the 4 rows of the table although the filter is still
    // on, and the dataset reports itself as sequenced again.
    FRuntime->Engine().SetFilterRecordCounts(false);
    EXPECT_EQ(items->RecordCount(), 4);
    EXPECT_TRUE(items->IsSequenced());
    // The setting belongs to the engine and not to this dataset, so it is put back.
    FRuntime->Engine().SetFilterRecordCounts(true);
}

TEST_F(CursorDataSet, TransfersNeedAnOpenDataSet) {
    auto items = OpenItems();
    // The dataset was open before, so the refusal has to come from its present state and not from
    // its never having had a cursor.
    items->Close();
    rtl::TMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { items->SaveToStream(stream); }), "Cannot perform this operation on a closed dataset");
}

} // namespace
} // namespace engine::testing
