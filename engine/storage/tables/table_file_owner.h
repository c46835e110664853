// What the data, index and BLOB files need of the table that owns them,
// beyond what the block cache needs: the table's cipher, the check of an
// encrypted table's password, and whether the table is temporary. The
// shared table state implements it.
#pragma once

#include <cstdint>

#include "engine/storage/cache_hooks.h"
#include "engine/storage/md5.h"

namespace engine {

class TTableFileOwner : public TCacheTable {
public:
    // In place with the table's key: every whole 8-byte block of one run.
    virtual void Encrypt(void *Buffer, uint32_t BufferSize) = 0;
    virtual void Decrypt(void *Buffer, uint32_t BufferSize) = 0;
    // Finds the session's password whose check value is the stored Digest of
    // an encrypted table, asking for one while none fits; raises 10498 when
    // none does. The password found becomes the table's key.
    virtual void VerifyDigest(const TMD5Digest &Digest) = 0;
    // A table that lives only as long as its maker needs it: a query's
    // result, or a cursor's copy for cached updates. Its maker fills it in
    // order.
    virtual bool Temporary() const { return false; }
};

} // namespace engine
