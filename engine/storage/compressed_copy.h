// Whole-file copies between base files, plain or compressed, and the
// compression routines behind them (an installed callback, else zlib).
//
// A compressed copy is the 16-byte MD5 digest of "DUVUZO_COMP", one level
// byte (1-9), then one chunk per source read of up to 64 KB: a signed
// little-endian 32-bit length and that many bytes of one zlib stream. A
// plain copy is the source bytes unchanged; readers tell the two apart by
// the first 16 bytes. A stand-alone copy ends at the end of its file; an
// embedded one when its owner's stored uncompressed size has been produced.
//
// Every transfer is checked: a failed read raises 9217, a short or failed
// write 9218 (naming the file), a chunk that is not sound 15002. Sections
// and buffers are released on every path; a partly written target stays.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/base_file.h"
#include "engine/storage/data_engine.h"

namespace engine {

// Progress from 0 to 100; FileName is the source's name for the copy-to
// routines and the target's for the copy-from routines.
using TCopyFileCallback =
    std::function<void(TCallbackClientData ClientData, const std::string &FileName, uint8_t Percent)>;

inline constexpr int32_t CompressedChunkSize = 65536;
inline constexpr int32_t CompressedCopyHeadSize = 17;
// The digest that opens a compressed copy.
std::array<uint8_t, 16> CompressedCopySignature();
// The largest stored length of a chunk of CompressedChunkSize source bytes.
int32_t MaxCompressedChunkLength();

// Copies FromFile into a newly created ToName; Compression is the zlib level,
// 0 for a plain copy.
int32_t CopyToFile(TDataEngine &Engine, TBaseFile &FromFile, int32_t FromHandle, bool ToIsMemory,
                   std::string_view ToName, uint8_t Compression, TCallbackClientData ClientData,
                   const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent);
// Replaces the contents of ToFile from the start with the copy in FromName.
int32_t CopyFromFile(TDataEngine &Engine, TBaseFile &ToFile, int32_t ToHandle, bool FromIsMemory,
                     std::string_view FromName, TCallbackClientData ClientData,
                     const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent);
// Appends a copy of FromFile at ToFile's current position.
int32_t CopyToHandle(TDataEngine &Engine, TBaseFile &FromFile, int32_t FromHandle, TBaseFile &ToFile, int32_t ToHandle,
                     uint8_t Compression, TCallbackClientData ClientData, const TCopyFileCallback &CopyFileCallback,
                     uint16_t ProgressPercent);
// Writes ToFile from the start with the embedded copy at FromFile's
// position, TotalBytes long uncompressed.
int32_t CopyFromHandle(TDataEngine &Engine, TBaseFile &ToFile, int32_t ToHandle, TBaseFile &FromFile,
                       int32_t FromHandle, int64_t TotalBytes, TCallbackClientData ClientData,
                       const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent);
// Leaves FromFile positioned after the embedded copy at its position.
int32_t SkipFromHandle(TDataEngine &Engine, TBaseFile &FromFile, int32_t FromHandle, int64_t TotalBytes);

// OutBuffer is allocated with std::malloc and freed by the caller. Failures
// raise 15001 and 15002. Decompress refuses to produce more than MaxOutBytes.
void Compress(TDataEngine &Engine, const void *InBuffer, uint32_t InBytes, uint8_t Level, void *&OutBuffer,
              uint32_t &OutBytes);
void Decompress(TDataEngine &Engine, const void *InBuffer, uint32_t InBytes, void *&OutBuffer, uint32_t &OutBytes,
                uint32_t MaxOutBytes = UINT32_MAX);
// Inflates one complete zlib stream with no more than MaxOutBytes out,
// handing the output to Sink in pieces as it comes, so that a caller can keep
// it where it belongs without a second copy. False when the stream is broken,
// cut short, followed by more bytes or longer than the limit, or when Sink
// returns false. It does not go through the engine's decompression callback.
bool InflatePieces(const void *InBuffer, uint32_t InBytes, uint32_t MaxOutBytes,
                   const std::function<bool(const uint8_t *Piece, uint32_t Size)> &Sink);

} // namespace engine
