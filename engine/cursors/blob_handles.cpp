/*
 * Keeps a cursor's open BLOB values in a list, each named by an id: Add draws an id not in use,
 * and Find turns it back into a position.
 */
#include "engine/cursors/blob_handles.h"

#include "engine/storage/text/char_sets.h"

namespace engine {

int32_t TBlobHandles::Find(int32_t Handle) const {
    if (Handle <= 0)
        return -1;
    for (size_t i = 0; i < FOpen.size(); ++i)
        if (FOpen[i]->Handle == Handle)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TBlobHandles::NextHandle() {
    do
        FLastHandle = IncrementID(FLastHandle);
    while (Find(FLastHandle) >= 0);
    return FLastHandle;
}

int32_t TBlobHandles::Add(std::unique_ptr<TOpenBlob> Entry) {
    Entry->Handle = NextHandle();
    Entry->Buffer->SetFieldDefinition(&Entry->Field);
    FOpen.push_back(std::move(Entry));
    return FOpen.back()->Handle;
}

void TBlobHandles::Remove(size_t Pos) {
    // Later entries move down by one, so positions found earlier no longer hold.
    FOpen.erase(FOpen.begin() + static_cast<std::ptrdiff_t>(Pos));
}

} // namespace engine
