// A place in an index tree that a cursor keeps between calls: a private copy
// of the leaf page it stands on (pages of the cache are never kept), the
// entry in it and the entry's ordinal (1-based sequence number in the whole
// index). The copy is only a hint: the tree re-reads pages whenever it
// moves across them, and copies a page again only when its content stamp
// says it changed since.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/tables/index_page.h"

namespace engine {

// A page's header and entries as they stood when copied.
class TPageImage {
public:
    TPageImage() = default;
    explicit TPageImage(const TPage &Page) { Take(Page); }
    void Take(const TPage &Page);
    // One entry, Key and Number, of no page and with no stamp: all that is
    // known of a place whose leaf was not read.
    void TakeEntry(const uint8_t *Key, uint16_t KeySize, int32_t Number);
    // Empties the image; its storage stays for the next Take.
    void Clear();

    bool IsEmpty() const { return FHeader.NumberOfKeys == 0; }
    int32_t Number() const { return FNumber; }
    // The page's content stamp when copied (0 for none): while the page
    // still has it, the copy is the page as it stands.
    uint64_t Stamp() const { return FStamp; }
    const TPageHeader &Header() const { return FHeader; }
    uint8_t PageType() const { return FHeader.PageType; }
    bool IsLeaf() const { return FHeader.PageType == ptLeaf || FHeader.PageType == ptRootLeaf; }
    uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
    int32_t LeftNumber() const { return FHeader.LeftNumber; }
    int32_t RightNumber() const { return FHeader.RightNumber; }
    uint16_t KeySize() const { return FKeySize; }
    // Entries 1..NumberOfKeys: the key, the number (record or child page)
    // and the lower-key count as the page held them; the number follows the
    // key. Read on every step of a walk, hence here.
    const uint8_t *Key(int32_t Entry) const { return At(Entry); }
    int32_t Number(int32_t Entry) const {
        int32_t number = 0;
        std::memcpy(&number, At(Entry) + FKeySize, sizeof number);
        return number;
    }
    int32_t LowerKeyCount(int32_t Entry) const;

private:
    const uint8_t *At(int32_t Entry) const {
        // Callers stay within the copy; an entry outside it is a fault of
        // theirs, never of the stored bytes.
        if (Entry < 1 || Entry > FHeader.NumberOfKeys)
            RaiseOutside();
        return FEntries.data() + size_t(Entry - 1) * FEntrySize;
    }
    [[noreturn]] static void RaiseOutside();

    int32_t FNumber = 0;
    uint64_t FStamp = 0;
    TPageHeader FHeader{};
    uint16_t FKeySize = 0;
    size_t FEntrySize = 0;
    std::vector<uint8_t> FEntries;
};

class TTreePosition {
public:
    // No entry: before a search, or after the index emptied.
    bool IsSet() const { return FEntry > 0; }
    void Clear();

    // A place known by its entry's key and record alone, its leaf not read
    // yet: a look-up's row, read by its record number, may never need the
    // leaf. Key and RecordNumber hold; the leaf copy is that one entry, of
    // no page and with no stamp, so that every check of the copy against
    // the cache fails and reads the leaf (TIndexTree::ReloadLeaf); the
    // ordinal is unknown until then.
    void TakeUnread(const uint8_t *Key, uint16_t KeySize, int32_t RecordNumber, int32_t IndexPos);
    bool LeafUnread() const { return FUnread; }

    const TPageImage &Leaf() const { return FLeaf; }
    int32_t PageNumber() const { return FLeaf.Number(); }
    int32_t Entry() const { return FEntry; }
    int32_t Ordinal() const { return FOrdinal; }
    // The entry's key and record number.
    const uint8_t *Key() const { return FLeaf.Key(FEntry); }
    int32_t RecordNumber() const { return FLeaf.Number(FEntry); }
    // The index whose tree the entry was read from: a cursor that selects
    // another index keeps the entry, which is no place in the new one.
    int32_t IndexPos() const { return FIndexPos; }

    // Another entry of the same leaf copy, its ordinal moving with it.
    // False, unchanged, for an entry outside the copy.
    bool MoveWithinLeaf(int32_t Entry) {
        if (!IsSet() || Entry < 1 || Entry > FLeaf.NumberOfKeys())
            return false;
        FOrdinal += Entry - FEntry;
        FEntry = Entry;
        return true;
    }

private:
    friend class TIndexTree;
    void Take(const TPage &Leaf, int32_t Entry, int32_t Ordinal, int32_t IndexPos);

    TPageImage FLeaf;
    int32_t FEntry = 0;
    int32_t FOrdinal = 0;
    int32_t FIndexPos = -1;
    bool FUnread = false;
};

} // namespace engine
