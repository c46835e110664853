// Index files with bytes of their pages changed on disk (child numbers,
// counts, links, page types, key counts, keys), opened again: the verifier
// names the page and the rule broken, and every read, step, change and walk
// of the tree either completes or raises the corrupt-index error, never
// hanging or reading past a page.
#include <gtest/gtest.h>

#include <random>

#include "tree_fixture.h"

namespace engine::testing {
namespace {

// Builds a tree once, keeps the bytes of its files, and starts each case from those bytes with a
// small change written in. Build has to run first: it fills the saved bytes, the page numbers by
// level and the key size from which the patches work out their offsets. Reopen then writes the
// changed copy and opens it, Verify reports on it, and RunEverything drives the tree's operations
// over the damage. One test aims each change at a known field and expects an exact fault; the
// other changes random bytes and asks only that everything ends properly.
constexpr int32_t PageSize = 1024;
// Stored keys are numbered 0 to 299, so any number from Keys upward is a key the built tree does
// not hold.
constexpr int32_t Keys = 300;

std::string Name(int Number) {
    return NumberedName('c', Number);
}

class TreeCorruption : public TreeTest {
protected:
    struct Shape {
        const char *Table;
        IndexShape Index;
    };

    // A tree of Keys names in a shuffled order, flushed and closed; its
    // files kept to start every case from.
    void Build(const Shape &Of) {
        FName = Of.Table;
        // The tree under test is a secondary index: the primary one is unique.
        MakeTreeTable(
            FName, {.PageSize = PageSize, .NameLength = 60, .Indexes = {IndexShape{.Fields = {CodeField}}, Of.Index}});
        Tree(1);
        FKeySize = Layout().KeySize();
        std::vector<int> order(Keys);
        for (int i = 0; i < Keys; ++i)
            order[size_t(i)] = i;
        // The seed is fixed so that repeated runs insert in the same order and a failing case can
        // be run again.
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        // Record numbers run from 1 to 60 and repeat: keys 0, 60 and 120 all get 1. None is 0,
        // which the verifier counts as a fault.
        for (int i : order)
            FTree->AddKey(Key(i).data(), 1 + i % 60);
        Flush();
        FLevels.clear();
        FLevels.push_back({Store().GetRootPageNumber()});
        // Goes down one level at a time, gathering the children of each page from left to right.
        // Looking at the first page of a level is enough, as all leaves of a sound tree lie at the
        // same depth.
        while (!PageAt(FLevels.back().front()).IsLeaf()) {
            std::vector<int32_t> next;
            for (int32_t page : FLevels.back())
                for (int32_t k = 1; k <= PageAt(page).NumberOfKeys(); ++k)
                    next.push_back(PageAt(page).Number(k));
            FLevels.push_back(next);
        }
        // The paths are asked of the open table, so they are taken before it closes; the bytes are
        // read after it.
        FDataPath = Table().DataFile().FileName();
        FIndexPath = Table().IndexFile().FileName();
        CloseTreeTable();
        FData = FileBytes(FDataPath);
        FIndex = FileBytes(FIndexPath);
    }
    std::vector<uint8_t> Key(int Number) { return KeyOf({.Name = Name(Number)}, Number); }
    TPageImage PageAt(int32_t Number) {
        TPageRef ref(Store());
        EXPECT_TRUE(ref.Fetch(Number));
        return TPageImage(*ref);
    }
    // Pages are numbered from 1 and follow the file header: page 3 starts 2048 bytes after it.
    static int64_t PageOffset(int32_t Page) { return IndexFileHeaderSize + int64_t(Page - 1) * PageSize; }
    // Where an entry of a page starts on disk.
    int64_t EntryOffset(int32_t Page, int32_t Entry, bool Node) const {
        // An entry is its key followed by a 4-byte number, the record in a leaf or the child page
        // in a node. A node entry has 4 more bytes for the lower-key count, so its entry 3 starts
        // 2 * (FKeySize + 8) bytes after the page header.
        return PageOffset(Page) + int64_t(PageHeaderSize) + int64_t(Entry - 1) * (FKeySize + (Node ? 8 : 4));
    }

    // The original files with Patch applied, open again.
    void Reopen(const std::function<void(std::vector<uint8_t> &)> &Patch) {
        CloseTreeTable();
        std::vector<uint8_t> index = FIndex;
        Patch(index);
        // Both files are put back, so nothing the last case changed carries over into this one.
        WriteFile(FDataPath, FData);
        WriteFile(FIndexPath, index);
        ReopenTreeTable(FName);
        Tree(1);
    }

    // Every operation of the tree, each completing or raising 8965.
    void RunEverything() {
        const int32_t pages = Store().PagesInUse();
        // A key violation is let through as well, because AddKey raises it when it meets an equal
        // key, and a damaged tree may lead it to one.
        auto allowed = [](uint16_t Error) {
            return Error == 0 || Error == DUVUZO_INDEXCORRUPT || Error == DUVUZO_KEYVIOL;
        };
        TTreePosition position;
        // Takes keys 0, 37, 74 and so on up to 296. Ordinals count from 1, hence i + 1.
        for (int i = 0; i < Keys; i += 37) {
            EXPECT_TRUE(allowed(ErrorOf([&] { FTree->SeekKey(Key(i).data(), position); })));
            EXPECT_TRUE(allowed(ErrorOf([&] { FTree->Descend(Key(i).data(), lsSoft, position); })));
            EXPECT_TRUE(allowed(ErrorOf([&] { FTree->GoToOrdinal(i + 1, position); })));
        }
        // Both ways along the leaves, never more steps than entries could be.
        const int64_t bound = int64_t(pages) * PageSize;
        for (bool forward : {true, false}) {
            EXPECT_TRUE(allowed(ErrorOf([&] {
                TTreePosition walk;
                TTreeRead read = forward ? FTree->First(walk) : FTree->Last(walk);
                for (int64_t steps = 0; read == trFound; ++steps) {
                    // An entry takes more than one byte, so the bound lies above what the pages
                    // could hold. Leaf links that run in a circle pass it and fail here instead of
                    // looping forever.
                    ASSERT_LT(steps, bound);
                    read = forward ? FTree->Next(walk) : FTree->Prior(walk);
                }
            })));
        }
        EXPECT_TRUE(allowed(ErrorOf([&] {
            TTreePosition from;
            TRecordsBitmap bits;
            if (FTree->First(from) == trFound)
                FTree->SetBitsForKeyRange(from, Key(Keys).data(), bits);
        })));
        TIndexSpaceStats space;
        EXPECT_TRUE(allowed(ErrorOf([&] { FTree->GetIndexSpaceStats(space); })));
        EXPECT_TRUE(allowed(ErrorOf([&] { FTree->GetIndexFreeSpaceStats(space); })));
        bool valid = false;
        // Key 3 was stored with record 1 + 3 % 60 = 4, so the pair is right for the undamaged
        // tree. The answer is not checked, since the damage may turn it either way.
        EXPECT_TRUE(allowed(ErrorOf([&] { FTree->VerifyKey(Key(3).data(), 4, valid); })));
        // The changes come after the reads, which should meet the damage as it was written. Each
        // call has its own ErrorOf, so an error in one does not keep the next from running.
        for (int i = 1; i < Keys; i += 41) {
            EXPECT_TRUE(allowed(ErrorOf([&] { FTree->DeleteKey(Key(i).data()); })));
            EXPECT_TRUE(allowed(ErrorOf([&] { FTree->AddKey(Key(Keys + i).data(), 9); })));
        }
        EXPECT_TRUE(allowed(ErrorOf([&] { FTree->ReleaseIndexPages(); })));
        // An operation that stopped with an error half-way must have let go of its pages too.
        EXPECT_TRUE(NoPageHeld());
    }

    std::string FName, FDataPath, FIndexPath;
    std::vector<uint8_t> FData, FIndex;
    std::vector<std::vector<int32_t>> FLevels;
    int32_t FKeySize = 0;
};

// Copies byte by byte because At need not be aligned: a page's left link starts at its byte 3. The
// caller sees to it that four bytes fit.
void Put32(std::vector<uint8_t> &Bytes, int64_t At, int32_t Value) {
    std::memcpy(Bytes.data() + At, &Value, 4);
}

TEST_F(TreeCorruption, TheVerifierNamesThePageAndRuleAndEveryOperationEndsSafely) {
    Build({"plain", IndexShape{.Fields = {NameField}}});
    // The page choices below index into a middle level and a leaf level, so the tree must have
    // exactly three.
    ASSERT_EQ(FLevels.size(), 3u);
    const int32_t root = FLevels[0][0], node = FLevels[1][1], leaf = FLevels[2][4], nextLeaf = FLevels[2][5];
    // Page and Entry say where the verifier notices the fault, which need not be where the patch
    // was made: a leaf's right link set to 0 is reported on the next leaf. Entry 0 goes with
    // faults not tied to one entry.
    struct Case {
        const char *Name;
        std::function<void(std::vector<uint8_t> &)> Patch;
        int32_t Page;
        int32_t Entry;
        TTreeRule Rule;
    };
    // The offsets into a page follow its header: the type at byte 0, the key count at 1 and 2, the
    // left link from 3 and the right link from 7.
    const Case cases[] = {
        {"root child number 0", [&](auto &B) { Put32(B, EntryOffset(root, 2, true) + FKeySize, 0); }, root, 2,
         TTreeRule::PageNumber},
        {"child number past the file", [&](auto &B) { Put32(B, EntryOffset(node, 1, true) + FKeySize, 5000); }, node, 1,
         TTreeRule::PageNumber},
        {"child number of another node",
         [&](auto &B) { Put32(B, EntryOffset(node, 2, true) + FKeySize, FLevels[1][0]); }, FLevels[1][0], 0,
         TTreeRule::PageRepeated},
        // The node's total no longer matches the root's count for it.
        {"lower-key count", [&](auto &B) { Put32(B, EntryOffset(node, 3, true) + FKeySize + 4, 77); }, root, 2,
         TTreeRule::LowerKeyCount},
        {"left link", [&](auto &B) { Put32(B, PageOffset(leaf) + 3, FLevels[2][1]); }, leaf, 0, TTreeRule::LevelChain},
        {"right link", [&](auto &B) { Put32(B, PageOffset(leaf) + 7, 0); }, nextLeaf, 0, TTreeRule::LevelChain},
        {"leaf typed as a node", [&](auto &B) { B[size_t(PageOffset(leaf))] = ptNode; }, leaf, 0, TTreeRule::PageType},
        {"node typed as the root leaf", [&](auto &B) { B[size_t(PageOffset(node))] = ptRootLeaf; }, node, 0,
         TTreeRule::PageType},
        {"unknown page type", [&](auto &B) { B[size_t(PageOffset(node))] = 9; }, node, 0, TTreeRule::UnreadablePage},
        {"key count past the page", [&](auto &B) { B[size_t(PageOffset(leaf)) + 2] = 0xEA; }, leaf, 0,
         TTreeRule::UnreadablePage},
        {"key count 0", [&](auto &B) { B[size_t(PageOffset(leaf)) + 1] = B[size_t(PageOffset(leaf)) + 2] = 0; }, leaf,
         0, TTreeRule::EmptyPage},
        {"record number 0", [&](auto &B) { Put32(B, EntryOffset(leaf, 2, false) + FKeySize, 0); }, leaf, 2,
         TTreeRule::RecordNumber},
        // Entry 3 now sorts after entry 4.
        {"key byte of a leaf", [&](auto &B) { B[size_t(EntryOffset(leaf, 3, false)) + 2] = 'z'; }, leaf, 4,
         TTreeRule::KeyOrder},
        {"key byte of a node", [&](auto &B) { B[size_t(EntryOffset(node, 2, true)) + 6] = '~'; }, node, 2,
         TTreeRule::NodeKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Reopen(c.Patch);
        // Verified before RunEverything, whose inserts and deletes would alter the damage.
        const TIndexVerifyReport report = Verify();
        EXPECT_FALSE(report.Valid);
        EXPECT_EQ(report.Fault.Rule, c.Rule) << report.Text;
        EXPECT_EQ(report.Fault.Page, c.Page) << report.Text;
        EXPECT_EQ(report.Fault.Entry, c.Entry) << report.Text;
        EXPECT_NE(report.Text.find("page " + std::to_string(c.Page)), std::string::npos) << report.Text;
        RunEverything();
    }
}

TEST_F(TreeCorruption, AnyChangedByteOfAnyPageEndsEveryOperationSafely) {
    const Shape shapes[] = {
        {"sweep", IndexShape{.Fields = {NameField}}},
        {"packed", IndexShape{.Fields = {NameField}, .Unique = false, .Compression = icFull}},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.Table);
        Build(shape);
        const int32_t pages = static_cast<int32_t>((int64_t(FIndex.size()) - IndexFileHeaderSize) / PageSize);
        std::mt19937 random(9);
        int invalid = 0;
        for (int round = 0; round < 400; ++round) {
            // Page numbers start at 1, so this picks from 1 to pages inclusive.
            const int32_t page = 1 + int32_t(random() % uint32_t(pages));
            // Mostly the header and the first entries, where the numbers are.
            const int64_t at = PageOffset(page) + (random() % 2 ? random() % 13 : random() % 300);
            // The value may equal the byte already there or land where it breaks no rule, so a
            // round may leave the tree valid.
            const uint8_t value = static_cast<uint8_t>(random());
            SCOPED_TRACE(::testing::Message()
                         << "page " << page << " byte " << at - PageOffset(page) << " value " << int(value));
            Reopen([&](std::vector<uint8_t> &B) { B[size_t(at)] = value; });
            TIndexVerifyReport report;
            // The verifier has to report damage, not raise it: here even the corrupt-index error
            // is a failure.
            const uint16_t error = ErrorOf([&] { report = Verify(); });
            EXPECT_EQ(error, 0);
            invalid += report.Valid ? 0 : 1;
            RunEverything();
            // A failed ASSERT leaves only the function it stands in, so the loop has to look for
            // it and stop by itself.
            if (::testing::Test::HasFatalFailure())
                return;
        }
        // Counted for each shape: more than 80 of its 400 rounds must break a rule, or the sweep
        // would prove little.
        EXPECT_GT(invalid, 80);
    }
}

} // namespace
} // namespace engine::testing
