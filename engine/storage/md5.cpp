#include "engine/storage/md5.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

const uint32_t K[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
                        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
                        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
                        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
                        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
                        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
                        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
                        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const uint8_t Shift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                           14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                           4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

uint32_t RotateLeft(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

uint32_t LoadLE(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE(uint32_t v, uint8_t *p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = LoadLE(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + f + K[i] + m[g], Shift[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void MD5Init(TMD5Context &Context) {
    Context.State[0] = 0x67452301;
    Context.State[1] = 0xEFCDAB89;
    Context.State[2] = 0x98BADCFE;
    Context.State[3] = 0x10325476;
    Context.BitCount = 0;
    std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

void MD5Update(TMD5Context &Context, const void *Buffer, size_t Count) {
    // Nothing to add; an empty value may come without any buffer.
    if (Count == 0)
        return;
    const uint8_t *in = static_cast<const uint8_t *>(Buffer);
    size_t used = (Context.BitCount / 8) % 64;
    Context.BitCount += uint64_t(Count) * 8;
    if (used > 0) {
        size_t take = std::min(Count, 64 - used);
        std::memcpy(Context.Buffer + used, in, take);
        in += take;
        Count -= take;
        if (used + take < 64)
            return;
        Transform(Context.State, Context.Buffer);
    }
    for (; Count >= 64; in += 64, Count -= 64)
        Transform(Context.State, in);
    if (Count > 0)
        std::memcpy(Context.Buffer, in, Count);
}

void MD5Final(TMD5Digest &Digest, TMD5Context &Context) {
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(Context.BitCount >> (8 * i));
    static const uint8_t padding[64] = {0x80};
    size_t used = (Context.BitCount / 8) % 64;
    MD5Update(Context, padding, used < 56 ? 56 - used : 120 - used);
    MD5Update(Context, length, 8);
    Digest = {Context.State[0], Context.State[1], Context.State[2], Context.State[3]};
    std::memset(&Context, 0, sizeof Context);
}

TMD5Digest MD5DigestOfBuffer(const void *Buffer, size_t Count) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, Buffer, Count);
    TMD5Digest digest;
    MD5Final(digest, context);
    return digest;
}

TMD5Digest MD5DigestOfString(std::string_view Text) {
    return MD5DigestOfBuffer(Text.data(), Text.size());
}

void MD5DigestToBytes(const TMD5Digest &Digest, uint8_t Bytes[16]) {
    StoreLE(Digest.A, Bytes);
    StoreLE(Digest.B, Bytes + 4);
    StoreLE(Digest.C, Bytes + 8);
    StoreLE(Digest.D, Bytes + 12);
}

TMD5Digest MD5DigestFromBytes(const uint8_t Bytes[16]) {
    return {LoadLE(Bytes), LoadLE(Bytes + 4), LoadLE(Bytes + 8), LoadLE(Bytes + 12)};
}

std::string MD5DigestToHexString(const TMD5Digest &Digest) {
    static const char hex[] = "0123456789ABCDEF";
    uint8_t bytes[16];
    MD5DigestToBytes(Digest, bytes);
    std::string out;
    for (uint8_t b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool MD5DigestsEqual(const TMD5Digest &A, const TMD5Digest &B) {
    return A == B;
}

} // namespace engine
