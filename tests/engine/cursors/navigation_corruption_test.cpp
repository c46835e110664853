// Leaf chains changed on disk so that they loop or run backwards: walking
// them with next, prior and MoveBy ends in the corrupt-index error (8965)
// after a bounded number of calls instead of going round for ever.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "navigation_fixture.h"

namespace engine::testing {
namespace {

constexpr int32_t PageSize = 1024;
constexpr int Rows = 500;

class NavigationCorruption : public NavigationTest {
protected:
    // The table's ByCode leaves in key order, the table closed.
    std::vector<int32_t> BuildLeaves() {
        MakeNavTable("laco", PageSize);
        {
            TableBuilder builder(OpenRows("laco"));
            for (int i = 0; i < Rows; ++i)
                Add(builder, {.Code = i, .Name = "l"});
        }
        TDataCursor &cursor = OpenRows("laco");
        TIndexTree tree = cursor.IndexTree();
        std::vector<int32_t> leaves;
        TTreePosition position;
        for (TTreeRead read = tree.First(position); read == trFound; read = tree.Next(position))
            if (leaves.empty() || leaves.back() != position.PageNumber())
                leaves.push_back(position.PageNumber());
        cursor.ReadUnlockTable();
        FCursors.clear();
        FIndexPath = PathOf("laco.idx");
        FIndex = FileBytes(FIndexPath);
        return leaves;
    }
    // Sets a leaf's left (Right false) or right link in the saved file.
    void Link(std::vector<uint8_t> &Bytes, int32_t Page, bool Right, int32_t To) {
        const int64_t at = IndexFileHeaderSize + int64_t(Page - 1) * PageSize + (Right ? 7 : 3);
        std::memcpy(Bytes.data() + at, &To, 4);
    }

    std::string FIndexPath;
    std::vector<uint8_t> FIndex;
};

TEST_F(NavigationCorruption, LoopingOrBackwardChainsGiveTheCorruptIndexError) {
    const std::vector<int32_t> leaves = BuildLeaves();
    ASSERT_GE(leaves.size(), 5u);
    const int32_t first = leaves.front(), last = leaves.back();
    const int32_t l1 = leaves[1], l2 = leaves[2], l3 = leaves[3], l4 = leaves[4];
    struct Case {
        const char *Name;
        std::function<void(std::vector<uint8_t> &)> Patch;
    };
    const std::vector<Case> cases = {
        {"the last leaf leads to the first", [&](auto &B) { Link(B, last, true, first); }},
        {"the first leaf leads back from the last",
         [&](auto &B) {
             Link(B, last, true, first);
             Link(B, first, false, last);
         }},
        // Every link has its back link: only the keys show that the chain
        // turns back.
        {"two leaves swapped in the chain",
         [&](auto &B) {
             Link(B, l1, true, l3);
             Link(B, l3, false, l1);
             Link(B, l3, true, l2);
             Link(B, l2, false, l3);
             Link(B, l2, true, l4);
             Link(B, l4, false, l2);
         }},
        {"a leaf leads to itself", [&](auto &B) { Link(B, l2, true, l2); }},
    };
    const std::vector<std::pair<const char *, std::function<void(TDataCursor &)>>> walks = {
        {"next",
         [](TDataCursor &Cursor) {
             Cursor.SetToBegin();
             for (int i = 0; i <= 2 * Rows && Cursor.GetNextRecord(nullptr) == 0; ++i)
                 ;
         }},
        {"prior",
         [](TDataCursor &Cursor) {
             Cursor.SetToEnd();
             for (int i = 0; i <= 2 * Rows && Cursor.GetPriorRecord(nullptr) == 0; ++i)
                 ;
         }},
        {"move by",
         [](TDataCursor &Cursor) {
             Cursor.SetToBegin();
             Cursor.MoveBy(3 * Rows);
             Cursor.MoveBy(-3 * Rows);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> patched = FIndex;
        c.Patch(patched);
        WriteFile(FIndexPath, patched);
        for (const auto &[name, walk] : walks) {
            SCOPED_TRACE(name);
            // Opening stands the cursor before its first record, which may
            // meet the fault already.
            EXPECT_EQ(ErrorOf([&] { walk(OpenRows("laco")); }), DUVUZO_INDEXCORRUPT);
            FCursors.clear();
        }
    }
}

} // namespace
} // namespace engine::testing
