/*
 * Tests the editing of a search key record through the dataset's ordinary fields while it is in
 * dsSetKey. KeyedSet provides the record buffer and saves or restores it as an edit ends, which
 * Post, Cancel, a move or a close can bring about. ChangeCounter, attached through a TDataSource,
 * counts the notifications to show that the rows stay where they are.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/db/data_links.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;

// A dataset with one search key record, edited through the framework's
// key-editing hooks: a post keeps the key record and its modified flag, a
// cancel brings back the record as it was when the edit began.
class KeyedSet : public TVectorDataSet {
public:
    ~KeyedSet() override {
        // Closing first cancels a key edit still open, which copies into FKey through EndKeyEdit;
        // the buffer and this override must still exist then.
        Close();
        if (FKey)
            FreeRecordBuffer(FKey);
    }
    void SetKey() {
        // Allocated once and kept, so the key values last from one edit to the next.
        if (!FKey) {
            FKey = AllocRecordBuffer();
            InternalInitRecord(FKey);
        }
        // Saved before the fields can write to the buffer, so that a cancel has the earlier record
        // to copy back.
        FSaved.assign(FKey, FKey + GetRecordSize());
        // Passing the kept flag makes Modified() start as the last post left it.
        BeginKeyEdit(KeyModified);
    }
    bool KeyModified = false;
    std::vector<std::string> Ends;

protected:
    TRecordBuffer KeyBuffer() const override { return FKey; }
    void EndKeyEdit(bool Commit) override {
        if (Commit)
            KeyModified = Modified();
        else
            std::memcpy(FKey, FSaved.data(), FSaved.size());
        Ends.push_back(Commit ? "post" : "cancel");
        TVectorDataSet::EndKeyEdit(Commit);
    }

private:
    TRecordBuffer FKey = nullptr;
    std::vector<char> FSaved;
};

class ChangeCounter : public TDataLink {
public:
    int Changes = 0, Scrolls = 0;

protected:
    void DataSetChanged() override { ++Changes; }
    void DataSetScrolled(int) override { ++Scrolls; }
};

void Fill(KeyedSet &d) {
    d.FieldDefs().Add("ID", ftInteger);
    d.FieldDefs().Add("NAME", ftString, 10);
    d.Open();
    for (int id : {1, 2, 3}) {
        d.Append();
        d.FieldByName("ID")->SetAsInteger(id);
        d.FieldByName("NAME")->SetAsString("n" + std::to_string(id));
        d.Post();
    }
    d.First();
}

TEST(KeyEditing, FieldsWriteTheKeyRecordAndPostOrCancelEndTheEdit) {
    KeyedSet d;
    Fill(d);
    TDataSource source;
    source.SetDataSet(&d);
    ChangeCounter link;
    link.SetDataSource(&source);
    // The one scroll the link is to count; key editing must add none.
    d.Next();
    d.Edit();
    d.FieldByName("NAME")->SetAsString("edited");

    d.SetKey(); // a pending edit is posted first
    EXPECT_EQ(d.State(), dsSetKey);
    const int changes = link.Changes;
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(d.Modified());
    EXPECT_TRUE(d.FieldByName("ID")->IsNull()) << "fields show the key record, not the row";
    d.FieldByName("ID")->SetAsInteger(7);
    EXPECT_TRUE(d.Modified());
    d.Post();
    EXPECT_EQ(d.State(), dsBrowse);
    EXPECT_EQ(link.Changes, changes + 1);
    EXPECT_EQ(link.Scrolls, 1) << "key editing never moves the dataset";
    // Back on row 2 with its fields shown again; "edited" proves that SetKey() posted the row's
    // pending edit.
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(d.FieldByName("NAME")->AsString(), "edited");
    EXPECT_TRUE(d.KeyModified);

    d.SetKey(); // the key record and its flag are as the post left them
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 7);
    EXPECT_TRUE(d.Modified());
    d.FieldByName("ID")->SetAsInteger(9);
    d.Cancel();
    d.SetKey();
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 7) << "a cancel restores the key record";
    d.Next(); // the browse-mode step posts the key edit
    EXPECT_EQ(d.State(), dsBrowse);
    EXPECT_EQ(d.FieldByName("ID")->AsInteger(), 3);
    d.SetKey();
    d.Close(); // a close cancels it
    EXPECT_EQ(d.Ends, (std::vector<std::string>{"post", "cancel", "post", "cancel"}));
    EXPECT_EQ(d.State(), dsInactive);
}

TEST(KeyEditing, WithoutAKeyRecordFieldsCannotBeWritten) {
    // Makes BeginKeyEdit callable from the test but supplies no key buffer, so a field has no
    // record to read, giving null, or to write, which throws.
    struct NoKey : TVectorDataSet {
        using TDataSet::BeginKeyEdit;
    };
    NoKey plain;
    plain.FieldDefs().Add("ID", ftInteger);
    plain.Open();
    plain.BeginKeyEdit(false);
    EXPECT_TRUE(plain.FieldByName("ID")->IsNull());
    EXPECT_THROW(plain.FieldByName("ID")->SetAsInteger(1), EDatabaseError);
    plain.Cancel();
    EXPECT_EQ(plain.State(), dsBrowse);
}

} // namespace
} // namespace db
