// Base of the engine objects whose references cross layers and may outlive
// them (cursors, databases, BLOB buffers, statements, server sessions).
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class TSafeObject {
public:
    TSafeObject();
    virtual ~TSafeObject();
    TSafeObject(const TSafeObject &) = delete;
    TSafeObject &operator=(const TSafeObject &) = delete;

    // True when Ref is a live engine object: nil, freed and foreign
    // references give false. Liveness comes from a registry of the objects
    // alive now, so a stale reference is never read; the signature is a
    // second check. A freed object's address can be reused by a new one: a
    // reference that must not follow such a reuse keeps the Handle instead.
    static bool IsObject(const void *Ref);

    // An id of this object that is never given to another object of the
    // process; FromHandle gives the object back while it lives, else nullptr.
    uint64_t Handle() const { return FHandle; }
    static TSafeObject *FromHandle(uint64_t Handle);

    std::string Signature() const { return std::string(FSignature, FSignatureLength); }

private:
    uint8_t FSignatureLength = 0;
    char FSignature[15] = {};
    uint64_t FHandle = 0;
};

} // namespace engine
