/*
 * Walks an index tree depth first with a stack of copied node pages, checking each page before it
 * is handed to the visitor. One local function does all the work for a page: range, repetition,
 * depth, fetch, layout, type, then the visitor, and last the push of a node so that its children
 * follow. The first check that fails fills Fault and ends the walk. A fetch that asks for a
 * restart ends it too, with Fault left at None.
 */
#include "engine/cursors/tree_walk.h"

#include <vector>

#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

constexpr int32_t MaxWalkLevels = 64;

struct Frame {
    TPageImage Image;
    int32_t Level;
    int32_t Next;
};

} // namespace

const char *TreeRuleText(TTreeRule Rule) {
    switch (Rule) {
    case TTreeRule::None:
        return "no fault";
    case TTreeRule::PageNumber:
        return "child page number outside the index file";
    case TTreeRule::UnreadablePage:
        return "page cannot be read";
    case TTreeRule::PageType:
        return "page type does not fit its place in the tree";
    case TTreeRule::PageLayout:
        return "page belongs to another index";
    case TTreeRule::PageRepeated:
        return "page met twice";
    case TTreeRule::TooDeep:
        return "more than 64 levels";
    case TTreeRule::EmptyPage:
        return "page without keys";
    case TTreeRule::KeyOrder:
        return "keys out of order";
    case TTreeRule::NodeKey:
        return "node key differs from the first key of its child";
    case TTreeRule::LevelChain:
        return "page links of the level broken";
    case TTreeRule::LowerKeyCount:
        return "lower-key count differs from the keys below it";
    case TTreeRule::CountOverflow:
        return "lower-key counts past 2147483647";
    case TTreeRule::Overflow:
        return "page holds more than it can";
    case TTreeRule::NodeFill:
        return "node page less than half full";
    case TTreeRule::RecordNumber:
        return "record number outside the data file";
    }
    return "unknown fault";
}

bool PageFitsLayout(const TPage &Page, const TKeyLayout &Layout) {
    return Page.KeySize() == Layout.KeySize() && Page.KeyUnique() == Layout.KeyUnique() &&
           Page.KeyCompressionType() == Layout.KeyCompressionType() &&
           Page.NoKeyStatistics() == Layout.NoKeyStatistics();
}

TTreeRead WalkTree(TIndexPageStore &Store, const TKeyLayout &Layout, int32_t StartPage, bool WholeTree,
                   TTreeWalkVisitor &Visitor, TTreeFault &Fault) {
    Fault = {};
    const int32_t pages = Store.PagesInUse();
    // Indexed by page number, which starts at 1, hence the extra place; the max guards the size
    // against a negative page count.
    std::vector<bool> met(size_t(std::max(pages, 0)) + 1, false);
    std::vector<Frame> stack;
    // The stack holds one node per level, and levels run from 0 to 63, so push_back never moves
    // the frames that parent pointers refer to.
    stack.reserve(MaxWalkLevels + 1);
    // Set by the first leaf met, the leftmost; -1 until then.
    int32_t leafLevel = -1;
    enum Outcome { Went, Restarted, Stopped };
    auto stop = [&](int32_t Page, int32_t Entry, TTreeRule Rule) {
        Fault = {Page, Entry, Rule};
        return Stopped;
    };

    auto visit = [&](int32_t Number, int32_t Level, const TPageImage *Parent, int32_t ParentEntry) -> Outcome {
        // A bad child number is blamed on the parent's entry that holds it, as there is no page to
        // name.
        if (Number < 1 || Number > pages)
            return Parent != nullptr ? stop(Parent->Number(), ParentEntry, TTreeRule::PageNumber)
                                     : stop(Number, 0, TTreeRule::PageNumber);
        if (met[size_t(Number)])
            return stop(Number, 0, TTreeRule::PageRepeated);
        // Marked before the fetch, so a child link back to an ancestor ends as PageRepeated
        // instead of going round.
        met[size_t(Number)] = true;
        if (Level >= MaxWalkLevels)
            return stop(Number, 0, TTreeRule::TooDeep);
        TPageRef ref(Store);
        try {
            if (!ref.Fetch(Number))
                return Restarted;
        } catch (const EDUVUZOEngineError &e) {
            // Only a corrupt index becomes a fault; other errors go on to the caller.
            if (e.ErrorCode() != DUVUZO_INDEXCORRUPT)
                throw;
            return stop(Number, 0, TTreeRule::UnreadablePage);
        }
        const TPage &page = *ref;
        if (!PageFitsLayout(page, Layout))
            return stop(Number, 0, TTreeRule::PageLayout);
        const uint8_t type = page.PageType();
        const bool rootType = type == ptRootNode || type == ptRootLeaf;
        // A whole tree has to start at a root type. A walk from a lower page may start at any type
        // up to ptRootLeaf, but below the start no root type is taken.
        const bool fits = Level == 0 && WholeTree ? rootType : (type <= ptRootLeaf && (Level == 0 || !rootType));
        if (!fits)
            return stop(Number, 0, TTreeRule::PageType);
        if (IsLeafPage(page)) {
            if (leafLevel < 0)
                leafLevel = Level;
            if (Level != leafLevel)
                return stop(Number, 0, TTreeRule::PageType);
        } else if (leafLevel >= 0 && Level >= leafLevel) {
            // With leaves at level 2, a node at level 2 or deeper can have no leaves at the right
            // depth.
            return stop(Number, 0, TTreeRule::PageType);
        }
        if (!Visitor.VisitPage(page, Level, Parent, ParentEntry, Fault))
            return Stopped;
        // The node is copied because ref ends with this call, while its entries are read until the
        // last child is done.
        if (IsNodePage(page))
            stack.push_back({TPageImage(page), Level, 1});
        return Went;
    };

    auto finish = [](Outcome Result) { return Result == Restarted ? trRestart : trNotFound; };
    Outcome result = visit(StartPage, 0, nullptr, 0);
    if (result != Went)
        return finish(result);
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.Next > top.Image.NumberOfKeys()) {
            stack.pop_back();
            continue;
        }
        // Moved on before the visit, so the frame resumes at the next entry once the child's
        // subtree is finished.
        const int32_t entry = top.Next++;
        const int32_t level = top.Level + 1;
        const TPageImage *parent = &top.Image;
        // The stack's room is reserved: the parent stays where it is while
        // its child is pushed.
        result = visit(parent->Number(entry), level, parent, entry);
        if (result != Went)
            return finish(result);
    }
    return trFound;
}

} // namespace engine
