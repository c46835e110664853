// The sanitizer build's check of a cursor's position after a change: the
// leaf entry it stands on is the one a search of its key finds in the tree.
#include "engine/cursors/data_cursor.h"

#include <string>

#include "engine/cursors/index_verifier.h"
#include "platform/rtl/assert.h"

namespace engine {

#if defined(QUORVEL_ASSERTS)

void TDataCursor::CheckPositionAgainstTree() {
    if (IsPhysicalNavigation() || !FPosition.IsSet())
        return;
    TIndexTree tree = IndexTree();
    TTreePosition found;
    TTreeRead read = trRestart;
    try {
        read = tree.SeekKey(FPosition.Key(), found);
    } catch (const EDUVUZOEngineError &) {
        return; // a corrupt tree: its reads raise the error
    }
    const char *broken = nullptr;
    if (read == trRestart)
        return;
    if (read != trFound)
        broken = "its key is in the index";
    else if (FPosition.LeafUnread())
        // Known by key and record alone: no leaf, entry or ordinal to agree.
        broken = found.RecordNumber() != FPosition.RecordNumber() ? "its record is the entry's" : nullptr;
    else if (found.PageNumber() != FPosition.PageNumber())
        broken = "it is on the leaf that holds its key";
    else if (found.Entry() != FPosition.Entry())
        broken = "it is on the entry of its key";
    else if (found.RecordNumber() != FPosition.RecordNumber())
        broken = "its record is the entry's";
    else if (!NoKeyStatistics() && found.Ordinal() != FPosition.Ordinal())
        broken = "its ordinal is the entry's";
    if (broken == nullptr)
        return;
    // A tree that breaks its rules came from the file: bad input, not a
    // broken promise of the cursor.
    TIndexVerifyReport report;
    try {
        if (TIndexVerifier(PageStore(), FKeyLayout).Verify(report) != trFound || !report.Valid)
            return;
    } catch (const EDUVUZOEngineError &) {
        return;
    }
    const std::string text = std::string("the cursor's position after a change agrees with the index tree: ") + broken;
    rtl::AssertionFailed(text.c_str(), __FILE__, __LINE__);
}

#endif

} // namespace engine
