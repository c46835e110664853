// MD5 message digests (RFC 1321). The engine keeps digests instead of clear
// text: the engine signature, passwords, and the key of every cipher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Four words whose bytes in memory (A first, each word little-endian) are the
// 16 digest bytes; files and frames store exactly those bytes.
struct TMD5Digest {
    uint32_t A = 0;
    uint32_t B = 0;
    uint32_t C = 0;
    uint32_t D = 0;

    friend bool operator==(const TMD5Digest &, const TMD5Digest &) = default;
};
static_assert(sizeof(TMD5Digest) == 16);

struct TMD5Context {
    uint32_t State[4];
    uint64_t BitCount;
    uint8_t Buffer[64];
};

void MD5Init(TMD5Context &Context);
void MD5Update(TMD5Context &Context, const void *Buffer, size_t Count);
// Pads, appends the bit length, yields the digest and zero-fills the context.
void MD5Final(TMD5Digest &Digest, TMD5Context &Context);

TMD5Digest MD5DigestOfString(std::string_view Text);
TMD5Digest MD5DigestOfBuffer(const void *Buffer, size_t Count);
// The digest of Count bytes of which the first Used are Buffer's and the
// rest zeros, as if Buffer were zero-filled to Count.
TMD5Digest MD5DigestOfZeroPadded(const void *Buffer, size_t Used, size_t Count);
// MD5DigestOfZeroPadded of Buffers buffers Stride bytes apart from First,
// into Digests: several at once, one message to a vector lane, which takes a
// fraction of the time of one after the other for short records.
void MD5DigestsOfZeroPadded(const uint8_t *First, size_t Stride, size_t Buffers, size_t Used, size_t Count,
                            TMD5Digest *Digests);

// 32 upper-case hexadecimal characters, the digest bytes in memory order.
std::string MD5DigestToHexString(const TMD5Digest &Digest);
bool MD5DigestsEqual(const TMD5Digest &A, const TMD5Digest &B);

// The 16 stored bytes of a digest and back.
void MD5DigestToBytes(const TMD5Digest &Digest, uint8_t Bytes[16]);
TMD5Digest MD5DigestFromBytes(const uint8_t Bytes[16]);

} // namespace engine
