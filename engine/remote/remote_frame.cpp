/*
 * Builds and opens the frames that carry requests and replies: a fixed header, a parameter area
 * that may be compressed, and zero filler up to a multiple of 8 bytes. EndFrame compresses, pads,
 * writes the header and encrypts last; OpenFrame checks the size, decrypts, reads the header and
 * inflates, leaving a plain frame in the same buffer. Both work in place on a TFrameBuffer, which
 * may reallocate on the way, so pointers from Data() must be fetched again after either call.
 */
#include "engine/remote/remote_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "engine/storage/compressed_copy.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

// Areas up to these sizes go plain, or at the fastest level, to newer peers.
constexpr uint32_t PlainAreaLimit = 16;
constexpr uint32_t FastAreaLimit = 1024;

// Writes the low byte first whatever the host's byte order, and needs no alignment, which matters
// for header fields at odd offsets such as 21 and 23.
void StoreLE(uint8_t *At, uint64_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i)
        At[i] = static_cast<uint8_t>(Value >> (8 * i));
}

uint64_t LoadLE(const uint8_t *At, int Bytes) {
    uint64_t value = 0;
    for (int i = 0; i < Bytes; ++i)
        value |= uint64_t(At[i]) << (8 * i);
    return value;
}

// The most a byte of a zlib stream can inflate to.
constexpr uint64_t MaxInflateRatio = 1032;

struct FreeDeleter {
    void operator()(void *P) const { std::free(P); }
};
using MallocBlock = std::unique_ptr<void, FreeDeleter>;

[[noreturn]] void RaiseCorruptFrame() {
    RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
}

// Replaces the area after the header with Size bytes at Area.
void ReplaceArea(TFrameBuffer &Buffer, const void *Area, uint32_t Size) {
    Buffer.Reserve(uint64_t(FrameHeaderSize) + Size);
    std::memcpy(Buffer.Data() + FrameHeaderSize, Area, Size);
}

} // namespace

// With 6 configured and a newer peer, an area of 16 bytes goes at level 0, one of 17 to 1024 at
// level 1 and a larger one at 6. An older peer gets the configured level for every size.
uint8_t ChooseCompressionLevel(uint32_t ParamSize, uint8_t Configured, rtl::Currency PeerVersion) {
    if (PeerVersion < SmallAreaCompressionVersion || Configured == 0)
        return Configured;
    if (ParamSize <= PlainAreaLimit)
        return 0;
    if (ParamSize <= FastAreaLimit)
        return 1;
    return Configured;
}

// One byte carries both levels when they differ: level 1 with 6 configured gives 61, which reads
// back as 61 % 10 = 1 and 61 / 10 = 6. Equal levels travel as the plain digit. This works only
// while both stay within 0 to 9.
uint8_t CompressionByte(uint8_t Level, uint8_t Configured) {
    return Level == Configured ? Level : static_cast<uint8_t>(Level + 10 * Configured);
}

uint8_t CompressionLevelOf(uint8_t Byte) {
    return Byte < 10 ? Byte : Byte % 10;
}

uint8_t ConfiguredCompressionOf(uint8_t Byte) {
    return Byte < 10 ? Byte : Byte / 10;
}

// Rounds header and area together up to a multiple of 8: 37 bytes become 40, and 40 stay 40.
uint64_t FrameTotalSize(uint64_t ParamSize) {
    return (FrameHeaderSize + ParamSize + 7) / 8 * 8;
}

bool AcceptableFrameTotal(uint32_t Total, const TRemoteLimits &Limits) {
    return Total >= SmallestFrameSize && Total % 8 == 0 && Total <= Limits.MaxFrameSize;
}

uint64_t RoundedToPieces(uint64_t Size) {
    return (Size + FramePieceSize - 1) / FramePieceSize * FramePieceSize;
}

// Only grows, in whole pieces, and keeps the bytes already there. The limit is tested on the
// rounded size, since that is what the buffer will really hold.
void TFrameBuffer::Reserve(uint64_t Needed) {
    if (Needed <= FBytes.size())
        return;
    uint64_t rounded = RoundedToPieces(Needed);
    if (rounded > UINT32_MAX)
        throw std::length_error("A frame cannot hold more than 4 GB");
    FBytes.resize(rounded);
}

void TFrameBuffer::Shrink() {
    if (FBytes.size() == FramePieceSize)
        return;
    FBytes.resize(FramePieceSize);
    FBytes.shrink_to_fit();
}

// Inflates into a second vector, because the source lies in FBytes itself, and swaps it in only on
// success; after a false return the buffer is as it was. Size() may change either way with the
// swap.
bool TFrameBuffer::InflateArea(uint32_t Size, uint32_t Max, uint32_t &Inflated, const TInflateGrowth &Grow) {
    // zlib inflates a byte to at most 1032; capacity that is reserved but
    // never written costs no memory.
    uint64_t bound = std::min<uint64_t>(Max, uint64_t(Size) * MaxInflateRatio + FramePieceSize);
    std::vector<uint8_t> out;
    out.reserve(RoundedToPieces(FrameHeaderSize + bound));
    out.insert(out.end(), FBytes.begin(), FBytes.begin() + FrameHeaderSize);
    bool ok = InflatePieces(FBytes.data() + FrameHeaderSize, Size, Max, [&](const uint8_t *Piece, uint32_t Count) {
        // Grow hears of each piece before it is stored, so a refusal stops the inflation before
        // more memory is filled.
        if (Grow && !Grow(Count))
            return false;
        out.insert(out.end(), Piece, Piece + Count);
        return true;
    });
    if (!ok)
        return false;
    Inflated = static_cast<uint32_t>(out.size() - FrameHeaderSize);
    out.resize(RoundedToPieces(out.size()));
    FBytes.swap(out);
    return true;
}

// The binding follows the order in which the header's fields are declared, so reordering them in
// the struct would put values at the wrong offsets. ReadFrameHeader relies on the same order.
template <typename Header> void WriteFrameHeader(const Header &Value, uint8_t *Frame) {
    const auto &[signature, total, compression, code, paramSize] = Value;
    MD5DigestToBytes(signature, Frame);
    StoreLE(Frame + 16, total, 4);
    Frame[20] = compression;
    StoreLE(Frame + 21, code, 2);
    StoreLE(Frame + 23, paramSize, 4);
}

template <typename Header> Header ReadFrameHeader(const uint8_t *Frame) {
    Header value;
    auto &[signature, total, compression, code, paramSize] = value;
    signature = MD5DigestFromBytes(Frame);
    total = static_cast<uint32_t>(LoadLE(Frame + 16, 4));
    compression = Frame[20];
    code = static_cast<uint16_t>(LoadLE(Frame + 21, 2));
    paramSize = static_cast<uint32_t>(LoadLE(Frame + 23, 4));
    return value;
}

// On entry the header's parameter size is that of the plain area already in Buffer; on return it
// is the size as sent, compressed or not. The code must be set beforehand, while signature, total
// and compression byte are filled in here.
template <typename Header>
void EndFrame(TDataEngine &Engine, TFrameBuffer &Buffer, Header &Value, const TFrameSettings &Settings,
              const TRemoteLimits &Limits) {
    auto &[signature, total, compression, code, paramSize] = Value;
    uint8_t level = ChooseCompressionLevel(paramSize, Settings.Compression, Settings.PeerVersion);
    if (level > 0) {
        void *packed = nullptr;
        uint32_t packedSize = 0;
        Compress(Engine, Buffer.Data() + FrameHeaderSize, paramSize, level, packed, packedSize);
        // Owns the block from here on, so it is freed even when growing the buffer throws.
        MallocBlock owner(packed);
        ReplaceArea(Buffer, packed, packedSize);
        paramSize = packedSize;
    }
    uint64_t frameSize = FrameTotalSize(paramSize);
    // Tested in 64 bits, before the total is narrowed to the header's 32-bit field.
    if (frameSize > Limits.MaxFrameSize)
        throw std::length_error("The request or reply is larger than a frame may be");
    Buffer.Reserve(frameSize);
    signature = Engine.SignatureDigest();
    total = static_cast<uint32_t>(frameSize);
    compression = CompressionByte(level, Settings.Compression);
    // The filler must never carry what an earlier frame left in the buffer.
    std::memset(Buffer.Data() + FrameHeaderSize + paramSize, 0, total - FrameHeaderSize - paramSize);
    WriteFrameHeader(Value, Buffer.Data());
    // Encryption comes last because it covers the filler and whatever part of the header lies past
    // the offset, which must have their final values by then.
    if (Settings.CryptoData != nullptr)
        Engine.Encrypt(Settings.CryptoData, Buffer.Data() + FrameEncryptedOffset, total - FrameEncryptedOffset);
}

// Call it once per frame: a second call would decrypt and inflate again. Received may exceed the
// frame, but bytes behind it can be lost when the area is inflated, so a caller that needs them
// must take them out first.
template <typename Header>
void OpenFrame(TDataEngine &Engine, TFrameBuffer &Buffer, uint32_t Received, Header &Value, void *CryptoData,
               const TRemoteLimits &Limits, const TInflateGrowth &Grow) {
    if (Received < SmallestFrameSize || Received > Buffer.Size())
        RaiseCorruptFrame();
    // The total is read before decryption, as it tells how many bytes to decrypt; it therefore
    // travels in clear.
    uint32_t frameSize = static_cast<uint32_t>(LoadLE(Buffer.Data() + FrameTotalOffset, 4));
    if (!AcceptableFrameTotal(frameSize, Limits) || frameSize > Received)
        RaiseCorruptFrame();
    if (CryptoData != nullptr)
        Engine.Decrypt(CryptoData, Buffer.Data() + FrameEncryptedOffset, frameSize - FrameEncryptedOffset);
    Value = ReadFrameHeader<Header>(Buffer.Data());
    auto &[signature, total, compression, code, paramSize] = Value;
    if (paramSize > frameSize - FrameHeaderSize)
        RaiseCorruptFrame();
    if (CompressionLevelOf(compression) > 0 && !Engine.DecompressCallback()) {
        // A peer's bomb makes the receiver hold at most the limit.
        uint32_t areaSize = 0;
        if (!Buffer.InflateArea(paramSize, Limits.MaxParamAreaSize, areaSize, Grow))
            RaiseCorruptFrame();
        paramSize = areaSize;
    } else if (CompressionLevelOf(compression) > 0) {
        void *area = nullptr;
        uint32_t areaSize = 0;
        Decompress(Engine, Buffer.Data() + FrameHeaderSize, paramSize, area, areaSize, Limits.MaxParamAreaSize);
        MallocBlock owner(area);
        // This path has the whole inflated area at once, so Grow is asked a single time, and only
        // for the bytes by which the buffer itself must grow.
        const uint64_t grown = RoundedToPieces(uint64_t(FrameHeaderSize) + areaSize);
        if (Grow && grown > Buffer.Size() && !Grow(static_cast<uint32_t>(grown - Buffer.Size())))
            RaiseCorruptFrame();
        ReplaceArea(Buffer, area, areaSize);
        paramSize = areaSize;
    }
    // The header now describes the opened frame: the total excludes the filler and need not be a
    // multiple of 8. The compression byte stays as received, so the peer's configured level can
    // still be read from it.
    total = FrameHeaderSize + paramSize;
    WriteFrameHeader(Value, Buffer.Data());
}

// The templates are defined only in this source file, so a further header type needs its own
// instantiations here to link.
template void WriteFrameHeader(const TRequestHeader &, uint8_t *);
template void WriteFrameHeader(const TReplyHeader &, uint8_t *);
template TRequestHeader ReadFrameHeader(const uint8_t *);
template TReplyHeader ReadFrameHeader(const uint8_t *);
template void EndFrame(TDataEngine &, TFrameBuffer &, TRequestHeader &, const TFrameSettings &, const TRemoteLimits &);
template void EndFrame(TDataEngine &, TFrameBuffer &, TReplyHeader &, const TFrameSettings &, const TRemoteLimits &);
template void OpenFrame(TDataEngine &, TFrameBuffer &, uint32_t, TRequestHeader &, void *, const TRemoteLimits &,
                        const TInflateGrowth &);
template void OpenFrame(TDataEngine &, TFrameBuffer &, uint32_t, TReplyHeader &, void *, const TRemoteLimits &,
                        const TInflateGrowth &);

} // namespace engine
