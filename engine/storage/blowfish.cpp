/*
 * Runs the Blowfish block cipher on 8-byte blocks, singly or chained as CBC. BlowfishInit turns a
 * key into the P and S subkeys, which the block calls then only read. The CBC calls also advance
 * Chain in the context, so blocks must go through in stream order, and BlowfishResetChain must
 * come before a new stream or a switch from encrypting to decrypting.
 */
#include "engine/storage/blowfish.h"

#include <cstring>
#include <utility>

#include "engine/storage/blowfish_tables.h"

namespace engine {

namespace {

uint32_t LoadBE(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBE(uint32_t v, uint8_t *p) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Splits x into four bytes, highest first, one index per S-box; the sums wrap modulo 2^32, as the
// cipher requires.
uint32_t F(const TBlowfishContext &c, uint32_t x) {
    return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) + c.S[3][x & 0xFF];
}

void EncryptHalves(const TBlowfishContext &c, uint32_t &left, uint32_t &right) {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= c.P[i];
        r ^= F(c, l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round, so that P[16] and P[17] meet the right halves.
    std::swap(l, r);
    r ^= c.P[16];
    l ^= c.P[17];
    left = l;
    right = r;
}

// Inverts EncryptHalves by taking P from 17 down to 0; F needs no inverse, as it is only XORed in.
void DecryptHalves(const TBlowfishContext &c, uint32_t &left, uint32_t &right) {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; --i) {
        l ^= c.P[i];
        r ^= F(c, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= c.P[1];
    l ^= c.P[0];
    left = l;
    right = r;
}

} // namespace

bool BlowfishInit(TBlowfishContext &Context, const void *Key, size_t KeyLen, const uint8_t *IV) {
    if (Key == nullptr || KeyLen == 0)
        return false;
    std::memcpy(Context.S, BlowfishInitialS, sizeof Context.S);
    std::memcpy(Context.P, BlowfishInitialP, sizeof Context.P);
    if (IV != nullptr)
        std::memcpy(Context.IV, IV, 8);
    else
        std::memset(Context.IV, 0, 8);
    std::memcpy(Context.Chain, Context.IV, 8);

    const uint8_t *key = static_cast<const uint8_t *>(Key);
    size_t j = 0;
    for (uint32_t &p : Context.P) {
        uint32_t word = 0;
        // The key repeats cyclically: a 3-byte key ABC gives the words ABCA, BCAB, CABC, then ABCA
        // again.
        for (int k = 0; k < 4; ++k)
            word = word << 8 | key[(j + k) % KeyLen];
        p ^= word;
        j = (j + 4) % KeyLen;
    }

    // Each result is the next input and replaces subkeys that later passes use, so the order is
    // fixed: 9 passes fill P, then 512 fill S.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptHalves(Context, left, right);
        Context.P[i] = left;
        Context.P[i + 1] = right;
    }
    for (auto &box : Context.S) {
        for (int i = 0; i < 256; i += 2) {
            EncryptHalves(Context, left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    return true;
}

void BlowfishEncryptBlock(const TBlowfishContext &Context, const void *In, void *Out) {
    const uint8_t *in = static_cast<const uint8_t *>(In);
    uint32_t l = LoadBE(in), r = LoadBE(in + 4);
    EncryptHalves(Context, l, r);
    uint8_t *out = static_cast<uint8_t *>(Out);
    StoreBE(l, out);
    StoreBE(r, out + 4);
}

void BlowfishDecryptBlock(const TBlowfishContext &Context, const void *In, void *Out) {
    const uint8_t *in = static_cast<const uint8_t *>(In);
    uint32_t l = LoadBE(in), r = LoadBE(in + 4);
    DecryptHalves(Context, l, r);
    uint8_t *out = static_cast<uint8_t *>(Out);
    StoreBE(l, out);
    StoreBE(r, out + 4);
}

void BlowfishEncryptCBC(TBlowfishContext &Context, const void *In, void *Out) {
    uint8_t block[8];
    XorBytes(In, Context.Chain, block, 8);
    BlowfishEncryptBlock(Context, block, block);
    std::memcpy(Out, block, 8);
    std::memcpy(Context.Chain, block, 8);
}

void BlowfishDecryptCBC(TBlowfishContext &Context, const void *In, void *Out) {
    uint8_t cipher[8], block[8];
    // Saved first because Out may overwrite In, and the ciphertext is the feedback for the next
    // block.
    std::memcpy(cipher, In, 8);
    BlowfishDecryptBlock(Context, cipher, block);
    XorBytes(block, Context.Chain, Out, 8);
    std::memcpy(Context.Chain, cipher, 8);
}

void BlowfishResetChain(TBlowfishContext &Context) {
    std::memcpy(Context.Chain, Context.IV, 8);
}

// Goes byte by byte, so Out may be the same area as A or B.
void XorBytes(const void *A, const void *B, void *Out, size_t Count) {
    const uint8_t *a = static_cast<const uint8_t *>(A);
    const uint8_t *b = static_cast<const uint8_t *>(B);
    uint8_t *out = static_cast<uint8_t *>(Out);
    for (size_t i = 0; i < Count; ++i)
        out[i] = a[i] ^ b[i];
}

} // namespace engine
