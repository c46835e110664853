/*
 * Checks one page of an index tree and reports the first broken rule, with the page and entry it
 * was found at. CheckTreePage hands over to Run, which tests the page by itself, then against its
 * left and right neighbours, and for a node also against its direct children. The other pages come
 * through the caller's page source as TCheckedPage, the form CheckedPageOf builds from a page. The
 * order of the tests matters: layout and type are settled before keys are read, and a page is
 * known to have entries before its first or last key is used.
 */
#include "engine/cursors/tree_page_checks.h"

#include <climits>
#include <cstring>

namespace engine {

namespace {

bool IsLeafType(uint8_t Type) {
    return Type == ptLeaf || Type == ptRootLeaf;
}

// Keys at or below a page: a leaf counts its own, a node adds up its entries' counts, so entries
// of 5 and 7 give 12. It goes no deeper than the page given. The sum is 64 bits wide because a
// child's counts have not been checked at this point.
int64_t TotalOf(const TCheckedPage &Page) {
    const TPageImage &image = Page.Image;
    if (IsLeafType(image.PageType()))
        return image.NumberOfKeys();
    int64_t total = 0;
    for (int32_t k = 1; k <= image.NumberOfKeys(); ++k)
        total += image.LowerKeyCount(k);
    return total;
}

class TPageChecks {
public:
    TPageChecks(const TCheckedPageSource &Pages, const TKeyLayout &Layout) : FPages(Pages), FLayout(Layout) {}

    TTreeFault Run(int32_t Root, int32_t PageNum);

private:
    int Compare(const uint8_t *A, const uint8_t *B) const { return FLayout.CompareKeys(A, B, FLayout.KeySize()); }
    // A page of the tree below the root, of the index's layout.
    bool Fetch(int32_t PageNum, TCheckedPage &Page, TTreeFault &Fault, int32_t From, int32_t Entry) const;
    TTreeFault Neighbour(const TCheckedPage &Page, bool Right) const;
    TTreeFault Children(const TCheckedPage &Page) const;

    const TCheckedPageSource &FPages;
    const TKeyLayout &FLayout;
};

// A page the source can't supply is blamed on the reference, From and Entry; the other faults are
// blamed on the page itself. Root types are refused, since neither a sibling nor a child can be
// the root. After success the callers may read Key(1).
bool TPageChecks::Fetch(int32_t PageNum, TCheckedPage &Page, TTreeFault &Fault, int32_t From, int32_t Entry) const {
    if (!FPages(PageNum, Page)) {
        Fault = {From, Entry, TTreeRule::PageNumber};
        return false;
    }
    if (!Page.FitsLayout) {
        Fault = {PageNum, 0, TTreeRule::PageLayout};
        return false;
    }
    if (Page.Image.PageType() != ptNode && Page.Image.PageType() != ptLeaf) {
        Fault = {PageNum, 0, TTreeRule::PageType};
        return false;
    }
    if (Page.Image.NumberOfKeys() == 0) {
        Fault = {PageNum, 0, TTreeRule::EmptyPage};
        return false;
    }
    return true;
}

TTreeFault TPageChecks::Neighbour(const TCheckedPage &Page, bool Right) const {
    const TPageImage &image = Page.Image;
    const int32_t number = Right ? image.RightNumber() : image.LeftNumber();
    if (number == 0)
        return {};
    TCheckedPage other;
    TTreeFault fault;
    // A sibling number that leads nowhere is a broken chain of this page, so the rule is changed;
    // other faults of the sibling pass through as they are.
    if (!Fetch(number, other, fault, image.Number(), 0))
        return fault.Rule == TTreeRule::PageNumber ? TTreeFault{image.Number(), 0, TTreeRule::LevelChain} : fault;
    const TPageImage &near = other.Image;
    if ((Right ? near.LeftNumber() : near.RightNumber()) != image.Number() ||
        IsLeafType(near.PageType()) != IsLeafType(image.PageType()))
        return {image.Number(), 0, TTreeRule::LevelChain};
    // Only the two keys that meet at the border are compared, and equal keys count as a fault.
    const bool ordered = Right ? Compare(image.Key(image.NumberOfKeys()), near.Key(1)) < 0
                               : Compare(near.Key(near.NumberOfKeys()), image.Key(1)) < 0;
    if (!ordered)
        return {Right ? near.Number() : image.Number(), 1, TTreeRule::KeyOrder};
    return {};
}

TTreeFault TPageChecks::Children(const TCheckedPage &Page) const {
    const TPageImage &image = Page.Image;
    const int32_t count = image.NumberOfKeys();
    TCheckedPage previous;
    for (int32_t k = 1; k <= count; ++k) {
        TCheckedPage child;
        TTreeFault fault;
        if (!Fetch(image.Number(k), child, fault, image.Number(), k))
            return fault;
        const TPageImage &below = child.Image;
        // The entry's key must match the child's first key byte for byte; comparing as equal is
        // not enough.
        if (std::memcmp(below.Key(1), image.Key(k), FLayout.KeySize()) != 0)
            return {image.Number(), k, TTreeRule::NodeKey};
        if (!FLayout.NoKeyStatistics() && image.LowerKeyCount(k) != TotalOf(child))
            return {image.Number(), k, TTreeRule::LowerKeyCount};
        // Node pages other than the root keep half their room, unless they
        // are their parent's only child.
        if (!IsLeafType(below.PageType()) && count > 1 && below.NumberOfKeys() < child.Room / 2)
            return {below.Number(), 0, TTreeRule::NodeFill};
        if (k > 1) {
            // Children of one node are of one level and follow each other.
            if (IsLeafType(below.PageType()) != IsLeafType(previous.Image.PageType()))
                return {below.Number(), 0, TTreeRule::PageType};
            // Both directions of the link must agree. This covers the borders between children of
            // this node, not the outer sides of the first and last child.
            if (below.LeftNumber() != previous.Image.Number() || previous.Image.RightNumber() != below.Number())
                return {below.Number(), 0, TTreeRule::LevelChain};
        }
        previous = std::move(child);
    }
    return {};
}

TTreeFault TPageChecks::Run(int32_t Root, int32_t PageNum) {
    TCheckedPage page;
    if (!FPages(PageNum, page))
        return {PageNum, 0, TTreeRule::PageNumber};
    if (!page.FitsLayout)
        return {PageNum, 0, TTreeRule::PageLayout};
    const TPageImage &image = page.Image;
    const bool root = PageNum == Root;
    const uint8_t type = image.PageType();
    if (root ? type != ptRootNode && type != ptRootLeaf : type != ptNode && type != ptLeaf)
        return {PageNum, 0, TTreeRule::PageType};
    const int32_t count = image.NumberOfKeys();
    if (count == 0)
        return {PageNum, 0, TTreeRule::EmptyPage};
    if (page.Overflowed)
        return {PageNum, 0, TTreeRule::Overflow};
    // Keys must strictly ascend, so a duplicate is reported at the second of the pair.
    for (int32_t k = 2; k <= count; ++k)
        if (Compare(image.Key(k - 1), image.Key(k)) >= 0)
            return {PageNum, k, TTreeRule::KeyOrder};
    if (!IsLeafType(type)) {
        int64_t total = 0;
        for (int32_t k = 1; k <= count; ++k) {
            if (image.LowerKeyCount(k) < 0)
                return {PageNum, k, TTreeRule::LowerKeyCount};
            total += image.LowerKeyCount(k);
            // With counts of 2000000000 and 200000000 the total passes 2147483647 at entry 2,
            // which is reported there.
            if (total > INT32_MAX)
                return {PageNum, k, TTreeRule::CountOverflow};
        }
    }
    if (root) {
        if (image.LeftNumber() != 0 || image.RightNumber() != 0)
            return {PageNum, 0, TTreeRule::LevelChain};
        // A root node left with one entry gives way to its child.
        if (type == ptRootNode && count < 2)
            return {PageNum, 0, TTreeRule::NodeFill};
    } else {
        for (bool right : {false, true}) {
            const TTreeFault fault = Neighbour(page, right);
            if (fault.Rule != TTreeRule::None)
                return fault;
        }
    }
    return IsLeafType(type) ? TTreeFault{} : Children(page);
}

} // namespace

// Image, Overflowed and Room are filled only when FitsLayout ends up true, so test that first.
TCheckedPage CheckedPageOf(const TPage &Page, const TKeyLayout &Layout) {
    TCheckedPage checked;
    checked.FitsLayout = PageFitsLayout(Page, Layout);
    if (checked.FitsLayout && Page.PageType() <= ptRootLeaf) {
        checked.Image.Take(Page);
        checked.Overflowed = Page.PageDataOverflowed();
        checked.Room = Page.MaximumKeys();
    } else {
        checked.FitsLayout = false;
    }
    return checked;
}

TTreeFault CheckTreePage(const TCheckedPageSource &Pages, const TKeyLayout &Layout, int32_t Root, int32_t PageNum) {
    return TPageChecks(Pages, Layout).Run(Root, PageNum);
}

} // namespace engine
