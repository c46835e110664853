#include <gtest/gtest.h>

#include <set>

#include "platform/db/data_links.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;

// Puts the cursor on a bookmarked record and refills the ring around it, as a
// descendant does after it found a record by its own means.
class ResyncingDataSet : public TVectorDataSet {
public:
    void ResyncAt(const TBookmark &Mark, bool Exact, bool Center) {
        InternalGotoBookmark(Mark.data());
        CursorPosChanged();
        Resync(Exact, Center);
    }
};

// What a linked control sees: the current record and every buffered row.
struct Seen {
    int current = 0;
    bool bof = false, eof = false;
    int active = 0;
    std::vector<int> rows;
    bool operator==(const Seen &) const = default;
};

Seen Look(TDataSet &data) {
    Seen s{data.FieldByName("ID")->AsInteger(), data.Bof(), data.Eof(), data.ActiveRecord(), {}};
    for (int i = 0; i < data.BufferedRecordCount(); ++i) {
        data.SetActiveRecordIndex(i);
        s.rows.push_back(data.FieldByName("ID")->AsInteger());
    }
    data.SetActiveRecordIndex(s.active);
    return s;
}

TEST(Resync, ARecordItCannotFindLeavesTheRowsAndTheCurrentRecord) {
    struct Case {
        int buffers;
        int target; // the bookmarked record, hidden before the resync
        bool center;
    } cases[] = {{1, 9, false}, {4, 9, true}, {7, 9, false}, {7, 6, true}, {12, 12, false}, {3, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("buffers " + std::to_string(c.buffers) + ", target " + std::to_string(c.target));
        ResyncingDataSet data;
        data.SetName("Items");
        data.FieldDefs().Add("ID", ftInteger);
        data.Open();
        for (int id = 1; id <= 12; ++id) {
            data.Append();
            data.FieldByName("ID")->SetAsInteger(id);
            data.Post();
        }
        TDataSource source;
        source.SetDataSet(&data);
        TDataLink link;
        link.SetDataSource(&source);
        link.SetBufferCount(c.buffers);
        std::set<int> hidden;
        data.SetOnFilterRecordValue(
            [&](TDataSet &d, bool &accept) { accept = !hidden.count(d.FieldByName("ID")->AsInteger()); });
        data.SetFilteredValue(true);

        ASSERT_TRUE(data.Locate("ID", Variant(c.target)));
        const TBookmark mark = data.GetBookmark();
        ASSERT_TRUE(data.Locate("ID", Variant(6)));
        const Seen before = Look(data);
        hidden.insert(c.target); // the filter now drops it; nothing rereads yet

        try {
            data.ResyncAt(mark, true, c.center);
            ADD_FAILURE() << "the resync found a hidden record";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(std::string(e.what()), "Record not found");
            EXPECT_EQ(e.ComponentName(), "Items");
        }
        EXPECT_EQ(Look(data), before);
        // The cursor comes back under the current record for the next move.
        const int expectedNext = c.target == 7 ? 8 : 7;
        data.Next();
        EXPECT_EQ(data.FieldByName("ID")->AsInteger(), expectedNext);
    }
}

} // namespace
} // namespace db
