// The frame of the remote protocol, the same for requests and replies and for
// both ends of a connection:
//
//   0  16  signature: MD5 digest of the sender's engine signature
//  16   4  total size of the frame, a multiple of 8
//  20   1  compression byte
//  21   2  request code, or the result code of a reply
//  23   4  size of the parameter area as it travels
//  27   n  parameter area: 32-bit lengths each followed by that many bytes
//          zero filler up to the total size
//
// All numbers are little-endian. The area may be one zlib stream, and bytes
// 20 onwards may be encrypted (whole 8-byte blocks only, so the last 4 bytes
// and the first 20 always travel in clear). The codec here takes no socket
// and no session: the session and the server build and open frames with it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/remote/remote_limits.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/md5.h"
#include "platform/rtl/currency.h"

namespace engine {

inline constexpr uint32_t FrameHeaderSize = 27;
// Bytes 16 to 19 hold the total; encryption starts after them.
inline constexpr uint32_t FrameTotalOffset = 16;
inline constexpr uint32_t FrameEncryptedOffset = 20;
// A frame without parameters: the header and its filler.
inline constexpr uint32_t SmallestFrameSize = 32;
// Transfers are done, and buffers grown, in pieces of this many bytes.
inline constexpr uint32_t FramePieceSize = 65536;

struct TRequestHeader {
    TMD5Digest RequestSignature;
    uint32_t TotalRequestSize = 0;
    uint8_t RequestCompression = 0;
    uint16_t RequestCode = 0;
    uint32_t RequestParamSize = 0;
};

struct TReplyHeader {
    TMD5Digest ReplySignature;
    uint32_t TotalReplySize = 0;
    uint8_t ReplyCompression = 0;
    uint16_t ResultCode = 0;
    uint32_t ResultSize = 0;
};

// Engine versions travel as Currency values (4.29 is 42900 ten-thousandths)
// and are compared as such.
constexpr rtl::Currency EngineVersion(int64_t Hundredths) {
    return rtl::Currency::FromRaw(Hundredths * 100);
}
// The version this engine speaks as a client, whatever its peer's.
inline constexpr rtl::Currency ClientEngineVersion = EngineVersion(429);
// Servers from this version on take a table list with a transaction.
inline constexpr rtl::Currency TransactionTablesVersion = EngineVersion(406);
// Peers from this version on send the line and column of an error, and a
// server user's maximum of connections travels.
inline constexpr rtl::Currency ErrorPositionVersion = EngineVersion(409);
inline constexpr rtl::Currency UserMaxConnectionsVersion = EngineVersion(409);
// Peers from this version on get small areas plain or at the fastest level.
inline constexpr rtl::Currency SmallAreaCompressionVersion = EngineVersion(411);
// Servers from this version on take the keep-tables-open flag of a database.
inline constexpr rtl::Currency KeepTablesOpenVersion = EngineVersion(417);
// Servers from this version on drop a client's in-memory tables on request.
inline constexpr rtl::Currency MemoryTablesRequestVersion = EngineVersion(420);
// Servers from this version on send their build number with the connect reply.
inline constexpr rtl::Currency BuildNumberVersion = EngineVersion(423);
// Peers above 4.03 carry a prepared statement's parameter count; from 4.09
// on its text's line and column offsets, from 4.11 on its plan.
inline constexpr rtl::Currency ParameterCountAfterVersion = EngineVersion(403);
inline constexpr rtl::Currency TextOffsetsVersion = EngineVersion(409);
inline constexpr rtl::Currency StatementPlanVersion = EngineVersion(411);
// Peers from this version on carry a table stream's mode and SendErrors.
inline constexpr rtl::Currency StreamModeVersion = EngineVersion(417);
// Servers from 4.16 send a remote table's password with its header.
inline constexpr rtl::Currency TablePasswordVersion = EngineVersion(416);
// Servers up to 4.05 number expression nodes the old way.
inline constexpr rtl::Currency LegacyTokenKindsVersion = EngineVersion(405);
// Servers from 4.06 report a filter's execution time.
inline constexpr rtl::Currency FilterTimeVersion = EngineVersion(406);
// Servers before 4.11 expect an extra byte in filter requests.
inline constexpr rtl::Currency FilterExtraByteVersion = EngineVersion(411);
// Servers from 4.19 say whether a cached-update error is a retry.
inline constexpr rtl::Currency CacheRetryingVersion = EngineVersion(419);
// Servers from 4.24 send the handle of a live result's database.
inline constexpr rtl::Currency ResultDatabaseHandleVersion = EngineVersion(424);
// Servers from 4.25 pass an index build's data-lost reports on.
inline constexpr rtl::Currency IndexDataLostVersion = EngineVersion(425);

// The level an area of ParamSize bytes travels at, for a sender configured
// at Configured (0 to 9) writing to a peer of PeerVersion (0 while unknown).
uint8_t ChooseCompressionLevel(uint32_t ParamSize, uint8_t Configured, rtl::Currency PeerVersion);
// The compression byte: the level, plus ten times the configured level when
// the two differ.
uint8_t CompressionByte(uint8_t Level, uint8_t Configured);
// The level a frame's area was compressed at, and the sender's configured level.
uint8_t CompressionLevelOf(uint8_t Byte);
uint8_t ConfiguredCompressionOf(uint8_t Byte);
// 27 + ParamSize rounded up to a multiple of 8.
uint64_t FrameTotalSize(uint64_t ParamSize);
// A total a receiver may accept: at least 32, a multiple of 8, within the limit.
bool AcceptableFrameTotal(uint32_t Total, const TRemoteLimits &Limits);
// Size rounded up to whole pieces: what a frame buffer holds for it.
uint64_t RoundedToPieces(uint64_t Size);

// Asked before the area an inflation writes grows by Bytes: false stops
// the inflation, which then fails as one past the limit does. A receiver
// that shares memory between connections takes it here as it is written.
using TInflateGrowth = std::function<bool(uint32_t Bytes)>;

// The heap block a frame is built or read in. Its size is a multiple of
// 64 KB; growing keeps the contents and zero-fills the new part.
class TFrameBuffer {
public:
    TFrameBuffer() : FBytes(FramePieceSize) {}
    uint8_t *Data() { return FBytes.data(); }
    const uint8_t *Data() const { return FBytes.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(FBytes.size()); }
    // Grows to hold Needed bytes; raises std::length_error beyond 4 GB.
    void Reserve(uint64_t Needed);
    // Back to 64 KB, giving the rest of the memory back.
    void Shrink();
    // Replaces the Size bytes of zlib stream after the header with what they
    // inflate to, at most Max bytes: the output is written once, straight
    // into a new block that takes its memory as the output comes, and the
    // old block goes when it is done. False for a stream that is broken,
    // inflates past Max or is stopped by Grow; the buffer is then as it was.
    bool InflateArea(uint32_t Size, uint32_t Max, uint32_t &Inflated, const TInflateGrowth &Grow = nullptr);

private:
    std::vector<uint8_t> FBytes;
};

// What one end knows when it writes a frame.
struct TFrameSettings {
    // The sender's configured compression level, 0 to 9.
    uint8_t Compression = 0;
    // The receiver's engine version, 0 while unknown.
    rtl::Currency PeerVersion{};
    // The cipher context (TDataEngine::CryptoInit) when the frame travels
    // encrypted, nullptr when it travels in clear.
    void *CryptoData = nullptr;
};

// The 27 header bytes at Frame and back. Header is TRequestHeader or TReplyHeader.
template <typename Header> void WriteFrameHeader(const Header &Value, uint8_t *Frame);
template <typename Header> Header ReadFrameHeader(const uint8_t *Frame);

// Completes the frame whose area (the header's size field, bytes from 27)
// the caller has packed and whose code it has set: compresses the area as
// the settings ask, signs the header with the engine's signature digest,
// zeroes the filler, writes the header and encrypts. Raises 15001 when the
// area cannot be compressed, std::length_error when the frame would pass
// the limit.
template <typename Header>
void EndFrame(TDataEngine &Engine, TFrameBuffer &Buffer, Header &Value, const TFrameSettings &Settings,
              const TRemoteLimits &Limits);

// Opens a frame of which Received bytes are in Buffer: decrypts it with
// CryptoData (nullptr: it travelled in clear), reads the header and inflates
// the area in place. The header's total becomes 27 plus the area's size, so
// that the filler is never read as parameters. Raises 15002 for a total the
// bytes do not hold, an area beyond the frame, or an area that does not
// inflate within the limit or that Grow stops.
template <typename Header>
void OpenFrame(TDataEngine &Engine, TFrameBuffer &Buffer, uint32_t Received, Header &Value, void *CryptoData,
               const TRemoteLimits &Limits, const TInflateGrowth &Grow = nullptr);

} // namespace engine
