// Checks a whole index tree, or the tree below one page, against every rule
// a tree keeps, and reports the first break as the page, the entry and the
// rule, with a readable text:
//  - keys strictly increase within each page and along each level;
//  - a node entry's key is the first key of its child;
//  - the pages of a level form a chain linked both ways in key order, with
//    0 at both ends of a whole tree's levels;
//  - a node entry's lower-key count is its child's total, and the root's
//    total is the number of keys (indexes with key statistics), the counts
//    never adding up past 2^31 - 1;
//  - at most 64 levels, every page met once, every leaf at one depth;
//  - no page holds more than it can;
//  - node pages other than the root hold at least half their room of
//    entries, except a parent's only child, which a delete leaves as it is
//    until it empties; no page of the tree is empty;
//  - leaf record numbers lie within the data file.
// It reads only; it serves repair (the tree's VerifyIndexPage) and tests.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cursors/index_page_store.h"
#include "engine/cursors/key_layout.h"
#include "engine/cursors/tree_walk.h"

namespace engine {

struct TIndexVerifyReport {
    bool Valid = true;
    TTreeFault Fault;
    // "index NAME, page P, entry E: rule", empty while valid.
    std::string Text;
    // What the walk met: keys of the leaves, levels, pages, root entries.
    int64_t KeyCount = 0;
    int32_t Levels = 0;
    int32_t Pages = 0;
    int32_t RootEntries = 0;
};

// "index NAME, page P, entry E: rule" ("primary index" for the unnamed one).
std::string DescribeTreeFault(const TKeyLayout &Layout, const TTreeFault &Fault);

class TIndexVerifier {
public:
    TIndexVerifier(TIndexPageStore &Store, const TKeyLayout &Layout) : FStore(Store), FLayout(Layout) {}

    // The whole index from its root; an empty index is valid.
    TTreeRead Verify(TIndexVerifyReport &Report);
    // The tree below PageNum, whose first key must be ExpectedFirstKey
    // (nullptr: any) and whose keys must number ExpectedCount (negative:
    // any; not checked without key statistics).
    TTreeRead VerifySubtree(int32_t PageNum, const uint8_t *ExpectedFirstKey, int64_t ExpectedCount,
                            TIndexVerifyReport &Report);

private:
    TTreeRead Run(int32_t PageNum, bool WholeTree, const uint8_t *ExpectedFirstKey, int64_t ExpectedCount,
                  TIndexVerifyReport &Report);

    TIndexPageStore &FStore;
    const TKeyLayout &FLayout;
};

} // namespace engine
