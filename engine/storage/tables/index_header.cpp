/*
 * Translates the index header and the index definitions between their structs in memory and their
 * fixed byte images in the file. Both directions use the same offset constants, which the
 * assertions tie to the shared sizes, so a moved field or changed limit fails to compile. Decoding
 * fills a fresh local struct and hands it over at the end. It passes on counts, page numbers and
 * field numbers as stored, which leaves judging them to the checks and the repair of the index
 * file. Two further functions build the definitions a table has without declaring an index.
 */
#include "engine/storage/tables/index_header.h"

#include "engine/storage/tables/byte_image.h"

namespace engine {

namespace {

namespace header_at {
// The fields are packed without alignment: the 16-byte signature at 9 puts the next 32-bit number
// at 25. That is why they go through the reader and writer and no struct is laid over the image.
constexpr size_t UpdateStamp = 0;
constexpr size_t EmptySpace1 = 4;
constexpr size_t VersionNum = 8;
constexpr size_t FileSignature = 9;
constexpr size_t NextFreePage = 25;
constexpr size_t NextEndingPage = 29;
constexpr size_t IndexCount = 33;
constexpr size_t RootPages = 34;
constexpr size_t DataRootPages = 162;
constexpr size_t IsDirty = 290;
constexpr size_t EmptySpace2 = 291;
} // namespace header_at
// In numbers: 9 + 16 = 25, 34 + 4 * 32 = 162, 162 + 128 = 290 and 291 + 221 = 512. Changing the
// number of positions would break the stored format and stops here.
static_assert(header_at::FileSignature + 16 == header_at::NextFreePage);
static_assert(header_at::RootPages + 4 * IndexPositions == header_at::DataRootPages);
static_assert(header_at::DataRootPages + 4 * IndexPositions == header_at::IsDirty);
static_assert(header_at::EmptySpace2 + 221 == IndexHeaderSize);

namespace definition_at {
// A name takes a length byte and 60 characters: IndexName fills bytes 0 to 60, and KeyForeignTable
// in the same way 65 to 125.
constexpr size_t IndexName = 0;
constexpr size_t KeySize = 61;
constexpr size_t KeyForeign = 63;
constexpr size_t KeyForeignRule = 64;
constexpr size_t KeyForeignTable = 65;
constexpr size_t KeyDescending = 126;
constexpr size_t KeyCaseInsensitive = 127;
constexpr size_t KeyUnique = 128;
constexpr size_t KeyCompressionType = 129;
constexpr size_t KeyFieldCount = 130;
constexpr size_t KeyDescendingFields = 131;
constexpr size_t KeyFields = 259;
constexpr size_t NoKeyStatistics = 515;
constexpr size_t IndexChanged = 516;
constexpr size_t RemoveIndex = 517;
constexpr size_t EmptySpace = 518;
} // namespace definition_at
// The directions take one byte per key field and the field numbers two: 131 + 128 = 259 and 259 +
// 256 = 515. The reserved 250 bytes from 518 fill the definition up to 768.
static_assert(definition_at::IndexName + MaxIndexNameLength + 1 == definition_at::KeySize);
static_assert(definition_at::KeyForeignTable + MaxIndexNameLength + 1 == definition_at::KeyDescending);
static_assert(definition_at::KeyDescendingFields + MaxKeyFields == definition_at::KeyFields);
static_assert(definition_at::KeyFields + 2 * MaxKeyFields == definition_at::NoKeyStatistics);
static_assert(definition_at::EmptySpace + 250 == IndexDefinitionSize);

} // namespace

// Image must hold the full 512 bytes. The reserved ranges are not read, and an IndexCount above 30
// comes through, which is why the walks over the positions limit it themselves.
void DecodeIndexHeader(const uint8_t *Image, TIndexHeader &Header) {
    TImageReader in(Image, IndexHeaderSize);
    TIndexHeader h;
    h.UpdateStamp = in.I32(header_at::UpdateStamp);
    h.VersionNum = in.U8(header_at::VersionNum);
    h.FileSignature = in.Digest(header_at::FileSignature);
    h.NextFreePage = in.I32(header_at::NextFreePage);
    h.NextEndingPage = in.I32(header_at::NextEndingPage);
    h.IndexCount = in.U8(header_at::IndexCount);
    // The two arrays lie one after the other in the image, not in pairs: the root of position 31
    // is at 158, its data root at 286.
    for (size_t i = 0; i < IndexPositions; ++i) {
        h.RootPages[i] = in.I32(header_at::RootPages + 4 * i);
        h.DataRootPages[i] = in.I32(header_at::DataRootPages + 4 * i);
    }
    h.IsDirty = in.Bool(header_at::IsDirty);
    Header = h;
}

void EncodeIndexHeader(const TIndexHeader &Header, uint8_t *Image) {
    TImageWriter out(Image, IndexHeaderSize);
    out.I32(header_at::UpdateStamp, Header.UpdateStamp);
    // The reserved bytes are written as zeros, here and at the end, so the image does not carry
    // over what the caller's buffer held.
    out.Zero(header_at::EmptySpace1, header_at::VersionNum - header_at::EmptySpace1);
    out.U8(header_at::VersionNum, Header.VersionNum);
    out.Digest(header_at::FileSignature, Header.FileSignature);
    out.I32(header_at::NextFreePage, Header.NextFreePage);
    out.I32(header_at::NextEndingPage, Header.NextEndingPage);
    out.U8(header_at::IndexCount, Header.IndexCount);
    for (size_t i = 0; i < IndexPositions; ++i) {
        out.I32(header_at::RootPages + 4 * i, Header.RootPages[i]);
        out.I32(header_at::DataRootPages + 4 * i, Header.DataRootPages[i]);
    }
    out.Bool(header_at::IsDirty, Header.IsDirty);
    out.Zero(header_at::EmptySpace2, IndexHeaderSize - header_at::EmptySpace2);
}

void DecodeIndexDefinition(const uint8_t *Image, TIndexDefinition &Definition) {
    TImageReader in(Image, IndexDefinitionSize);
    TIndexDefinition d;
    // A length byte above 60 reaches into the bytes after the name, which
    // still lie inside the definition: the name is taken as long as stored,
    // so that the checks see it and the repair cuts it.
    d.IndexName.resize(in.U8(definition_at::IndexName));
    in.Bytes(definition_at::IndexName + 1, d.IndexName.data(), d.IndexName.size());
    d.KeySize = in.U16(definition_at::KeySize);
    d.KeyForeign = in.Bool(definition_at::KeyForeign);
    d.KeyForeignRule = in.U8(definition_at::KeyForeignRule);
    // Unlike the index name above, this text is read with the limit of 60 characters.
    d.KeyForeignTable = in.CountedText(definition_at::KeyForeignTable, MaxIndexNameLength);
    d.KeyDescending = in.Bool(definition_at::KeyDescending);
    d.KeyCaseInsensitive = in.Bool(definition_at::KeyCaseInsensitive);
    d.KeyUnique = in.Bool(definition_at::KeyUnique);
    d.KeyCompressionType = in.U8(definition_at::KeyCompressionType);
    d.KeyFieldCount = in.U8(definition_at::KeyFieldCount);
    // All 128 places are taken whatever KeyFieldCount says, so that the checks can see gaps and
    // compare the count with the fields present.
    for (size_t i = 0; i < MaxKeyFields; ++i) {
        d.KeyDescendingFields[i] = in.Bool(definition_at::KeyDescendingFields + i);
        d.KeyFields[i] = in.U16(definition_at::KeyFields + 2 * i);
    }
    d.NoKeyStatistics = in.Bool(definition_at::NoKeyStatistics);
    d.IndexChanged = in.Bool(definition_at::IndexChanged);
    d.RemoveIndex = in.Bool(definition_at::RemoveIndex);
    Definition = std::move(d);
}

void EncodeIndexDefinition(const TIndexDefinition &Definition, uint8_t *Image) {
    TImageWriter out(Image, IndexDefinitionSize);
    const TIndexDefinition &d = Definition;
    out.CountedText(definition_at::IndexName, MaxIndexNameLength, d.IndexName);
    out.U16(definition_at::KeySize, d.KeySize);
    out.Bool(definition_at::KeyForeign, d.KeyForeign);
    out.U8(definition_at::KeyForeignRule, d.KeyForeignRule);
    out.CountedText(definition_at::KeyForeignTable, MaxIndexNameLength, d.KeyForeignTable);
    out.Bool(definition_at::KeyDescending, d.KeyDescending);
    out.Bool(definition_at::KeyCaseInsensitive, d.KeyCaseInsensitive);
    out.Bool(definition_at::KeyUnique, d.KeyUnique);
    out.U8(definition_at::KeyCompressionType, d.KeyCompressionType);
    out.U8(definition_at::KeyFieldCount, d.KeyFieldCount);
    for (size_t i = 0; i < MaxKeyFields; ++i) {
        out.Bool(definition_at::KeyDescendingFields + i, d.KeyDescendingFields[i]);
        out.U16(definition_at::KeyFields + 2 * i, d.KeyFields[i]);
    }
    out.Bool(definition_at::NoKeyStatistics, d.NoKeyStatistics);
    out.Bool(definition_at::IndexChanged, d.IndexChanged);
    // Stored as it stands, so a flag can come back from the file; the header repair clears it
    // before it uses it.
    out.Bool(definition_at::RemoveIndex, d.RemoveIndex);
    out.Zero(definition_at::EmptySpace, IndexDefinitionSize - definition_at::EmptySpace);
}

// The name stays empty and the key unique, as the header check demands of position 0. Being
// unique, the key has no suffix, and its 5 bytes are the room of the record ID alone.
TIndexDefinition MakeAutoPrimaryIndexDefinition() {
    TIndexDefinition d;
    d.KeySize = RecordIDKeyRoom;
    d.KeyUnique = true;
    d.KeyFieldCount = 1;
    d.KeyFields[0] = RecordIDKeyField;
    return d;
}

// The four values set here are the ones the header check requires at position 31. KeyUnique stays
// false, so pages treat the last 4 of the 68 key bytes as a record-ID suffix.
TIndexDefinition MakeFullTextIndexDefinition() {
    TIndexDefinition d;
    d.IndexName = FullTextIndexName;
    d.KeySize = FullTextKeySize;
    d.KeyCompressionType = icFull;
    d.NoKeyStatistics = true;
    return d;
}

} // namespace engine
