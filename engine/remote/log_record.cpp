/*
 * Translates a server log entry between its packed image and TDataLogRecord. Both directions use
 * the same table of offsets, so a field moved in the table moves for reader and writer alike. A
 * field added to one function has to be added to the other.
 */
#include "engine/remote/log_record.h"

#include "engine/storage/tables/byte_image.h"

namespace engine {

namespace {

namespace at {
// Fields follow one another without padding, and a counted text takes one length byte more than
// its room. Text starts at 10 and has room for 255, so the next field starts at 10 + 1 + 255 =
// 266.
constexpr size_t DateTime = 0;
constexpr size_t Category = 8;
constexpr size_t EventType = 9;
constexpr size_t Text = 10;
constexpr size_t ServerVersion = 266;
constexpr size_t ClientVersion = 274;
constexpr size_t ClientAddress = 282;
constexpr size_t ClientEncrypted = 343;
constexpr size_t ClientUser = 344;
constexpr size_t ClientRequest = 375;
constexpr size_t ClientRequestName = 377;
constexpr size_t ClientThread = 408;
constexpr size_t ClientSession = 412;
} // namespace at

// Ties the table's end to the record size: the last field is four bytes at 412, which gives 416.
static_assert(at::ClientSession + 4 == LogRecordSize);

} // namespace

void DecodeLogRecord(const uint8_t *Image, TDataLogRecord &Record) {
    TImageReader in(Image, LogRecordSize);
    Record.DateTime = in.F64(at::DateTime);
    Record.Category = in.U8(at::Category);
    Record.EventType = in.U8(at::EventType);
    Record.Text = in.CountedText(at::Text, MaxLogTextLength);
    // Versions travel as the raw scaled 64-bit integer, so no rounding takes place in either
    // direction.
    Record.ServerVersion = rtl::Currency::FromRaw(in.I64(at::ServerVersion));
    Record.ClientVersion = rtl::Currency::FromRaw(in.I64(at::ClientVersion));
    Record.ClientAddress = in.CountedText(at::ClientAddress, MaxLogAddressLength);
    Record.ClientEncrypted = in.Bool(at::ClientEncrypted);
    Record.ClientUser = in.CountedText(at::ClientUser, MaxLogUserLength);
    Record.ClientRequest = in.U16(at::ClientRequest);
    Record.ClientRequestName = in.CountedText(at::ClientRequestName, MaxLogRequestNameLength);
    // The image is read as a signed 32-bit value; the cast keeps the bits, and EncodeLogRecord
    // casts back.
    Record.ClientThread = static_cast<uint32_t>(in.I32(at::ClientThread));
    Record.ClientSession = in.I32(at::ClientSession);
}

void EncodeLogRecord(const TDataLogRecord &Record, uint8_t *Image) {
    TImageWriter out(Image, LogRecordSize);
    out.F64(at::DateTime, Record.DateTime);
    out.U8(at::Category, Record.Category);
    out.U8(at::EventType, Record.EventType);
    out.CountedText(at::Text, MaxLogTextLength, Record.Text);
    out.I64(at::ServerVersion, Record.ServerVersion.Raw());
    out.I64(at::ClientVersion, Record.ClientVersion.Raw());
    out.CountedText(at::ClientAddress, MaxLogAddressLength, Record.ClientAddress);
    out.Bool(at::ClientEncrypted, Record.ClientEncrypted);
    out.CountedText(at::ClientUser, MaxLogUserLength, Record.ClientUser);
    out.U16(at::ClientRequest, Record.ClientRequest);
    out.CountedText(at::ClientRequestName, MaxLogRequestNameLength, Record.ClientRequestName);
    out.I32(at::ClientThread, static_cast<int32_t>(Record.ClientThread));
    out.I32(at::ClientSession, Record.ClientSession);
}

} // namespace engine
