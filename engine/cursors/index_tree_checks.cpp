// The sanitizer build's checks of a tree's changes: each page a change
// touched keeps the tree's rules afterwards. A page that already broke one
// before the change came from the file (bad input, which gets the
// corrupt-index error where it is read), so a fault is the change's own only
// when every page it touched was sound before it.
#include "engine/cursors/index_tree.h"

#if defined(QUORVEL_ASSERTS)

#include <algorithm>

#include "engine/cursors/index_verifier.h"
#include "platform/rtl/assert.h"

namespace engine {

void TIndexTree::BeginChecks() {
    FRootBefore = FStore.GetRootPageNumber();
    FBefore.clear();
    FFreed.clear();
}

void TIndexTree::Touched(const TPage &Page, bool Allocated) {
    // The first touch sees the page as the change found it.
    if (!FBefore.contains(Page.Number()))
        FBefore.emplace(Page.Number(),
                        Allocated ? std::nullopt : std::optional<TCheckedPage>(CheckedPageOf(Page, FLayout)));
    std::erase(FFreed, Page.Number());
}

void TIndexTree::Freed(int32_t PageNum) {
    FFreed.push_back(PageNum);
}

void TIndexTree::EndChecks() {
    // A fetch that reports another process's change leaves nothing to judge
    // by: the checks end there.
    bool restarted = false;
    const TCheckedPageSource now = [this, &restarted](int32_t PageNum, TCheckedPage &Page) {
        if (PageNum < 1 || PageNum > FStore.PagesInUse())
            return false;
        TPageRef ref(FStore);
        if (!ref.Fetch(PageNum)) {
            restarted = true;
            return false;
        }
        Page = CheckedPageOf(*ref, FLayout);
        return true;
    };
    const int32_t root = FStore.GetRootPageNumber();
    TTreeFault fault;
    for (const auto &[number, before] : FBefore) {
        if (std::find(FFreed.begin(), FFreed.end(), number) != FFreed.end())
            continue;
        fault = CheckTreePage(now, FLayout, root, number);
        if (fault.Rule != TTreeRule::None)
            break;
    }
    if (fault.Rule == TTreeRule::None || restarted)
        return;

    const TCheckedPageSource then = [&](int32_t PageNum, TCheckedPage &Page) {
        const auto touched = FBefore.find(PageNum);
        if (touched == FBefore.end())
            return now(PageNum, Page);
        if (!touched->second)
            return false; // free before the change
        Page = *touched->second;
        return true;
    };
    for (const auto &[number, before] : FBefore)
        if (before && (CheckTreePage(then, FLayout, FRootBefore, number).Rule != TTreeRule::None || restarted))
            return;
    const std::string text =
        "the index tree keeps its rules after a change (" + DescribeTreeFault(FLayout, fault) + ")";
    rtl::AssertionFailed(text.c_str(), __FILE__, __LINE__);
}

} // namespace engine

#endif
