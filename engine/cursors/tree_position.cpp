/*
 * Keeps copies of index pages, or of one single entry, so that a reader can go on without the page
 * itself. Offsets into a copy come from the key size and entry size taken with it. A cursor's
 * place is such a copy plus an entry, an ordinal and an index position, filled from a read leaf or
 * from a bare key and record number.
 */
#include "engine/cursors/tree_position.h"

#include <cstring>
#include <stdexcept>

#include "engine/expressions/stored_values.h"

namespace engine {

namespace {

// Where the lower-key count sits after an entry's key, past its number (the
// page's layout); node entries of an index without key statistics have none.
constexpr size_t LowerCountAt = 4;

} // namespace

void TPageImage::Take(const TPage &Page) {
    FNumber = Page.Number();
    FStamp = Page.ContentStamp();
    FHeader = Page.Header();
    FKeySize = Page.KeySize();
    FEntrySize = Page.EntrySize();
    // Copies the used entries alone: 10 keys with entries of 12 bytes take 120 bytes, the range At
    // allows.
    const size_t bytes = size_t(FHeader.NumberOfKeys) * FEntrySize;
    FEntries.assign(Page.Buffer(), Page.Buffer() + bytes);
}

void TPageImage::TakeEntry(const uint8_t *Key, uint16_t KeySize, int32_t Number) {
    FNumber = 0;
    FStamp = 0;
    FHeader = TPageHeader{};
    FHeader.PageType = ptLeaf;
    FHeader.NumberOfKeys = 1;
    FKeySize = KeySize;
    FEntrySize = size_t(KeySize) + sizeof Number;
    FEntries.resize(FEntrySize);
    std::memcpy(FEntries.data(), Key, KeySize);
    std::memcpy(FEntries.data() + KeySize, &Number, sizeof Number);
}

void TPageImage::Clear() {
    // The entries' storage stays for the next copy.
    FNumber = 0;
    FStamp = 0;
    FHeader = TPageHeader{};
    FKeySize = 0;
    FEntrySize = 0;
    FEntries.clear();
}

void TPageImage::RaiseOutside() {
    throw std::out_of_range("entry outside the page copy");
}

int32_t TPageImage::LowerKeyCount(int32_t Entry) const {
    if (IsLeaf())
        return 1;
    const uint8_t *entry = At(Entry);
    // With a key of 8 bytes the count sits at offset 12 and needs an entry of 16 bytes; an entry
    // of 12 gives 0.
    return FEntrySize >= size_t(FKeySize) + LowerCountAt + 4 ? LoadStored<int32_t>(entry + FKeySize + LowerCountAt) : 0;
}

// FIndexPos keeps its last value; IsSet goes by FEntry alone.
void TTreePosition::Clear() {
    FLeaf.Clear();
    FEntry = 0;
    FOrdinal = 0;
    FUnread = false;
}

void TTreePosition::Take(const TPage &Leaf, int32_t Entry, int32_t Ordinal, int32_t IndexPos) {
    FLeaf.Take(Leaf);
    FEntry = Entry;
    FOrdinal = Ordinal;
    FIndexPos = IndexPos;
    FUnread = false;
}

void TTreePosition::TakeUnread(const uint8_t *Key, uint16_t KeySize, int32_t RecordNumber, int32_t IndexPos) {
    FLeaf.TakeEntry(Key, KeySize, RecordNumber);
    FEntry = 1;
    FOrdinal = 0;
    FIndexPos = IndexPos;
    FUnread = true;
}

} // namespace engine
