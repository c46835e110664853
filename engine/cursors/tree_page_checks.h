// The rules of an index tree checked around one page: its type against its
// place, its keys in order, no overflow, its links to both neighbours of its
// level (linking back, same kind, keys continuing), and for a node page each
// child's first key, lower-key count, kind, fill and links to the next child.
// It looks at a page and the pages next to it, never at the whole tree, so a
// tree can run it on the pages each change touched; the whole-tree rules
// (every leaf at one depth, the root's total, the ends of each level) stay
// with the verifier (index_verifier.h).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/cursors/key_layout.h"
#include "engine/cursors/tree_position.h"
#include "engine/cursors/tree_walk.h"

namespace engine {

// A page as the checks see it: a copy, with what a copy does not keep.
struct TCheckedPage {
    TPageImage Image;
    bool FitsLayout = true;
    bool Overflowed = false;
    // Entries the page has room for (TPage::MaximumKeys).
    int32_t Room = 0;
};

// Gives page PageNum as it stands (or stood); false for a number that is no
// page of the tree's file or that cannot be read.
using TCheckedPageSource = std::function<bool(int32_t PageNum, TCheckedPage &Page)>;

// The page as a check sees it.
TCheckedPage CheckedPageOf(const TPage &Page, const TKeyLayout &Layout);

// The first rule broken around page PageNum of the tree whose root is Root;
// a fault of rule None when there is none.
TTreeFault CheckTreePage(const TCheckedPageSource &Pages, const TKeyLayout &Layout, int32_t Root, int32_t PageNum);

} // namespace engine
