/*
 * Keeps one page of the index file in memory as an array of entries of equal length and converts
 * it to and from its stored image. An entry is the key, a number and, depending on page type and
 * index, a lower-key count or two compression counts. The key layout comes from an index
 * definition and must be taken before a page is read, since the image does not hold it. Compressed
 * leaves are unpacked while in memory, and CompressedSize tracks what they would take when stored.
 * Inserting, deleting or overwriting a key leaves that size to the caller, except in AppendKey.
 */
#include "engine/storage/tables/index_page.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/storage/tables/byte_image.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/key_encoding.h"

namespace engine {

namespace {

namespace page_at {
// The header is packed into 13 bytes, with the 16-bit and 32-bit numbers at odd offsets.
constexpr size_t PageType = 0;
constexpr size_t NumberOfKeys = 1;
constexpr size_t LeftNumber = 3;
constexpr size_t RightNumber = 7;
constexpr size_t CompressedSize = 11;
} // namespace page_at
static_assert(page_at::CompressedSize + 2 == PageHeaderSize);

// Where the parts of an entry sit after its key: the number, then either
// the lower-key count (node pages with statistics) or the compression
// counts (compressed leaves).
constexpr size_t NumberAt = 0;
constexpr size_t LowerCountAt = 4;
constexpr size_t LeadingAt = 4;
constexpr size_t TrailingAt = 5;

// Uncompressed entries are held as stored, their numbers little-endian as
// the file has them, and read in memory as the host's numbers.
static_assert(std::endian::native == std::endian::little);

// The compression counts are bytes and never count past this.
constexpr int32_t MaxCount = 254;

// Copies the bytes because an entry has no alignment: after a key of 5 bytes the number starts at
// offset 5.
int32_t LoadI32(const uint8_t *p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void StoreI32(uint8_t *p, int32_t Value) {
    std::memcpy(p, &Value, 4);
}

bool CountsLeading(uint8_t Compression) {
    return Compression == icDuplicateByte || Compression == icFull;
}

bool CountsTrailing(uint8_t Compression) {
    return Compression == icTrailingByte || Compression == icFull;
}

// Count bytes that open a packed leaf entry.
int32_t CountBytes(uint8_t Compression) {
    // Asked only where an index compresses its leaves, since icNone would give 1 as well.
    return Compression == icFull ? 2 : 1;
}

// How a compressed leaf entry with counts L and T is stored: the key bytes
// from L, then (a non-unique key long enough for it) the record-ID suffix
// apart, since the zeros cut off come before it.
struct EntryShape {
    bool Suffix;
    // Key bytes stored from L; negative when the counts do not fit the key.
    int32_t Body;
};

// Example: a non-unique key of 14 bytes with L = 3 and T = 2 has 11 bytes left after L, so the
// suffix stands apart and the body is 14 - 3 - 2 - 4 = 5. Bytes 3 to 7 are stored, 8 and 9 are the
// zeros cut off, 10 to 13 the record ID.
EntryShape ShapeOf(int32_t KeySize, bool Unique, int32_t L, int32_t T) {
    // With 4 bytes or fewer after L, the rest of the key lies inside the suffix and is stored as
    // plain body. CountsOf uses the same limit of 5, and the two must agree or a packed key would
    // be read back wrongly.
    bool suffix = !Unique && KeySize - L >= 5;
    return {suffix, KeySize - L - T - (suffix ? RecordIDSuffixSize : 0)};
}

} // namespace

// Takes the values as they are; Read refuses a page type it does not know.
void DecodePageHeader(const uint8_t *Image, TPageHeader &Header) {
    TImageReader in(Image, PageHeaderSize);
    Header.PageType = in.U8(page_at::PageType);
    Header.NumberOfKeys = in.U16(page_at::NumberOfKeys);
    Header.LeftNumber = in.I32(page_at::LeftNumber);
    Header.RightNumber = in.I32(page_at::RightNumber);
    Header.CompressedSize = in.U16(page_at::CompressedSize);
}

void EncodePageHeader(const TPageHeader &Header, uint8_t *Image) {
    TImageWriter out(Image, PageHeaderSize);
    out.U8(page_at::PageType, Header.PageType);
    out.U16(page_at::NumberOfKeys, Header.NumberOfKeys);
    out.I32(page_at::LeftNumber, Header.LeftNumber);
    out.I32(page_at::RightNumber, Header.RightNumber);
    out.U16(page_at::CompressedSize, Header.CompressedSize);
}

TPage::TPage(TIndexFile &Owner) : TBuffer(Owner), FIndexFile(Owner) {
    UpdateEntrySize();
}

void TPage::RaiseCorrupt() const {
    FIndexFile.Raise(DUVUZO_INDEXCORRUPT);
}

// Only leaves are compressed: node pages of the same index hold whole keys. The answer depends on
// the page type, so the entry size has to be worked out again whenever the type changes.
bool TPage::IsCompressedLeaf() const {
    return (FHeader.PageType == ptLeaf || FHeader.PageType == ptRootLeaf) && FKeyCompressionType != icNone;
}

// A key of 20 bytes makes entries of 24 bytes on a plain leaf, 28 with lower-key counts and 26 on
// a compressed leaf.
void TPage::UpdateEntrySize() {
    FEntrySize = size_t(FKeySize) + 4 + (HasLowerCounts() ? 4 : 0) + (IsCompressedLeaf() ? 2 : 0);
}

// Sets the contents to Count entries and may move the buffer, so pointers into it have to be taken
// again afterwards. NumberOfKeys is left to the caller.
void TPage::SizeEntries(size_t Count) {
    const size_t bytes = Count * FEntrySize;
    const size_t allocated = AllocatedBytes();
    if (bytes > allocated) {
        const size_t page = static_cast<size_t>(std::max(FIndexFile.BufferSize(), 0));
        size_t room = std::max(bytes, page);
        // An unpacked leaf can outgrow the page size. It then gains at least a quarter at a time,
        // 4000 allocated bytes becoming 5000, so that appending keys does not reallocate for each
        // one.
        if (bytes > page && IsCompressedLeaf())
            room = std::max(bytes, allocated + allocated / 4);
        // Sizes are handed on as 32-bit signed numbers, so a larger one is refused before the
        // cast.
        if (room > size_t(INT32_MAX))
            RaiseCorrupt();
        ReserveContents(static_cast<int32_t>(room));
    }
    SetSize(static_cast<int32_t>(bytes));
}

// Called once FEntrySize holds the new length, with the length the entries still have. They are
// copied out first because the target may overlap them and the resize can move them.
void TPage::Relayout(size_t OldSize) {
    const size_t count = FHeader.NumberOfKeys;
    if (OldSize == FEntrySize || count == 0)
        return;
    std::vector<uint8_t> old(Buffer(), Buffer() + count * OldSize);
    SizeEntries(count);
    uint8_t *to = Buffer();
    std::memset(to, 0, count * FEntrySize);
    // Key and number: the parts after them differ from one layout to the
    // other (lower-key counts or compression counts), and start at nothing.
    const size_t kept = size_t(FKeySize) + 4;
    // The counts after the number are left at zero. Pack works out the compression counts again
    // before it writes, while lower-key counts have to be set by the caller.
    for (size_t k = 0; k < count; ++k)
        std::memcpy(to + k * FEntrySize, old.data() + k * OldSize, kept);
}

// Life of the buffer ---------------------------------------------------------------------

void TPage::Copy(const TBuffer &ToCopy) {
    SetSize(ToCopy.Size());
    TBuffer::Copy(ToCopy);
    // Header and layout belong to this class and the base cannot copy them. The entry size goes
    // along because the copied bytes are spaced by it.
    if (const auto *page = dynamic_cast<const TPage *>(&ToCopy)) {
        FHeader = page->FHeader;
        FKeySize = page->FKeySize;
        FKeyUnique = page->FKeyUnique;
        FKeyCompressionType = page->FKeyCompressionType;
        FNoKeyStatistics = page->FNoKeyStatistics;
        FEntrySize = page->FEntrySize;
    }
}

// Starts an empty page with the layout of the index at DefinitionPos. InitializeForRead does the
// same without the base initialisation, for a page about to be filled by Read.
void TPage::Initialize(int32_t DefinitionPos) {
    TBuffer::Initialize(DefinitionPos);
    TakeLayout(DefinitionPos);
}

void TPage::InitializeForRead(int32_t DefinitionPos) {
    Unmark();
    TakeLayout(DefinitionPos);
}

void TPage::TakeLayout(int32_t DefinitionPos) {
    FHeader = {};
    EmptyKeepingRoom();
    // A position outside 0 to 31, such as NoIndexPos, gives a key size of 0 and no compression.
    // The values are copied, so a later change of the definition reaches this page only when it is
    // initialised again.
    if (DefinitionPos >= 0 && DefinitionPos < static_cast<int32_t>(IndexPositions)) {
        const TIndexDefinition &d = std::as_const(FIndexFile).GetIndexDefinition(DefinitionPos);
        FKeySize = d.KeySize;
        FKeyUnique = d.KeyUnique;
        FKeyCompressionType = d.KeyCompressionType;
        FNoKeyStatistics = d.NoKeyStatistics;
    } else {
        FKeySize = 0;
        FKeyUnique = false;
        FKeyCompressionType = icNone;
        FNoKeyStatistics = false;
    }
    UpdateEntrySize();
}

void TPage::AllocateBuffer() {
    SetSize(FIndexFile.BufferSize());
}

void TPage::Read(const void *ReadBuffer) {
    const size_t pageSize = static_cast<size_t>(FIndexFile.IOBlockSize());
    const auto *image = static_cast<const uint8_t *>(ReadBuffer);
    std::vector<uint8_t> clear;
    if (FIndexFile.Encrypted()) {
        // Decrypted in a copy, since the caller's buffer is const. The whole page is enciphered,
        // header included, so this comes before the header is decoded.
        clear.assign(image, image + pageSize);
        FIndexFile.Owner().Decrypt(clear.data(), static_cast<uint32_t>(pageSize));
        image = clear.data();
    }
    TPageHeader header;
    DecodePageHeader(image, header);
    if (header.PageType > ptData)
        RaiseCorrupt();
    // Unpack asks for the page type and the entry size, so both are in place before it runs.
    FHeader = header;
    UpdateEntrySize();
    try {
        Unpack(image);
    } catch (...) {
        // A page refused half-way holds nothing rather than part of itself.
        FHeader = {};
        UpdateEntrySize();
        SetSize(0);
        throw;
    }
    SetIsDirty(false);
}

// Fills the contents from a clear image whose header is already in FHeader, using the key layout
// taken earlier.
void TPage::Unpack(const uint8_t *Image) {
    const size_t pageSize = static_cast<size_t>(FIndexFile.IOBlockSize());
    const size_t room = pageSize - PageHeaderSize;
    if (FHeader.PageType == ptData) {
        // The payload whatever the key count says.
        AllocateBuffer();
        std::memcpy(Buffer(), Image + PageHeaderSize, room);
        return;
    }
    const uint8_t compression = IsCompressedLeaf() ? FKeyCompressionType : uint8_t(icNone);
    const int32_t keySize = FKeySize;
    const bool node = IsNodePage();
    // The fewest bytes an entry can take: a count that cannot fit is refused
    // before the contents are sized by it.
    int64_t fewest = node ? NodeEntryBytes() : keySize + 4;
    if (compression != icNone) {
        int32_t counted = (CountsLeading(compression) ? MaxCount : 0) + (CountsTrailing(compression) ? MaxCount : 0);
        // Example: with keys of 600 bytes and full compression the counts can save 508, so an
        // entry takes at least 2 + 4 + 92 = 98 bytes.
        fewest = CountBytes(compression) + 4 + std::max(keySize - counted, 0);
    }
    const int32_t count = FHeader.NumberOfKeys;
    if (int64_t(count) * fewest > int64_t(room))
        RaiseCorrupt();
    SizeEntries(size_t(count));
    // The stored size is not relied on: it is set at the end from the bytes actually read, and
    // stays 0 on pages that are not compressed.
    FHeader.CompressedSize = 0;
    if (count == 0)
        return;
    if (compression == icNone) {
        // Held as stored: the entries in one piece.
        const size_t bytes = size_t(count) * EntrySize();
        if (bytes > room)
            RaiseCorrupt();
        std::memcpy(Buffer(), Image + PageHeaderSize, bytes);
        return;
    }
    // The zeros cut from the end of a key are not in the image. Clearing the entries puts them
    // back, as only the other bytes are written below.
    std::memset(Buffer(), 0, size_t(count) * EntrySize());

    TImageReader in(Image, pageSize);
    size_t at = PageHeaderSize;
    // Hands out the offset of the next bytes and moves past them. The test subtracts from the page
    // size, which cannot wrap because the offset never passes it.
    auto take = [&](size_t Bytes) {
        if (Bytes > pageSize - at)
            RaiseCorrupt();
        size_t from = at;
        at += Bytes;
        return from;
    };
    const uint8_t *previous = nullptr;
    for (int32_t k = 1; k <= count; ++k) {
        uint8_t *key = GetKey(k);
        uint8_t *extra = key + keySize;
        int32_t l = CountsLeading(compression) ? in.U8(take(1)) : 0;
        int32_t t = CountsTrailing(compression) ? in.U8(take(1)) : 0;
        // A first entry is stored whole: it shares bytes with nothing.
        if (l > MaxCount || t > MaxCount || l + t > keySize || (k == 1 && l != 0))
            RaiseCorrupt();
        // A negative body means that the counts claim more bytes than the key has beside its
        // suffix.
        EntryShape shape = ShapeOf(keySize, FKeyUnique, l, t);
        if (shape.Body < 0)
            RaiseCorrupt();
        // The shared bytes come from the previous key as already rebuilt, so entries can only be
        // unpacked in order and the buffer must not move within the loop.
        if (l > 0)
            std::memcpy(key, previous, size_t(l));
        in.Bytes(take(size_t(shape.Body)), key + l, size_t(shape.Body));
        if (shape.Suffix)
            in.Bytes(take(RecordIDSuffixSize), key + keySize - RecordIDSuffixSize, RecordIDSuffixSize);
        StoreI32(extra + NumberAt, in.I32(take(4)));
        extra[LeadingAt] = static_cast<uint8_t>(l);
        extra[TrailingAt] = static_cast<uint8_t>(t);
        previous = key;
    }
    // Counts the packed entries alone, without the 13 header bytes, as Write stores it.
    FHeader.CompressedSize = static_cast<uint16_t>(at - PageHeaderSize);
}

void TPage::Write(void *WriteBuffer) {
    const size_t pageSize = static_cast<size_t>(FIndexFile.IOBlockSize());
    auto *image = static_cast<uint8_t *>(WriteBuffer);
    // Clears the whole image so that the space after the last entry does not keep old bytes.
    std::memset(image, 0, pageSize);
    // The order matters: packing gives the size the header carries, and encryption covers header
    // and entries together, so it comes last.
    size_t used = Pack(image);
    FHeader.CompressedSize = IsCompressedLeaf() ? static_cast<uint16_t>(used) : 0;
    EncodePageHeader(FHeader, image);
    if (FIndexFile.Encrypted())
        FIndexFile.Owner().Encrypt(image, static_cast<uint32_t>(pageSize));
    SetIsDirty(false);
}

// Writes the contents after the place of the header and returns how many bytes they took; entries
// that exceed the page are refused.
size_t TPage::Pack(uint8_t *Image) {
    const size_t room = static_cast<size_t>(FIndexFile.BufferSize());
    uint8_t *out = Image + PageHeaderSize;
    if (FHeader.PageType == ptData) {
        // A data page is copied at its full length whatever its size says, so the contents must
        // have that many bytes first.
        ReserveContents(static_cast<int32_t>(room));
        std::memcpy(out, Buffer(), room);
        return room;
    }
    if (FHeader.PageType > ptData)
        RaiseCorrupt();
    const uint8_t compression = IsCompressedLeaf() ? FKeyCompressionType : uint8_t(icNone);
    const size_t keySize = FKeySize;
    // What is written decodes to these keys whatever the counts held.
    if (compression != icNone)
        CalculateCompressedSize();
    if (compression == icNone) {
        // Held as stored: the entries in one piece.
        const size_t bytes = size_t(FHeader.NumberOfKeys) * EntrySize();
        if (bytes > room)
            RaiseCorrupt();
        if (bytes > 0)
            std::memcpy(out, Buffer(), bytes);
        return bytes;
    }
    // Adds up the sizes before writing, so a page that is too full is refused with no entry in the
    // image.
    size_t need = 0;
    for (int32_t k = 1; k <= FHeader.NumberOfKeys; ++k)
        need += size_t(PackedSize(k));
    if (need > room)
        RaiseCorrupt();
    TImageWriter writer(out, room);
    size_t at = 0;
    for (int32_t k = 1; k <= FHeader.NumberOfKeys; ++k) {
        const uint8_t *key = GetKey(k);
        const uint8_t *extra = key + keySize;
        int32_t l = extra[LeadingAt];
        int32_t t = extra[TrailingAt];
        if (CountsLeading(compression))
            writer.U8(at++, static_cast<uint8_t>(l));
        if (CountsTrailing(compression))
            writer.U8(at++, static_cast<uint8_t>(t));
        // Writes what Unpack reads, in the same order: counts, body, suffix, number. The 14-byte
        // key with L = 3 and T = 2 takes 2 + 5 + 4 + 4 = 15 bytes under full compression.
        EntryShape shape = ShapeOf(FKeySize, FKeyUnique, l, t);
        writer.Bytes(at, key + l, size_t(shape.Body));
        at += size_t(shape.Body);
        if (shape.Suffix) {
            writer.Bytes(at, key + keySize - RecordIDSuffixSize, RecordIDSuffixSize);
            at += RecordIDSuffixSize;
        }
        writer.I32(at, LoadI32(extra + NumberAt));
        at += 4;
    }
    return at;
}

// Entries ---------------------------------------------------------------------------------

void TPage::InsertKey(const uint8_t *NewBuffer, int32_t &KeyCounter) {
    // KeyCounter is the entry to insert after, 0 for the front, and returns as the position of the
    // new one. With 5 keys and a counter of 2, entries 3 to 5 move up and the new key is entry 3.
    CheckCounter(KeyCounter, 0);
    if (FHeader.NumberOfKeys == UINT16_MAX)
        RaiseCorrupt();
    // NewBuffer may be a key of this page, which the resize can move: it is
    // copied first then.
    const std::less<const uint8_t *> before;
    const uint8_t *contents = Buffer();
    std::vector<uint8_t> own;
    // std::less gives an order even for pointers into different buffers, which a plain comparison
    // does not promise.
    if (contents != nullptr && !before(NewBuffer, contents) && before(NewBuffer, contents + std::max(Size(), 0))) {
        own.assign(NewBuffer, NewBuffer + FKeySize);
        NewBuffer = own.data();
    }
    const size_t entry = EntrySize();
    const size_t count = FHeader.NumberOfKeys;
    SizeEntries(count + 1);
    uint8_t *at = Buffer() + size_t(KeyCounter) * entry;
    std::memmove(at + entry, at, (count - size_t(KeyCounter)) * entry);
    // Number and counts start at zero. The caller sets the number and then calls
    // UpdateCompressedSize for the new position.
    std::memset(at, 0, entry);
    if (FKeySize > 0)
        std::memcpy(at, NewBuffer, FKeySize);
    ++FHeader.NumberOfKeys;
    ++KeyCounter;
    SetIsDirty(true);
}

// Adds a key at the end with its number and keeps the compressed size up to date, which InsertKey
// leaves undone.
void TPage::AppendKey(const uint8_t *NewBuffer, int32_t Number) {
    const size_t count = FHeader.NumberOfKeys;
    const uint8_t *contents = Buffer();
    const std::less<const uint8_t *> before;
    // A key of this page, which the resize can move, and a node's entry,
    // whose lower count is its caller's, take the general way.
    if (IsNodePage() ||
        (contents != nullptr && !before(NewBuffer, contents) && before(NewBuffer, contents + std::max(Size(), 0)))) {
        auto entry = static_cast<int32_t>(count);
        // InsertKey moves the counter from the old last entry to the new one, so the calls below
        // use the right position.
        InsertKey(NewBuffer, entry);
        SetRecordNumber(entry, Number);
        UpdateCompressedSize(entry, true);
        return;
    }
    if (count == UINT16_MAX)
        RaiseCorrupt();
    const size_t entry = EntrySize();
    SizeEntries(count + 1);
    uint8_t *at = Buffer() + count * entry;
    if (FKeySize > 0)
        std::memcpy(at, NewBuffer, FKeySize);
    std::memset(at + FKeySize, 0, entry - FKeySize);
    StoreI32(at + FKeySize + NumberAt, Number);
    // Raised before PackedSize asks for the new entry by its position.
    FHeader.NumberOfKeys = static_cast<uint16_t>(count + 1);
    if (IsCompressedLeaf()) {
        // The entry before is found by stepping back from the new address, which was taken after
        // the resize. An append has no successor whose counts would change.
        ComputeCounts(count > 0 ? at - entry : nullptr, at);
        StoreCompressedSize(int64_t(FHeader.CompressedSize) + PackedSize(static_cast<int32_t>(count + 1)));
    } else {
        FHeader.CompressedSize = 0;
    }
    SetIsDirty(true);
}

// Copies entries First to Last, both included, with their numbers and counts. The first one copied
// may hold a leading count that refers to its old neighbour, so the caller has to work out counts
// and compressed size afterwards.
void TPage::AppendEntries(const TPage &From, int32_t First, int32_t Last) {
    if (Last < First)
        return;
    From.CheckCounter(First, 1);
    From.CheckCounter(Last, 1);
    const size_t entry = EntrySize();
    const size_t count = FHeader.NumberOfKeys;
    const size_t added = size_t(Last - First) + 1;
    // The bytes are copied as they lie, which is right only if both pages space their entries
    // alike.
    if (From.EntrySize() != entry || From.KeySize() != FKeySize || count + added > UINT16_MAX)
        RaiseCorrupt();
    SizeEntries(count + added);
    std::memcpy(Buffer() + count * entry, From.GetKey(First), added * entry);
    FHeader.NumberOfKeys = static_cast<uint16_t>(count + added);
    SetIsDirty(true);
}

// Replaces the key bytes alone: the number stays, and the counts still describe the old key until
// they are computed again. NewBuffer may overlap the entry.
void TPage::UpdateKey(const uint8_t *NewBuffer, int32_t KeyCounter) {
    uint8_t *key = GetKey(KeyCounter);
    if (FKeySize > 0)
        std::memmove(key, NewBuffer, FKeySize);
    SetIsDirty(true);
}

// On a compressed leaf UpdateCompressedSize must run before this, while the entry is still there
// to be subtracted.
void TPage::DeleteKey(int32_t &KeyCounter) {
    CheckCounter(KeyCounter, 1);
    const size_t entry = EntrySize();
    const size_t count = FHeader.NumberOfKeys;
    uint8_t *at = Buffer() + size_t(KeyCounter - 1) * entry;
    std::memmove(at, at + entry, (count - size_t(KeyCounter)) * entry);
    --FHeader.NumberOfKeys;
    SetSize(static_cast<int32_t>(size_t(FHeader.NumberOfKeys) * entry));
    // The counter now names the entry that followed. After deleting the last of 5 it becomes 4,
    // and on an emptied page 0.
    KeyCounter = std::min<int32_t>(KeyCounter, FHeader.NumberOfKeys);
    SetIsDirty(true);
}

void TPage::SetRecordNumber(int32_t KeyCounter, int32_t Value) {
    if (FHeader.NumberOfKeys == 0)
        return;
    StoreI32(GetKey(KeyCounter) + FKeySize + NumberAt, Value);
    SetIsDirty(true);
}

// An entry above the node types stands for itself and counts 1. Without statistics a node entry
// has no stored count, and the answer is 0.
int32_t TPage::GetLowerKeyCount(int32_t KeyCounter) const {
    if (FHeader.PageType > ptNode)
        return 1;
    if (FHeader.NumberOfKeys == 0 || FNoKeyStatistics)
        return 0;
    return LoadI32(GetKey(KeyCounter) + FKeySize + LowerCountAt);
}

void TPage::SetLowerKeyCount(int32_t KeyCounter, int32_t Value) {
    if (!IsNodePage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0)
        return;
    StoreI32(GetKey(KeyCounter) + FKeySize + LowerCountAt, Value);
    SetIsDirty(true);
}

void TPage::IncLowerKeyCount(int32_t KeyCounter) {
    if (!IsNodePage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0)
        return;
    // The count may come from the file with any value, so the step must not run into signed
    // overflow.
    SetLowerKeyCount(KeyCounter, AddWrapping(GetLowerKeyCount(KeyCounter), 1));
}

void TPage::DecLowerKeyCount(int32_t KeyCounter) {
    if (!IsNodePage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0)
        return;
    SetLowerKeyCount(KeyCounter, AddWrapping(GetLowerKeyCount(KeyCounter), -1));
}

int64_t TPage::TotalLowerKeyCount() const {
    if (FHeader.PageType > ptNode)
        return FHeader.NumberOfKeys;
    // GetPageKeyCount stops before the entry it is given, so one past the last takes them all in.
    return GetPageKeyCount(int32_t(FHeader.NumberOfKeys) + 1);
}

// Counts the keys under the entries before KeyCounter: with counts 10, 7 and 12 and a counter of 3
// it gives 17, on a leaf 2. On a leaf AnyNegative stays as the caller set it.
int64_t TPage::GetPageKeyCount(int32_t KeyCounter, bool *AnyNegative) const {
    int32_t before = std::clamp<int32_t>(KeyCounter - 1, 0, FHeader.NumberOfKeys);
    if (FHeader.PageType > ptNode)
        return before;
    int64_t sum = 0;
    bool negative = false;
    if (FNoKeyStatistics)
        before = 0;
    if (AnyNegative != nullptr)
        *AnyNegative = false;
    // A page with nothing to sum may hold no bytes at all (one refused while
    // read has none): no place in it is taken.
    if (before == 0 || Buffer() == nullptr)
        return 0;
    // Every descent sums these: one pass over the entries' counts.
    const size_t stride = EntrySize();
    const uint8_t *at = Buffer() + FKeySize + LowerCountAt;
    for (int32_t k = 0; k < before; ++k, at += stride) {
        const int32_t count = LoadI32(at);
        negative = negative || count < 0;
        sum += count;
    }
    if (AnyNegative != nullptr)
        *AnyNegative = negative;
    return sum;
}

// In a room of 4083 bytes, keys of 20 bytes allow 145 node entries with counts or 170 without.
// Compressed leaves are measured by their packed size instead.
int32_t TPage::MaximumKeys() const {
    const int32_t room = FIndexFile.BufferSize();
    return IsNodePage() && !FNoKeyStatistics ? room / (FKeySize + 8) : room / (FKeySize + 4);
}

// A page may hold more than fits while it is being changed; this tells the caller that it must be
// split before it is written. A page filled exactly is not over.
bool TPage::PageDataOverflowed() const {
    if (IsCompressedLeaf())
        return FHeader.CompressedSize > FIndexFile.BufferSize();
    return FHeader.NumberOfKeys > MaximumKeys();
}

uint8_t TPage::LeadingCount(int32_t KeyCounter) const {
    const uint8_t *key = GetKey(KeyCounter);
    return IsCompressedLeaf() ? key[FKeySize + LeadingAt] : 0;
}

uint8_t TPage::TrailingCount(int32_t KeyCounter) const {
    const uint8_t *key = GetKey(KeyCounter);
    return IsCompressedLeaf() ? key[FKeySize + TrailingAt] : 0;
}

// Compressed size ------------------------------------------------------------------------

int32_t TPage::PackedSize(int32_t KeyCounter) const {
    // Reads the counts stored in the entry, so they must be current, and the page must be a
    // compressed leaf for them to exist.
    const uint8_t *extra = GetKey(KeyCounter) + FKeySize;
    return PackedSizeOf(extra[LeadingAt], extra[TrailingAt]);
}

int32_t TPage::PackedSizeOf(int32_t Leading, int32_t Trailing) const {
    const int32_t l = CountsLeading(FKeyCompressionType) ? Leading : 0;
    const int32_t t = CountsTrailing(FKeyCompressionType) ? Trailing : 0;
    // The record-ID suffix is part of the key size and needs no term of its own; the 4 is the
    // entry's number.
    return CountBytes(FKeyCompressionType) + FKeySize - l - t + 4;
}

// The size the entry would have at the front of a page, where it shares no leading bytes. The
// counts held in the entry are not touched.
int32_t TPage::LeadingPackedSize(int32_t KeyCounter) const {
    int32_t l = 0, t = 0;
    CountsOf(nullptr, GetKey(KeyCounter), l, t);
    return PackedSizeOf(l, t);
}

bool TPage::PackedSizeOverflows(int64_t Size) const {
    // As PageDataOverflowed sees CompressedSize.
    return std::clamp<int64_t>(Size, 0, UINT16_MAX) > FIndexFile.BufferSize();
}

void TPage::SetCounts(int32_t KeyCounter) {
    ComputeCounts(KeyCounter > 1 ? GetKey(KeyCounter - 1) : nullptr, GetKey(KeyCounter));
}

// The zeros are searched only in the bytes the leading count leaves, so no byte is counted twice.
// A unique key 41 42 00 00 after 41 41 00 00 gets L = 1 and T = 2, and one byte is stored.
void TPage::CountsOf(const uint8_t *Previous, const uint8_t *Key, int32_t &Leading, int32_t &Trailing) const {
    const int32_t keySize = FKeySize;
    int32_t l = 0;
    if (CountsLeading(FKeyCompressionType) && Previous != nullptr)
        l = CountLeadingEqualBytes(Previous, Key, keySize);
    int32_t t = 0;
    if (CountsTrailing(FKeyCompressionType) && keySize > 0) {
        // The record-ID suffix of a non-unique key is kept whole: its
        // zeros are not the key's.
        if (FKeyUnique)
            t = CountTrailingZeroBytes(Key + keySize - 1, keySize - l);
        else if (keySize - l >= 5)
            t = CountTrailingZeroBytes(Key + keySize - 1 - RecordIDSuffixSize, keySize - l - RecordIDSuffixSize);
    }
    Leading = l;
    Trailing = t;
}

void TPage::ComputeCounts(const uint8_t *Previous, uint8_t *Key) const {
    int32_t l = 0, t = 0;
    CountsOf(Previous, Key, l, t);
    Key[FKeySize + LeadingAt] = static_cast<uint8_t>(l);
    Key[FKeySize + TrailingAt] = static_cast<uint8_t>(t);
}

// Adjusts the running size for one entry without a pass over the page. It is called after an
// insert but before a delete, because it reads the entry in question either way.
void TPage::UpdateCompressedSize(int32_t KeyCounter, bool Inserted) {
    if (!IsCompressedLeaf()) {
        FHeader.CompressedSize = 0;
        return;
    }
    CheckCounter(KeyCounter, 1);
    int64_t size = FHeader.CompressedSize;
    if (Inserted) {
        SetCounts(KeyCounter);
        size += PackedSize(KeyCounter);
    } else {
        size -= PackedSize(KeyCounter);
    }
    const int32_t next = KeyCounter + 1;
    // Only a leading count depends on the entry before, so with trailing compression alone the
    // successor keeps its size.
    if (CountsLeading(FKeyCompressionType) && next <= FHeader.NumberOfKeys) {
        // The successor's old size is taken off before its counts are overwritten, then its new
        // size is added.
        size -= PackedSize(next);
        // After an insert the successor follows the new entry; before a
        // delete it will follow the entry before it, or lead the page.
        const int32_t previous = Inserted ? KeyCounter : KeyCounter - 1;
        ComputeCounts(previous >= 1 ? GetKey(previous) : nullptr, GetKey(next));
        size += PackedSize(next);
    }
    StoreCompressedSize(size);
}

// Works out all counts and the size afresh. UpTo, if given, needs one element more than there are
// keys: UpTo[k] is the size of the first k entries, so entries i to j take UpTo[j] - UpTo[i - 1],
// with the counts they have here.
void TPage::CalculateCompressedSize(int64_t *UpTo) {
    if (!IsCompressedLeaf()) {
        FHeader.CompressedSize = 0;
        return;
    }
    int64_t size = 0;
    if (UpTo != nullptr)
        UpTo[0] = 0;
    for (int32_t k = 1; k <= FHeader.NumberOfKeys; ++k) {
        SetCounts(k);
        size += PackedSize(k);
        if (UpTo != nullptr)
            UpTo[k] = size;
    }
    StoreCompressedSize(size);
}

void TPage::StoreCompressedSize(int64_t Size) {
    // The field has 16 bits. A size of 70000 would wrap to 4464 and look as if it fitted; held at
    // 65535 it can still show an overflow.
    FHeader.CompressedSize = static_cast<uint16_t>(std::clamp<int64_t>(Size, 0, UINT16_MAX));
}

// Rest is the packed size of the entries after the first. They keep their neighbours when a page
// gets a new start, so only the first entry has to be counted again.
void TPage::CountFirstEntry(int64_t Rest) {
    if (!IsCompressedLeaf()) {
        FHeader.CompressedSize = 0;
        return;
    }
    int64_t size = Rest;
    if (FHeader.NumberOfKeys >= 1) {
        SetCounts(1);
        size += PackedSize(1);
    }
    StoreCompressedSize(size);
}

// Header fields ---------------------------------------------------------------------------

void TPage::SetPageType(uint8_t Value) {
    if (FHeader.PageType == Value)
        return;
    // Data pages hold no entries, so a change to or from ptData leaves the bytes as they are. The
    // old entry size is kept because the update below replaces it.
    const bool entries = FHeader.PageType < ptData && Value < ptData;
    const size_t old = FEntrySize;
    FHeader.PageType = Value;
    UpdateEntrySize();
    if (entries)
        Relayout(old);
    SetIsDirty(true);
}

// New entries at the end are cleared, and a smaller number drops the last ones. The compressed
// size is not adjusted.
void TPage::SetNumberOfKeys(uint16_t Value) {
    const size_t old = size_t(std::max(Size(), 0));
    const size_t wanted = size_t(Value) * EntrySize();
    SizeEntries(Value);
    if (wanted > old)
        std::memset(Buffer() + old, 0, wanted - old);
    FHeader.NumberOfKeys = Value;
    SetIsDirty(true);
}

void TPage::SetLeftNumber(int32_t Value) {
    // Setting the same value does not mark the page as changed, which spares a write.
    if (FHeader.LeftNumber == Value)
        return;
    FHeader.LeftNumber = Value;
    SetIsDirty(true);
}

void TPage::SetRightNumber(int32_t Value) {
    if (FHeader.RightNumber == Value)
        return;
    FHeader.RightNumber = Value;
    SetIsDirty(true);
}

} // namespace engine
