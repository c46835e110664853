// Blowfish in CBC mode: the cipher of encrypted tables and remote frames,
// always keyed with the MD5 digest of a password.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

struct TBlowfishContext {
    uint8_t IV[8];
    uint8_t Chain[8]; // the CBC feedback block
    uint32_t S[4][256];
    uint32_t P[18];
};

// Key set-up. IV nullptr means eight zero bytes. Returns false (and leaves the
// context unkeyed) for an empty key, which the schedule cannot use.
bool BlowfishInit(TBlowfishContext &Context, const void *Key, size_t KeyLen, const uint8_t *IV = nullptr);

// One 8-byte block in CBC mode; In and Out may be the same block.
void BlowfishEncryptCBC(TBlowfishContext &Context, const void *In, void *Out);
void BlowfishDecryptCBC(TBlowfishContext &Context, const void *In, void *Out);
// Starts a new chain from the IV.
void BlowfishResetChain(TBlowfishContext &Context);

// One 8-byte block without chaining.
void BlowfishEncryptBlock(const TBlowfishContext &Context, const void *In, void *Out);
void BlowfishDecryptBlock(const TBlowfishContext &Context, const void *In, void *Out);

void XorBytes(const void *A, const void *B, void *Out, size_t Count);

} // namespace engine
