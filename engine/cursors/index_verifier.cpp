/*
 * Runs the rule checks as a visitor on the shared tree walk: WalkTree hands each page to
 * VisitPage, which tests the page alone, then against its parent entry, then against the previous
 * page of its level. The first break fills the fault and stops the walk. Finish adds the rules
 * that need the full walk, and Run turns the outcome into a report. A broken tree still returns
 * trFound, so callers must read Valid; trRestart means no verdict was reached and the caller's
 * report is unchanged.
 */
#include "engine/cursors/index_verifier.h"

#include <climits>
#include <cstring>
#include <vector>

#include "engine/cursors/index_tree.h"

namespace engine {

namespace {

// The last page met on one level of the walk.
struct LevelEnd {
    // Until Met is set the next page is the leftmost one visited on its level. After that, Right
    // is the number the next page must have, Page is what its left link must name, and LastKey is
    // a copy that must sort before its first key.
    bool Met = false;
    int32_t Page = 0;
    int32_t Right = 0;
    std::vector<uint8_t> LastKey;
};

// Gathers state from page to page, so one object serves one walk. It keeps references to the
// layout and report and the bare pointer to the expected key, which must outlive it.
class TRuleChecks : public TTreeWalkVisitor {
public:
    TRuleChecks(const TKeyLayout &Layout, int32_t Records, bool WholeTree, const uint8_t *ExpectedFirstKey,
                int64_t ExpectedCount, TIndexVerifyReport &Report)
        : FLayout(Layout), FRecords(Records), FWholeTree(WholeTree), FExpectedFirstKey(ExpectedFirstKey),
          FExpectedCount(ExpectedCount), FReport(Report) {}

    bool VisitPage(const TPage &Page, int32_t Level, const TPageImage *Parent, int32_t ParentEntry,
                   TTreeFault &Fault) override;
    // The rules only the whole walk shows: the ends of the levels and the
    // root's total.
    bool Finish(TTreeFault &Fault);

private:
    // Returns false so that a check can record its fault and stop in one statement. Entry 0 stands
    // for the page as a whole, as entries are numbered from 1.
    bool Break(TTreeFault &Fault, int32_t Page, int32_t Entry, TTreeRule Rule) {
        Fault = {Page, Entry, Rule};
        return false;
    }
    int Compare(const uint8_t *A, const uint8_t *B) const { return FLayout.CompareKeys(A, B, FLayout.KeySize()); }
    // Without key statistics the stored counts are not held against the real totals, though
    // negative or overflowing counts are still reported.
    bool Statistics() const { return !FLayout.NoKeyStatistics(); }

    const TKeyLayout &FLayout;
    const int32_t FRecords;
    const bool FWholeTree;
    const uint8_t *FExpectedFirstKey;
    const int64_t FExpectedCount;
    TIndexVerifyReport &FReport;
    std::vector<LevelEnd> FLevels;
    int32_t FStartPage = 0;
    int64_t FStartTotal = 0;
};

// The order of the checks matters: the page's own rules come first, and the level's end is updated
// only once the page has passed them all, so the next page is compared with a page that kept the
// rules.
bool TRuleChecks::VisitPage(const TPage &Page, int32_t Level, const TPageImage *Parent, int32_t ParentEntry,
                            TTreeFault &Fault) {
    const int32_t number = Page.Number();
    const int32_t count = Page.NumberOfKeys();
    const size_t keySize = FLayout.KeySize();
    ++FReport.Pages;
    FReport.Levels = std::max(FReport.Levels, Level + 1);
    // Comes before the reads of the first and last keys further down, which need at least one
    // entry.
    if (count == 0)
        return Break(Fault, number, 0, TTreeRule::EmptyPage);
    if (Page.PageDataOverflowed())
        return Break(Fault, number, 0, TTreeRule::Overflow);
    // Equal neighbours are a break too. Keys of a non-unique index end in the record ID, so
    // records with equal fields still have different keys.
    for (int32_t k = 2; k <= count; ++k)
        if (Compare(Page.GetKey(k - 1), Page.GetKey(k)) >= 0)
            return Break(Fault, number, k, TTreeRule::KeyOrder);
    // Summed in 64 bits so that passing the 32-bit limit can be seen: 2,000,000,000 followed by
    // 200,000,000 gives 2,200,000,000, above 2,147,483,647, and the second entry is reported.
    int64_t total = 0;
    if (IsLeafPage(Page)) {
        for (int32_t k = 1; k <= count; ++k) {
            const int32_t record = Page.GetRecordNumber(k);
            // Both ends are inclusive: with 100 records in use, 1 and 100 pass while 0 and 101 are
            // breaks.
            if (record < 1 || record > FRecords)
                return Break(Fault, number, k, TTreeRule::RecordNumber);
        }
        total = count;
        FReport.KeyCount += count;
    } else {
        for (int32_t k = 1; k <= count; ++k) {
            const int32_t below = Page.GetLowerKeyCount(k);
            if (below < 0)
                return Break(Fault, number, k, TTreeRule::LowerKeyCount);
            total += below;
            if (total > INT32_MAX)
                return Break(Fault, number, k, TTreeRule::CountOverflow);
        }
    }

    if (Parent != nullptr) {
        // The copy in the parent must match byte for byte, which is stricter than Compare, as a
        // locale comparison may find different bytes equal. This break and the count mismatch
        // below name the parent's page and entry, where the stored value lies.
        if (std::memcmp(Parent->Key(ParentEntry), Page.GetKey(1), keySize) != 0)
            return Break(Fault, Parent->Number(), ParentEntry, TTreeRule::NodeKey);
        if (Statistics() && Parent->LowerKeyCount(ParentEntry) != total)
            return Break(Fault, Parent->Number(), ParentEntry, TTreeRule::LowerKeyCount);
        // The half is rounded down: with room for 51 entries, 25 pass and 24 break. The page the
        // walk starts at has no parent here and so is exempt, also when it is only the top of a
        // subtree.
        if (IsNodePage(Page) && count < Page.MaximumKeys() / 2 && Parent->NumberOfKeys() > 1)
            return Break(Fault, number, 0, TTreeRule::NodeFill);
    } else {
        // Only the starting page comes without a parent. Its total is kept for Finish, and the
        // caller's expectations take the place of the parent entry.
        FStartPage = number;
        FStartTotal = total;
        FReport.RootEntries = count;
        if (FExpectedFirstKey != nullptr && std::memcmp(FExpectedFirstKey, Page.GetKey(1), keySize) != 0)
            return Break(Fault, number, 1, TTreeRule::NodeKey);
        if (FExpectedCount >= 0 && Statistics() && FExpectedCount != total)
            return Break(Fault, number, 0, TTreeRule::LowerKeyCount);
    }

    // Grown when the walk first reaches a level, and before the reference below is taken, as a
    // resize may move the elements.
    if (FLevels.size() <= size_t(Level))
        FLevels.resize(size_t(Level) + 1);
    LevelEnd &end = FLevels[size_t(Level)];
    if (!end.Met) {
        // A subtree's leftmost page may well have a neighbour outside the subtree, so its left
        // link is tested only for a whole tree.
        if (FWholeTree && Page.LeftNumber() != 0)
            return Break(Fault, number, 0, TTreeRule::LevelChain);
    } else {
        // Checks the link from both sides: after page 7 with right link 9, the next page on the
        // level must be 9 and must have left link 7.
        if (end.Right != number || Page.LeftNumber() != end.Page)
            return Break(Fault, number, 0, TTreeRule::LevelChain);
        if (Compare(end.LastKey.data(), Page.GetKey(1)) >= 0)
            return Break(Fault, number, 1, TTreeRule::KeyOrder);
    }
    end.Met = true;
    end.Page = number;
    end.Right = Page.RightNumber();
    end.LastKey.assign(Page.GetKey(count), Page.GetKey(count) + keySize);
    return true;
}

// A subtree's levels may continue to the right and its start page is not the root, so neither rule
// applies to it.
bool TRuleChecks::Finish(TTreeFault &Fault) {
    if (!FWholeTree)
        return true;
    for (const LevelEnd &end : FLevels)
        if (end.Met && end.Right != 0)
            return Break(Fault, end.Page, 0, TTreeRule::LevelChain);
    // Compares the total stored at the root with the keys counted in the leaves during the walk.
    if (Statistics() && FStartTotal != FReport.KeyCount)
        return Break(Fault, FStartPage, 0, TTreeRule::LowerKeyCount);
    return true;
}

} // namespace

std::string DescribeTreeFault(const TKeyLayout &Layout, const TTreeFault &Fault) {
    const std::string index = Layout.IndexName().empty() ? "primary index" : "index " + Layout.IndexName();
    return index + ", page " + std::to_string(Fault.Page) + ", entry " + std::to_string(Fault.Entry) + ": " +
           TreeRuleText(Fault.Rule);
}

TTreeRead TIndexVerifier::Verify(TIndexVerifyReport &Report) {
    const int32_t root = FStore.GetRootPageNumber();
    if (root == 0) {
        // Replaces whatever an earlier run left, so an empty index reports valid with zero counts.
        Report = {};
        return trFound;
    }
    return Run(root, true, nullptr, -1, Report);
}

TTreeRead TIndexVerifier::VerifySubtree(int32_t PageNum, const uint8_t *ExpectedFirstKey, int64_t ExpectedCount,
                                        TIndexVerifyReport &Report) {
    return Run(PageNum, false, ExpectedFirstKey, ExpectedCount, Report);
}

TTreeRead TIndexVerifier::Run(int32_t PageNum, bool WholeTree, const uint8_t *ExpectedFirstKey, int64_t ExpectedCount,
                              TIndexVerifyReport &Report) {
    TIndexVerifyReport report;
    // The checks write into the local report, so counts from a walk that has to restart do not
    // reach the caller.
    TRuleChecks checks(FLayout, FStore.RecordsInUse(), WholeTree, ExpectedFirstKey, ExpectedCount, report);
    TTreeFault fault;
    const TTreeRead result = WalkTree(FStore, FLayout, PageNum, WholeTree, checks, fault);
    if (result == trRestart)
        return trRestart;
    // Its rules hold only once the walk has met the whole tree. The return value can be dropped
    // because a break is read from the fault below.
    if (result == trFound)
        checks.Finish(fault);
    if (fault.Rule != TTreeRule::None) {
        report.Valid = false;
        report.Fault = fault;
        report.Text = DescribeTreeFault(FLayout, fault);
    }
    Report = std::move(report);
    return trFound;
}

// The tree's repair check of a subtree.
TTreeRead TIndexTree::VerifyIndexPage(int32_t PageNum, const uint8_t *ExpectedFirstKey, int64_t ExpectedCount,
                                      bool &Valid) {
    TIndexVerifyReport report;
    const TTreeRead result =
        TIndexVerifier(FStore, FLayout).VerifySubtree(PageNum, ExpectedFirstKey, ExpectedCount, report);
    // On a restart Valid keeps its old value, so the caller must test the result first.
    if (result == trFound)
        Valid = report.Valid;
    return result;
}

} // namespace engine
