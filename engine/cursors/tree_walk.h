// A depth-first walk over the pages of an index tree, left to right, that
// stays safe on any bytes: every child number must be a page of the file,
// every page is met once, the tree has at most 64 levels, every page is one
// of the index's (its key layout) and of a type that fits its place (the
// root types only where a whole tree starts, nodes above leaves, all leaves
// at one depth), and a page the decoder refuses is a fault, not an error.
// The first fault stops the walk; what the walk is for (releasing the
// pages, counting their space, checking their keys) is its visitor's.
#pragma once

#include <cstdint>

#include "engine/cursors/index_page_store.h"
#include "engine/cursors/key_layout.h"
#include "engine/cursors/tree_position.h"

namespace engine {

// What a search, step or walk of a tree ends with. trRestart: a page fetch
// saw another process's change; nothing is held, the caller's position and
// results are as they were, and the caller starts over.
enum TTreeRead : uint8_t {
    trFound,
    trNotFound,
    // The index holds no keys.
    trEmpty,
    trRestart,
};

// The rules a tree keeps, as the walk and the verifier report a break.
enum class TTreeRule : uint8_t {
    None,
    // A child number outside the file's pages.
    PageNumber,
    // A page the decoder refuses.
    UnreadablePage,
    // A type that does not fit the place: not a root type at the root, a
    // root or data type below it, a node where leaves are, a leaf above.
    PageType,
    // A page kept for another index's key layout.
    PageLayout,
    PageRepeated,
    // More than 64 levels.
    TooDeep,
    EmptyPage,
    // Keys not strictly increasing within a page or along a level.
    KeyOrder,
    // A node key that is not the first key of its child.
    NodeKey,
    // A level's pages not doubly linked in key order, 0 at both ends.
    LevelChain,
    // A lower-key count that is not its child's total, or a root total that
    // is not the number of keys.
    LowerKeyCount,
    // Counts that add up past 2^31 - 1.
    CountOverflow,
    Overflow,
    // A node other than the root below half of its room.
    NodeFill,
    // A leaf's record number outside the data file.
    RecordNumber,
};

// Where a tree first breaks a rule: the page, the entry (0 for the page as
// a whole) and the rule.
struct TTreeFault {
    int32_t Page = 0;
    int32_t Entry = 0;
    TTreeRule Rule = TTreeRule::None;
};

// A fixed English description of a rule.
const char *TreeRuleText(TTreeRule Rule);

class TTreeWalkVisitor {
public:
    virtual ~TTreeWalkVisitor() = default;
    // Page at Level (0 where the walk starts), met after its parent, whose
    // copy and the entry leading here are given (none for the start). False,
    // with Fault set, stops the walk.
    virtual bool VisitPage(const TPage &Page, int32_t Level, const TPageImage *Parent, int32_t ParentEntry,
                           TTreeFault &Fault) = 0;
};

// The walk of the tree below StartPage; WholeTree when StartPage is the
// index's root. trFound when it went through, trNotFound with Fault when it
// stopped at a fault (its own or its visitor's), trRestart.
TTreeRead WalkTree(TIndexPageStore &Store, const TKeyLayout &Layout, int32_t StartPage, bool WholeTree,
                   TTreeWalkVisitor &Visitor, TTreeFault &Fault);

// Whether a page is kept for the layout of the index.
bool PageFitsLayout(const TPage &Page, const TKeyLayout &Layout);

inline bool IsLeafPage(const TPage &Page) {
    return Page.PageType() == ptLeaf || Page.PageType() == ptRootLeaf;
}
inline bool IsNodePage(const TPage &Page) {
    return Page.PageType() == ptRootNode || Page.PageType() == ptNode;
}

} // namespace engine
