// The keys and the tree of the cursor's active index, and the sorted list
// of filter keys.
#include <algorithm>

#include "engine/cursors/data_cursor.h"

namespace engine {

// Passes key operations on the active index to a TIndexTree built for each call from the page
// store and FKeyLayout, and looks up filter keys in a sorted list in memory. GetKeyValues turns a
// record buffer into the key bytes the tree calls take. The root page number goes through the page
// store, the free page and text parameter page numbers through the table. PageStore calls
// OpenTable first when no store is set.
TIndexPageStore &TDataCursor::PageStore() {
    if (!FPageStore)
        OpenTable();
    return *FPageStore;
}

TIndexTree TDataCursor::IndexTree() {
    return TIndexTree(PageStore(), FKeyLayout);
}

void TDataCursor::GetKeyValues(const uint8_t *RecordBuffer, uint8_t *Key) const {
    FKeyLayout.GetKeyValues(RecordBuffer, Key);
}

bool TDataCursor::IsDuplicateKey(const uint8_t *Key) {
    return IndexTree().IsDuplicateKey(Key);
}

void TDataCursor::AddKey(const uint8_t *Key, int32_t RecordNumber) {
    IndexTree().AddKey(Key, RecordNumber);
}

void TDataCursor::DeleteKey(const uint8_t *Key) {
    IndexTree().DeleteKey(Key);
}

void TDataCursor::UpdateKey(const uint8_t *OldKey, const uint8_t *NewKey, int32_t RecordNumber) {
    IndexTree().UpdateKey(OldKey, NewKey, RecordNumber);
}

void TDataCursor::RaiseKeyViolation() {
    Raise(DUVUZO_KEYVIOL, {}, FKeyLayout.IndexName());
}

bool TDataCursor::IsUniqueIndex(int32_t Pos) {
    return OpenTable().GetIndexDefinition(Pos).KeyUnique;
}

int32_t TDataCursor::GetRootPageNumber() {
    return PageStore().GetRootPageNumber();
}

void TDataCursor::SetRootPageNumber(int32_t Value) {
    PageStore().SetRootPageNumber(Value);
}

int32_t TDataCursor::GetNextFreePageNumber() {
    return OpenTable().GetNextFreePageNumber();
}

void TDataCursor::SetNextFreePageNumber(int32_t Value) {
    OpenTable().SetNextFreePageNumber(Value);
}

int32_t TDataCursor::GetTextParamsPageNumber() {
    return OpenTable().GetDataRootPageNumber(FullTextIndexPos);
}

void TDataCursor::SetTextParamsPageNumber(int32_t Value) {
    OpenTable().SetDataRootPageNumber(FullTextIndexPos, Value);
}

// Returns copies, so a caller can change or keep them without touching the list FindFilterKey
// searches.
std::vector<std::vector<uint8_t>> TDataCursor::FilterKeys() const {
    std::vector<std::vector<uint8_t>> keys;
    keys.reserve(FFilterKeys.size());
    for (size_t i = 0; i < FFilterKeys.size(); ++i)
        keys.emplace_back(FFilterKeys[i].begin(), FFilterKeys[i].end());
    return keys;
}

// Binary search for the first key not less than Key; FFilterKeys must be in CompareKeys order.
// With keys 10, 20, 20, 30, looking for 20 gives Position 1 and true; 25 gives 3 and false, the
// place where it would be inserted.
bool TDataCursor::FindFilterKey(const uint8_t *Key, int32_t &Position) const {
    const int32_t size = KeySize();
    size_t low = 0, high = FFilterKeys.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (CompareKeys(FFilterKeys[mid].data(), Key, size) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    Position = static_cast<int32_t>(low);
    // When every key is smaller, low equals the size, so the bound is tested before the element is
    // read.
    return low < FFilterKeys.size() && CompareKeys(FFilterKeys[low].data(), Key, size) == 0;
}

} // namespace engine
