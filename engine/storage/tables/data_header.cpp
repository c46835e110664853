/*
 * Translates the data header between its packed bytes in the file and a TDataHeader, field by
 * field at fixed offsets. Two offset tables describe the layouts: the current one is read and
 * written, the older one only read. Both decoders fill a fresh header and move it into the
 * caller's at the end, so whatever the image lacks or the decoder passes over keeps its default.
 * The functions share no state and check no values; judging the sizes is left to the data file
 * that opens the table.
 */
#include "engine/storage/tables/data_header.h"

#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/byte_image.h"

namespace engine {

namespace {

namespace at {
// The fields are packed without alignment, so 4-byte values start at odd offsets such as 25. That
// is why the image is read and written by offset and not laid over a struct.
constexpr size_t UpdateStamp = DataHeaderStampOffset;
constexpr size_t EmptySpace1 = 4;
constexpr size_t VersionNum = 8;
constexpr size_t FileSignature = 9;
constexpr size_t NextFreeRecord = 25;
constexpr size_t NextEndingRecord = 29;
constexpr size_t LastRecordID = 33;
constexpr size_t LastAutoIncID = 37;
constexpr size_t RecordCount = 41;
constexpr size_t RecordLength = 45;
constexpr size_t FieldCount = 47;
constexpr size_t BlobFieldCount = 49;
constexpr size_t BlobBlockSize = 51;
constexpr size_t LastBlobSignature = 55;
constexpr size_t IndexPageSize = 59;
constexpr size_t LastUpdated = 63;
constexpr size_t Description = 71;
constexpr size_t Encrypted = 172;
constexpr size_t Digest = 173;
constexpr size_t LocaleID = 189;
constexpr size_t UserMajorVersion = 193;
constexpr size_t UserMinorVersion = 195;
constexpr size_t IsDirty = 197;
constexpr size_t EmptySpace2 = 198;
} // namespace at

// These tie offsets to the sizes of the fields before them, as in 9 + 16 = 25 for the signature,
// so moving one alone stops the build. Not every offset is covered; a change to the counters needs
// checking by hand.
static_assert(at::FileSignature + 16 == at::NextFreeRecord);
static_assert(at::IndexPageSize + 4 == at::LastUpdated && at::LastUpdated + 8 == at::Description);
// The text takes one byte beyond its maximum length: 71 + 100 + 1 = 172.
static_assert(at::Description + MaxDescriptionLength + 1 == at::Encrypted);
static_assert(at::Digest + 16 == at::LocaleID);
// The unused tail fills the header to its full size: 198 + 314 = 512.
static_assert(at::EmptySpace2 + 314 == DataHeaderSize);

namespace older {
constexpr size_t UpdateStamp = 0;
constexpr size_t BlobBlockSize = 4;
// The version lies at byte 8 in both layouts, so it can be read before the layout is known.
constexpr size_t VersionNum = 8;
constexpr size_t NextFreeRecord = 9;
constexpr size_t NextEndingRecord = 13;
constexpr size_t LastRecordID = 17;
constexpr size_t RecordLength = 21;
constexpr size_t FieldCount = 23;
constexpr size_t BlobFieldCount = 25;
constexpr size_t LastUpdated = 27;
constexpr size_t Description = 35;
constexpr size_t MaxDescription = 50;
constexpr size_t Encrypted = 86;
// Bytes 87 to 102, between the encrypted flag and this field, have no name here and are not read;
// nor is byte 111.
constexpr size_t LanguageID = 103;
constexpr size_t SortID = 105;
constexpr size_t UserMajorVersion = 107;
constexpr size_t UserMinorVersion = 109;
constexpr size_t LastBlobSignature = 112;
// Index pages of the older format were always this size.
constexpr int32_t IndexPageSize = 4096;
} // namespace older

static_assert(older::Description + older::MaxDescription + 1 == older::Encrypted);
// The last 11 bytes are not read either: 112 + 4 + 11 = 127.
static_assert(older::LastBlobSignature + 4 + 11 == OlderDataHeaderSize);

} // namespace

// Image must hold at least OlderDataHeaderSize bytes. VersionNum is copied as stored, so the
// result still shows that it came from an older table.
void DecodeOlderDataHeader(const uint8_t *Image, TDataHeader &Header) {
    TImageReader in(Image, OlderDataHeaderSize);
    TDataHeader h;
    h.UpdateStamp = in.I32(older::UpdateStamp);
    h.BlobBlockSize = in.I32(older::BlobBlockSize);
    h.VersionNum = in.U8(older::VersionNum);
    h.NextFreeRecord = in.I32(older::NextFreeRecord);
    h.NextEndingRecord = in.I32(older::NextEndingRecord);
    h.LastRecordID = in.I32(older::LastRecordID);
    // Has to follow the read of LastRecordID, whose value it takes over.
    h.LastAutoIncID = h.LastRecordID;
    h.RecordLength = in.U16(older::RecordLength);
    h.FieldCount = in.U16(older::FieldCount);
    h.BlobFieldCount = in.U16(older::BlobFieldCount);
    h.LastUpdated = in.F64(older::LastUpdated);
    // Taken as stored: for an encrypted table the text is still scrambled at this point.
    h.Description = in.CountedText(older::Description, older::MaxDescription);
    h.Encrypted = in.Bool(older::Encrypted);
    // Language 1033 with sort 0 gives locale 1033; a sort of 1 would add 65536.
    h.LocaleID = MakeLocaleID(in.U16(older::LanguageID), in.U16(older::SortID));
    h.UserMajorVersion = in.U16(older::UserMajorVersion);
    h.UserMinorVersion = in.U16(older::UserMinorVersion);
    h.LastBlobSignature = in.I32(older::LastBlobSignature);
    h.IndexPageSize = older::IndexPageSize;
    Header = std::move(h);
}

// The stored IsDirty byte is left unread, so a header fresh from the file starts out unchanged
// even if it was written with the flag set.
void DecodeDataHeader(const uint8_t *Image, TDataHeader &Header) {
    TImageReader in(Image, DataHeaderSize);
    TDataHeader h;
    h.UpdateStamp = in.I32(at::UpdateStamp);
    h.VersionNum = in.U8(at::VersionNum);
    h.FileSignature = in.Digest(at::FileSignature);
    h.NextFreeRecord = in.I32(at::NextFreeRecord);
    h.NextEndingRecord = in.I32(at::NextEndingRecord);
    h.LastRecordID = in.I32(at::LastRecordID);
    h.LastAutoIncID = in.I32(at::LastAutoIncID);
    h.RecordCount = in.I32(at::RecordCount);
    h.RecordLength = in.U16(at::RecordLength);
    h.FieldCount = in.U16(at::FieldCount);
    h.BlobFieldCount = in.U16(at::BlobFieldCount);
    h.BlobBlockSize = in.I32(at::BlobBlockSize);
    h.LastBlobSignature = in.I32(at::LastBlobSignature);
    h.IndexPageSize = in.I32(at::IndexPageSize);
    h.LastUpdated = in.F64(at::LastUpdated);
    h.Description = in.CountedText(at::Description, MaxDescriptionLength);
    h.Encrypted = in.Bool(at::Encrypted);
    h.Digest = in.Digest(at::Digest);
    h.LocaleID = in.I32(at::LocaleID);
    h.UserMajorVersion = in.U16(at::UserMajorVersion);
    h.UserMinorVersion = in.U16(at::UserMinorVersion);
    Header = std::move(h);
}

// Image must have room for DataHeaderSize bytes. Header is not altered: its dirty flag stays as it
// was, and clearing it is up to the caller.
void EncodeDataHeader(const TDataHeader &Header, uint8_t *Image) {
    TImageWriter out(Image, DataHeaderSize);
    const TDataHeader &h = Header;
    out.I32(at::UpdateStamp, h.UpdateStamp);
    // The gaps are zeroed so that bytes left in the buffer do not reach the file: 4 bytes here and
    // 314 at the end.
    out.Zero(at::EmptySpace1, at::VersionNum - at::EmptySpace1);
    out.U8(at::VersionNum, h.VersionNum);
    out.Digest(at::FileSignature, h.FileSignature);
    out.I32(at::NextFreeRecord, h.NextFreeRecord);
    out.I32(at::NextEndingRecord, h.NextEndingRecord);
    out.I32(at::LastRecordID, h.LastRecordID);
    out.I32(at::LastAutoIncID, h.LastAutoIncID);
    out.I32(at::RecordCount, h.RecordCount);
    out.U16(at::RecordLength, h.RecordLength);
    out.U16(at::FieldCount, h.FieldCount);
    out.U16(at::BlobFieldCount, h.BlobFieldCount);
    out.I32(at::BlobBlockSize, h.BlobBlockSize);
    out.I32(at::LastBlobSignature, h.LastBlobSignature);
    out.I32(at::IndexPageSize, h.IndexPageSize);
    out.F64(at::LastUpdated, h.LastUpdated);
    out.CountedText(at::Description, MaxDescriptionLength, h.Description);
    out.Bool(at::Encrypted, h.Encrypted);
    out.Digest(at::Digest, h.Digest);
    out.I32(at::LocaleID, h.LocaleID);
    out.U16(at::UserMajorVersion, h.UserMajorVersion);
    out.U16(at::UserMinorVersion, h.UserMinorVersion);
    out.Bool(at::IsDirty, h.IsDirty);
    out.Zero(at::EmptySpace2, DataHeaderSize - at::EmptySpace2);
}

} // namespace engine
