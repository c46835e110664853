// What the headers of a table's files share: the version and signature an
// open checks, the update stamp that every write moves on (other processes
// compare it to see that the file changed), and, for the index and BLOB
// files, a header read and written as one enciphered run when the table is
// encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/table_file_owner.h"

namespace engine {

// 0 for a header of this engine's format, else the error that refuses it:
// 12035 for a version the engine knows as older, 12036 for anything else.
inline uint16_t TableVersionError(const TDataEngine &Engine, uint8_t VersionNum, const TMD5Digest &FileSignature) {
    if (VersionNum != CurrentTableVersion)
        return TDataEngine::ValidVersion(VersionNum) ? DUVUZO_OLDVERSION : DUVUZO_BADSIGNATURE;
    return Engine.AcceptsSignatureDigest(FileSignature) ? 0 : DUVUZO_BADSIGNATURE;
}

// The stamp moves on and the header must be written.
template <typename THeader> void StampHeader(TTableFileOwner &Owner, THeader &Header) {
    Header.UpdateStamp = AddWrapping(Header.UpdateStamp, 1);
    Header.IsDirty = true;
    Owner.SetWrittenTo(true);
}

// The Size bytes at the start of File, deciphered when Encrypted, decoded.
template <size_t Size, typename THeader>
void ReadEncipheredHeader(TEngineFile &File, TTableFileOwner &Owner, bool Encrypted, THeader &Header,
                          void (*Decode)(const uint8_t *, THeader &)) {
    uint8_t image[Size];
    File.ReadAt(0, image, Size, false);
    if (Encrypted)
        Owner.Decrypt(image, Size);
    Decode(image, Header);
    Header.IsDirty = false;
}

// Forced or with changes: the stamp moves on and the header is written,
// enciphered when Encrypted. True when written.
template <size_t Size, typename THeader>
bool WriteEncipheredHeader(TEngineFile &File, TTableFileOwner &Owner, bool Encrypted, THeader &Header,
                           void (*Encode)(const THeader &, uint8_t *), bool ForceHeader) {
    if (!ForceHeader && !Header.IsDirty)
        return false;
    Header.UpdateStamp = AddWrapping(Header.UpdateStamp, 1);
    uint8_t image[Size];
    Encode(Header, image);
    if (Encrypted)
        Owner.Encrypt(image, Size);
    File.WriteAt(0, image, Size);
    Owner.SetWrittenTo(true);
    Header.IsDirty = false;
    return true;
}

// The header an undo scope kept, put back (and forgotten): the stamp stays
// where it went, since other processes may have seen it move, and a header
// that changed or was written meanwhile is written again at the next flush.
template <typename THeader> void PutBackHeader(THeader &Header, std::optional<THeader> &Kept) {
    if (!Kept)
        return;
    const int32_t stamp = Header.UpdateStamp;
    const bool dirty = Kept->IsDirty || Header.IsDirty || stamp != Kept->UpdateStamp;
    Header = *Kept;
    Header.UpdateStamp = stamp;
    Header.IsDirty = dirty;
    Kept.reset();
}

} // namespace engine
