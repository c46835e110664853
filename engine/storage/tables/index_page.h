// The cache buffer of one index page. On disk a page is a 13-byte page
// header followed by its entries, packed by the index's key compression. In
// memory an entry is the key, a 32-bit number (a child page on node pages, a
// record on leaves), then a 32-bit lower-key count on node pages of an index
// with key statistics, or on leaves of a compressed index the two
// compression counts L (leading bytes shared with the previous key) and T
// (zero bytes cut off the key's end): every other page is held just as it is
// stored, since a transaction keeps every page it changed until its commit.
// Entries are numbered from 1.
//
// Reading a page checks every stored count and length against the page
// before anything is sized or copied by it: an entry that would reach past
// the page, a first entry that shares bytes with nothing, a count of entries
// that cannot fit, compression counts larger than the key (or than any
// writer counts, 254), or a page type that does not exist are refused as a
// corrupt index (8965), and the page is left empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/storage/buffered_file.h"

namespace engine {

class TIndexFile;

inline constexpr size_t PageHeaderSize = 13;

// Page types; 0 and 1 are node pages, 2 and 3 leaves.
enum TPageType : uint8_t {
    ptRootNode = 0,
    ptNode = 1,
    ptLeaf = 2,
    ptRootLeaf = 3,
    // Not part of a tree: the full-text parameters, raw bytes.
    ptData = 4,
};

struct TPageHeader {
    uint8_t PageType = 0;
    uint16_t NumberOfKeys = 0;
    int32_t LeftNumber = 0;
    // The next page of a chain of data pages.
    int32_t RightNumber = 0;
    // Bytes of the packed entries of a leaf of a compressed index; 0
    // otherwise.
    uint16_t CompressedSize = 0;
};

void DecodePageHeader(const uint8_t *Image, TPageHeader &Header);
void EncodePageHeader(const TPageHeader &Header, uint8_t *Image);

class TPage : public TBuffer {
public:
    explicit TPage(TIndexFile &Owner);

    // Takes size, contents, dirty flag, number, header and key layout.
    void Copy(const TBuffer &ToCopy) override;
    // Zero contents and header; the key layout of the index definition at
    // DefinitionPos (none for 255, 128 or any position past 31).
    void Initialize(int32_t DefinitionPos) override;
    // Read sizes the entries and writes each it holds: the bytes past them
    // are never read, and need no clearing first.
    void InitializeForRead(int32_t DefinitionPos) override;
    // The page image in (deciphered first when the table is encrypted) and
    // out (enciphered last). Writing takes each entry's counts afresh from
    // the keys, so that what is written reads back as these keys; entries
    // that do not fit the page are refused as corrupt rather than written
    // past it.
    void Read(const void *ReadBuffer) override;
    void Write(void *WriteBuffer) override;

    // Contents of a whole page: the raw bytes of a data page.
    void AllocateBuffer();

    // Entry access. A KeyCounter outside 1..NumberOfKeys (0..NumberOfKeys
    // for an insert) is refused as corrupt.
    // In line, as a walk reads entries one by one.
    uint8_t *GetKey(int32_t KeyCounter) {
        CheckCounter(KeyCounter, 1);
        return Buffer() + size_t(KeyCounter - 1) * EntrySize();
    }
    const uint8_t *GetKey(int32_t KeyCounter) const {
        CheckCounter(KeyCounter, 1);
        return Buffer() + size_t(KeyCounter - 1) * EntrySize();
    }
    // A new entry after entry KeyCounter (0 in front) with the KeySize
    // bytes of NewBuffer; KeyCounter becomes its number. The caller sets its
    // number and counts.
    void InsertKey(const uint8_t *NewBuffer, int32_t &KeyCounter);
    // A new leaf entry after the last with the KeySize bytes of NewBuffer
    // and record Number, its counts and CompressedSize taken against the
    // entry before: what InsertKey after the last entry, SetRecordNumber and
    // UpdateCompressedSize leave, in one pass (keys appended in order).
    void AppendKey(const uint8_t *NewBuffer, int32_t Number);
    void UpdateKey(const uint8_t *NewBuffer, int32_t KeyCounter);
    // Entries First..Last of From, a page of this page's type and key
    // layout, after the last entry; their counts are the caller's to set.
    void AppendEntries(const TPage &From, int32_t First, int32_t Last);
    // KeyCounter becomes the smaller of itself and the new NumberOfKeys.
    void DeleteKey(int32_t &KeyCounter);
    // 0 on an empty page; the setter does nothing there.
    int32_t GetRecordNumber(int32_t KeyCounter) const {
        if (FHeader.NumberOfKeys == 0)
            return 0;
        // The number follows the key, in the host's order.
        int32_t number;
        std::memcpy(&number, GetKey(KeyCounter) + FKeySize, sizeof number);
        return number;
    }
    void SetRecordNumber(int32_t KeyCounter, int32_t Value);
    // 1 on leaves; on node pages the stored count, 0 when the page is
    // empty. The setters act only on node pages of an index with key
    // statistics.
    int32_t GetLowerKeyCount(int32_t KeyCounter) const;
    void SetLowerKeyCount(int32_t KeyCounter, int32_t Value);
    void IncLowerKeyCount(int32_t KeyCounter);
    void DecLowerKeyCount(int32_t KeyCounter);
    // NumberOfKeys on leaves, else the sum of the entries' counts.
    int64_t TotalLowerKeyCount() const;
    // The keys before entry KeyCounter under this page; AnyNegative, when
    // given, tells whether a stored count among them was below 0.
    int64_t GetPageKeyCount(int32_t KeyCounter, bool *AnyNegative = nullptr) const;
    int32_t MaximumKeys() const;
    bool PageDataOverflowed() const;

    // Keeps CompressedSize right around entry KeyCounter, just inserted
    // (Inserted) or about to be deleted, and the counts of its successor.
    void UpdateCompressedSize(int32_t KeyCounter, bool Inserted);
    // Every entry's counts against the entry before it (the first stored
    // whole), and CompressedSize from them. UpTo, when given, room for
    // NumberOfKeys + 1 sizes, gets at k the packed size of entries 1 to k.
    void CalculateCompressedSize(int64_t *UpTo = nullptr);
    // On a compressed leaf whose entries but the first have their counts
    // against the entry before them: the first's counts as leading the page,
    // and CompressedSize from them and Rest, the packed size of the others.
    void CountFirstEntry(int64_t Rest);
    // Bytes the packed entry takes by its stored counts, and as it would
    // take leading a page.
    int32_t PackedSize(int32_t KeyCounter) const;
    int32_t LeadingPackedSize(int32_t KeyCounter) const;
    bool IsCompressedLeaf() const;
    // Whether a compressed leaf whose entries pack to Size bytes overflows.
    bool PackedSizeOverflows(int64_t Size) const;

    const TPageHeader &Header() const { return FHeader; }
    uint8_t PageType() const { return FHeader.PageType; }
    void SetPageType(uint8_t Value);
    uint16_t CompressedSize() const { return FHeader.CompressedSize; }
    uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
    // Resizes the contents; new entries are zero.
    void SetNumberOfKeys(uint16_t Value);
    int32_t LeftNumber() const { return FHeader.LeftNumber; }
    void SetLeftNumber(int32_t Value);
    int32_t RightNumber() const { return FHeader.RightNumber; }
    void SetRightNumber(int32_t Value);
    uint16_t KeySize() const { return FKeySize; }
    bool KeyUnique() const { return FKeyUnique; }
    uint8_t KeyCompressionType() const { return FKeyCompressionType; }
    bool NoKeyStatistics() const { return FNoKeyStatistics; }
    // The compression counts an entry keeps.
    uint8_t LeadingCount(int32_t KeyCounter) const;
    uint8_t TrailingCount(int32_t KeyCounter) const;
    // Bytes of one entry in memory (see above), by the page type.
    size_t EntrySize() const { return FEntrySize; }

private:
    bool IsNodePage() const { return FHeader.PageType <= ptNode; }
    bool HasLowerCounts() const { return IsNodePage() && !FNoKeyStatistics; }
    // Takes EntrySize afresh from the page type and the key layout.
    void UpdateEntrySize();
    // An empty header, no entries, and the key layout of the index
    // definition at DefinitionPos.
    void TakeLayout(int32_t DefinitionPos);
    // Sizes the contents for Count entries. Room grows to a whole page at
    // once, and past it by what is needed (a page past its room splits at
    // once) or, on compressed leaves, by a quarter.
    void SizeEntries(size_t Count);
    // Moves the entries from the layout of entries of OldSize bytes to this
    // page type's, keeping what both layouts hold.
    void Relayout(size_t OldSize);
    void CheckCounter(int32_t KeyCounter, int32_t Lowest) const {
        if (KeyCounter < Lowest || KeyCounter > FHeader.NumberOfKeys)
            RaiseCorrupt();
    }
    int32_t NodeEntryBytes() const { return FKeySize + (FNoKeyStatistics ? 4 : 8); }
    // Computes and stores entry KeyCounter's counts against the entry before
    // it (none for the first).
    void SetCounts(int32_t KeyCounter);
    // The counts of Key after Previous (nullptr: Key leads the page), stored
    // in Key's entry.
    void ComputeCounts(const uint8_t *Previous, uint8_t *Key) const;
    // The counts of Key after Previous, unstored.
    void CountsOf(const uint8_t *Previous, const uint8_t *Key, int32_t &Leading, int32_t &Trailing) const;
    int32_t PackedSizeOf(int32_t Leading, int32_t Trailing) const;
    // Stores Size as CompressedSize, clamped to what the header holds.
    void StoreCompressedSize(int64_t Size);
    void Unpack(const uint8_t *Image);
    // Packs the entries after the page header; the bytes used.
    size_t Pack(uint8_t *Image);
    [[noreturn]] void RaiseCorrupt() const;

    TIndexFile &FIndexFile;
    TPageHeader FHeader;
    uint16_t FKeySize = 0;
    bool FKeyUnique = false;
    uint8_t FKeyCompressionType = 0;
    bool FNoKeyStatistics = false;
    size_t FEntrySize = 4;
};

} // namespace engine
