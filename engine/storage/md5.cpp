#include "engine/storage/md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace engine {

namespace {

uint32_t LoadLE(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE(uint32_t v, uint8_t *p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Every step works on one word or on a group of them, one word of each of
// several messages (their digests worked out side by side). A group is two
// vectors: the halves are independent, so they overlap in the processor's
// pipeline. Two widths are built: pairs of 4-word vectors, which every
// processor holds, and pairs of 16-word vectors for processors with the
// 512-bit instructions, which also rotate a word and fold the three words of
// a round's function in one instruction each.
using Quad = uint32_t __attribute__((vector_size(16)));
using Sixteen = uint32_t __attribute__((vector_size(64)));

template <class V> struct Lanes {
    static constexpr size_t Count = 2 * sizeof(V) / sizeof(uint32_t);
    V Low, High;
};

template <class V> inline Lanes<V> operator+(const Lanes<V> &a, const Lanes<V> &b) {
    return {a.Low + b.Low, a.High + b.High};
}
template <class V> inline Lanes<V> operator+(const Lanes<V> &a, uint32_t k) {
    return {a.Low + k, a.High + k};
}
template <class V> inline Lanes<V> operator^(const Lanes<V> &a, const Lanes<V> &b) {
    return {a.Low ^ b.Low, a.High ^ b.High};
}
template <class V> inline Lanes<V> operator&(const Lanes<V> &a, const Lanes<V> &b) {
    return {a.Low & b.Low, a.High & b.High};
}
template <class V> inline Lanes<V> operator|(const Lanes<V> &a, const Lanes<V> &b) {
    return {a.Low | b.Low, a.High | b.High};
}
template <class V> inline Lanes<V> operator~(const Lanes<V> &a) {
    return {~a.Low, ~a.High};
}

template <int Shift> uint32_t Rotl(uint32_t x) {
    return std::rotl(x, Shift);
}
template <int Shift, class V> Lanes<V> Rotl(const Lanes<V> &x) {
    return {(x.Low << Shift) | (x.Low >> (32 - Shift)), (x.High << Shift) | (x.High >> (32 - Shift))};
}

struct F {
    template <class W> static W Of(const W &b, const W &c, const W &d) { return d ^ (b & (c ^ d)); }
};
struct G {
    template <class W> static W Of(const W &b, const W &c, const W &d) { return c ^ (d & (b ^ c)); }
};
struct H {
    template <class W> static W Of(const W &b, const W &c, const W &d) { return b ^ c ^ d; }
};
struct I {
    template <class W> static W Of(const W &b, const W &c, const W &d) { return c ^ (b | ~d); }
};

// One of the 64 steps, written out with its constants so that every rotate
// is by a fixed count and no table or index is read.
template <class Round, int Shift, class W>
inline W Step(const W &a, const W &b, const W &c, const W &d, const W &m, uint32_t k) {
    return b + Rotl<Shift>(a + Round::Of(b, c, d) + m + k);
}

template <class W> void Transform(W state[4], const W m[16]) {
    W a = state[0], b = state[1], c = state[2], d = state[3];
    // Round 1.
    a = Step<F, 7>(a, b, c, d, m[0], 0xd76aa478);
    d = Step<F, 12>(d, a, b, c, m[1], 0xe8c7b756);
    c = Step<F, 17>(c, d, a, b, m[2], 0x242070db);
    b = Step<F, 22>(b, c, d, a, m[3], 0xc1bdceee);
    a = Step<F, 7>(a, b, c, d, m[4], 0xf57c0faf);
    d = Step<F, 12>(d, a, b, c, m[5], 0x4787c62a);
    c = Step<F, 17>(c, d, a, b, m[6], 0xa8304613);
    b = Step<F, 22>(b, c, d, a, m[7], 0xfd469501);
    a = Step<F, 7>(a, b, c, d, m[8], 0x698098d8);
    d = Step<F, 12>(d, a, b, c, m[9], 0x8b44f7af);
    c = Step<F, 17>(c, d, a, b, m[10], 0xffff5bb1);
    b = Step<F, 22>(b, c, d, a, m[11], 0x895cd7be);
    a = Step<F, 7>(a, b, c, d, m[12], 0x6b901122);
    d = Step<F, 12>(d, a, b, c, m[13], 0xfd987193);
    c = Step<F, 17>(c, d, a, b, m[14], 0xa679438e);
    b = Step<F, 22>(b, c, d, a, m[15], 0x49b40821);
    // Round 2.
    a = Step<G, 5>(a, b, c, d, m[1], 0xf61e2562);
    d = Step<G, 9>(d, a, b, c, m[6], 0xc040b340);
    c = Step<G, 14>(c, d, a, b, m[11], 0x265e5a51);
    b = Step<G, 20>(b, c, d, a, m[0], 0xe9b6c7aa);
    a = Step<G, 5>(a, b, c, d, m[5], 0xd62f105d);
    d = Step<G, 9>(d, a, b, c, m[10], 0x02441453);
    c = Step<G, 14>(c, d, a, b, m[15], 0xd8a1e681);
    b = Step<G, 20>(b, c, d, a, m[4], 0xe7d3fbc8);
    a = Step<G, 5>(a, b, c, d, m[9], 0x21e1cde6);
    d = Step<G, 9>(d, a, b, c, m[14], 0xc33707d6);
    c = Step<G, 14>(c, d, a, b, m[3], 0xf4d50d87);
    b = Step<G, 20>(b, c, d, a, m[8], 0x455a14ed);
    a = Step<G, 5>(a, b, c, d, m[13], 0xa9e3e905);
    d = Step<G, 9>(d, a, b, c, m[2], 0xfcefa3f8);
    c = Step<G, 14>(c, d, a, b, m[7], 0x676f02d9);
    b = Step<G, 20>(b, c, d, a, m[12], 0x8d2a4c8a);
    // Round 3.
    a = Step<H, 4>(a, b, c, d, m[5], 0xfffa3942);
    d = Step<H, 11>(d, a, b, c, m[8], 0x8771f681);
    c = Step<H, 16>(c, d, a, b, m[11], 0x6d9d6122);
    b = Step<H, 23>(b, c, d, a, m[14], 0xfde5380c);
    a = Step<H, 4>(a, b, c, d, m[1], 0xa4beea44);
    d = Step<H, 11>(d, a, b, c, m[4], 0x4bdecfa9);
    c = Step<H, 16>(c, d, a, b, m[7], 0xf6bb4b60);
    b = Step<H, 23>(b, c, d, a, m[10], 0xbebfbc70);
    a = Step<H, 4>(a, b, c, d, m[13], 0x289b7ec6);
    d = Step<H, 11>(d, a, b, c, m[0], 0xeaa127fa);
    c = Step<H, 16>(c, d, a, b, m[3], 0xd4ef3085);
    b = Step<H, 23>(b, c, d, a, m[6], 0x04881d05);
    a = Step<H, 4>(a, b, c, d, m[9], 0xd9d4d039);
    d = Step<H, 11>(d, a, b, c, m[12], 0xe6db99e5);
    c = Step<H, 16>(c, d, a, b, m[15], 0x1fa27cf8);
    b = Step<H, 23>(b, c, d, a, m[2], 0xc4ac5665);
    // Round 4.
    a = Step<I, 6>(a, b, c, d, m[0], 0xf4292244);
    d = Step<I, 10>(d, a, b, c, m[7], 0x432aff97);
    c = Step<I, 15>(c, d, a, b, m[14], 0xab9423a7);
    b = Step<I, 21>(b, c, d, a, m[5], 0xfc93a039);
    a = Step<I, 6>(a, b, c, d, m[12], 0x655b59c3);
    d = Step<I, 10>(d, a, b, c, m[3], 0x8f0ccc92);
    c = Step<I, 15>(c, d, a, b, m[10], 0xffeff47d);
    b = Step<I, 21>(b, c, d, a, m[1], 0x85845dd1);
    a = Step<I, 6>(a, b, c, d, m[8], 0x6fa87e4f);
    d = Step<I, 10>(d, a, b, c, m[15], 0xfe2ce6e0);
    c = Step<I, 15>(c, d, a, b, m[6], 0xa3014314);
    b = Step<I, 21>(b, c, d, a, m[13], 0x4e0811a1);
    a = Step<I, 6>(a, b, c, d, m[4], 0xf7537e82);
    d = Step<I, 10>(d, a, b, c, m[11], 0xbd3af235);
    c = Step<I, 15>(c, d, a, b, m[2], 0x2ad7d2bb);
    b = Step<I, 21>(b, c, d, a, m[9], 0xeb86d391);
    state[0] = state[0] + a;
    state[1] = state[1] + b;
    state[2] = state[2] + c;
    state[3] = state[3] + d;
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = LoadLE(block + 4 * i);
    Transform<uint32_t>(state, m);
}

// The bytes a message of Count bytes is hashed as: it, the end mark, zeros,
// and its bit length in the last 8 bytes of a whole number of blocks.
size_t PaddedLength(size_t Count) {
    return (Count + 8) / 64 * 64 + 64;
}

// Block At of the padded message whose first Used bytes are In's and the
// rest, up to Count, zeros.
void PaddedBlock(const uint8_t *In, size_t Used, size_t Count, size_t At, uint8_t Block[64]) {
    std::memset(Block, 0, 64);
    if (At < Used)
        std::memcpy(Block, In + At, std::min<size_t>(Used - At, 64));
    if (Count >= At && Count < At + 64)
        Block[Count - At] = 0x80;
    if (At + 64 == PaddedLength(Count))
        for (int i = 0; i < 8; ++i)
            Block[56 + i] = uint8_t(uint64_t(Count) * 8 >> (8 * i));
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
    return MD5DigestOfZeroPadded(Buffer, Count, Count);
}

TMD5Digest MD5DigestOfZeroPadded(const void *Buffer, size_t Used, size_t Count) {
    // One pass without a context: whole blocks straight from the buffer, the
    // rest (bytes, zeros, the end mark and the bit length) built a block at
    // a time on the stack. A record's digest is mostly one block.
    uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    const uint8_t *in = static_cast<const uint8_t *>(Buffer);
    Used = std::min(Used, Count);
    size_t at = 0;
    for (; at + 64 <= Used; at += 64)
        Transform(state, in + at);
    for (; at < PaddedLength(Count); at += 64) {
        uint8_t block[64];
        PaddedBlock(in, Used, Count, at, block);
        Transform(state, block);
    }
    return {state[0], state[1], state[2], state[3]};
}

namespace {

// Buffers messages hashed a group at a time, in groups of L's width. The
// last few are hashed one by one; a last group at least a quarter full is
// hashed as a group, its empty lanes repeating its last message and their
// digests dropped.
template <class L>
void DigestsInGroups(const uint8_t *First, size_t Stride, size_t Buffers, size_t Used, size_t Count,
                     TMD5Digest *Digests) {
    constexpr size_t lanes = L::Count;
    size_t first = 0;
    for (; first < Buffers && (Buffers - first) * 4 >= lanes; first += lanes) {
        const size_t filled = std::min(lanes, Buffers - first);
        L state[4] = {L{} + 0x67452301u, L{} + 0xEFCDAB89u, L{} + 0x98BADCFEu, L{} + 0x10325476u};
        for (size_t at = 0; at < PaddedLength(Count); at += 64) {
            // Word w of every message's block, side by side.
            uint32_t words[16][lanes];
            for (size_t lane = 0; lane < lanes; ++lane) {
                uint8_t block[64];
                PaddedBlock(First + (first + std::min(lane, filled - 1)) * Stride, Used, Count, at, block);
                for (size_t w = 0; w < 16; ++w)
                    words[w][lane] = LoadLE(block + 4 * w);
            }
            L m[16];
            std::memcpy(m, words, sizeof m);
            Transform(state, m);
        }
        uint32_t words[4][lanes];
        std::memcpy(words, state, sizeof words);
        for (size_t lane = 0; lane < filled; ++lane)
            Digests[first + lane] = {words[0][lane], words[1][lane], words[2][lane], words[3][lane]};
    }
    for (; first < Buffers; ++first)
        Digests[first] = MD5DigestOfZeroPadded(First + first * Stride, Used, Count);
}

#if defined(__x86_64__)
__attribute__((target("arch=x86-64-v4"), flatten)) void WideDigests(const uint8_t *First, size_t Stride, size_t Buffers,
                                                                    size_t Used, size_t Count, TMD5Digest *Digests) {
    DigestsInGroups<Lanes<Sixteen>>(First, Stride, Buffers, Used, Count, Digests);
}

bool HasWideVectors() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512cd");
}
#endif

__attribute__((flatten)) void NarrowDigests(const uint8_t *First, size_t Stride, size_t Buffers, size_t Used,
                                            size_t Count, TMD5Digest *Digests) {
    DigestsInGroups<Lanes<Quad>>(First, Stride, Buffers, Used, Count, Digests);
}

} // namespace

void MD5DigestsOfZeroPadded(const uint8_t *First, size_t Stride, size_t Buffers, size_t Used, size_t Count,
                            TMD5Digest *Digests) {
    Used = std::min(Used, Count);
#if defined(__x86_64__)
    static const bool wide = HasWideVectors();
    if (wide) {
        WideDigests(First, Stride, Buffers, Used, Count, Digests);
        return;
    }
#endif
    NarrowDigests(First, Stride, Buffers, Used, Count, Digests);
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
