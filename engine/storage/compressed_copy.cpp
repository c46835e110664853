/*
 * Copies whole files to and from other files or open handles, plain or compressed. A compressed
 * copy is a 16-byte signature, a level byte and then chunks, each a four-byte length followed by
 * its own zlib stream. The copy-to routines share WriteCopy; the copy-from routines and
 * SkipFromHandle share ReadCopy, which tells the two forms apart by the signature. Each routine
 * holds the sections of the files it works on for the whole copy, because the work moves the
 * handles' positions. Read, write and format failures are raised through the engine, while a
 * failure to open or create comes back as a negative result.
 */
#include "engine/storage/compressed_copy.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/file_operations.h"

namespace engine {

namespace {

// Compress and Decompress hand out malloc blocks, which have to go back through free, not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<void, FreeDeleter>;

// Closes a handle that a copy opened itself, on every path.
class HandleCloser {
public:
    HandleCloser(TDataEngine &Engine, std::shared_ptr<TBaseFile> File, bool IsMemory, int32_t Handle)
        : FEngine(Engine), FFile(std::move(File)), FIsMemory(IsMemory), FHandle(Handle) {}
    // If CloseFile reports failure, the handle is closed on the file itself, so that it does not
    // stay open. The shared pointer keeps the file object alive until then.
    ~HandleCloser() {
        if (CloseFile(FEngine, FFile.get(), FIsMemory, FHandle) != 0)
            FFile->Close(FHandle);
    }
    // A copy would close the same handle a second time.
    HandleCloser(const HandleCloser &) = delete;
    HandleCloser &operator=(const HandleCloser &) = delete;

private:
    TDataEngine &FEngine;
    std::shared_ptr<TBaseFile> FFile;
    bool FIsMemory;
    int32_t FHandle;
};

// Turns byte counts into percentages for the callback and thins them out to one report per Step
// percent. The callback is held by reference and must outlive the object.
class Progress {
public:
    Progress(TCallbackClientData ClientData, const TCopyFileCallback &Callback, std::string FileName, uint16_t Step,
             int64_t Total)
        : FClientData(ClientData), FCallback(Callback), FFileName(std::move(FileName)),
          FStep(std::max<uint16_t>(Step, 1)), FTotal(Total) {}
    void Start() { Report(0); }
    void Done(int64_t Count) {
        if (FTotal <= 0)
            return;
        // With a total of 1000 and a step of 10, a count of 50 reports nothing, 100 reports 10 and
        // 250 reports 25, after which the next report needs 35. The steps run from the last value
        // reported, not from fixed marks.
        int64_t percent = std::min<int64_t>(Count * 100 / FTotal, 100);
        if (percent >= FLast + FStep)
            Report(static_cast<uint8_t>(percent));
    }
    // Sent whatever Done has reported, so a copy of an empty file also ends at 100, and a callback
    // may see 100 twice.
    void Finish() { Report(100); }

private:
    void Report(uint8_t Percent) {
        FLast = Percent;
        if (FCallback)
            FCallback(FClientData, FFileName, Percent);
    }
    TCallbackClientData FClientData;
    const TCopyFileCallback &FCallback;
    std::string FFileName;
    int64_t FStep;
    int64_t FTotal;
    int64_t FLast = 0;
};

// Only a negative result is an error. A short count is passed back, because its meaning differs by
// caller: the end of a plain file, or a damaged chunk.
int32_t CheckedRead(TDataEngine &Engine, TBaseFile &File, int32_t Handle, void *Buffer, int32_t Count) {
    int32_t got = File.Read(Handle, Buffer, Count);
    if (got < 0) {
        Engine.OSError();
        Engine.RaiseError(DUVUZO_READERR, {.TableName = File.FileName()});
    }
    return got;
}

// A short write is an error too, but OSError is called only when the write itself failed. A Count
// of 0 still reaches Write, which ReadCopy relies on to finish its target.
void CheckedWrite(TDataEngine &Engine, TBaseFile &File, int32_t Handle, const void *Buffer, int32_t Count) {
    int32_t put = File.Write(Handle, Buffer, Count);
    if (put == Count)
        return;
    if (put < 0)
        Engine.OSError();
    Engine.RaiseError(DUVUZO_WRITEERR, {.TableName = File.FileName()});
}

// Marked as not returning, so callers go on below it without a return and may rely on the
// condition they tested.
[[noreturn]] void RaiseBadChunk(TDataEngine &Engine) {
    Engine.RaiseError(DUVUZO_UNCOMPRESS);
}

// Reads the head of a copy at the source's position: the level of a
// compressed copy, or 0 with the source back where it was.
uint8_t ReadCopyHead(TDataEngine &Engine, TBaseFile &From, int32_t FromHandle) {
    // Remembers the position instead of assuming 0, since an embedded copy may begin anywhere in
    // its source.
    int64_t start = From.Seek(FromHandle, 0, 1);
    uint8_t head[16];
    int32_t got = CheckedRead(Engine, From, FromHandle, head, sizeof head);
    if (got == 16 && std::memcmp(head, CompressedCopySignature().data(), 16) == 0) {
        // A stored level of 0 is refused because 0 is this function's answer for a plain copy.
        uint8_t level = 0;
        if (CheckedRead(Engine, From, FromHandle, &level, 1) != 1 || level == 0)
            RaiseBadChunk(Engine);
        return level;
    }
    // The bytes read belong to the data of a plain copy, including when fewer than 16 were there.
    From.Seek(FromHandle, start, 0);
    return 0;
}

// Reads one chunk and inflates it into Out (which it replaces). False at
// the clean end of the source, before any length byte.
bool ReadChunk(TDataEngine &Engine, TBaseFile &From, int32_t FromHandle, std::vector<uint8_t> &Buffer,
               MallocBuffer &Out, uint32_t &OutBytes, int32_t &StoredLength) {
    uint8_t bytes[4];
    int32_t got = CheckedRead(Engine, From, FromHandle, bytes, 4);
    if (got == 0)
        return false;
    // One to three bytes mean that the source was cut inside a length, unlike the clean end above.
    if (got != 4)
        RaiseBadChunk(Engine);
    // The length is stored low byte first whatever the machine: 10 27 00 00 in hex gives 10000. A
    // value with the top bit set turns negative in the cast and fails the test for less than 1.
    uint32_t raw = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    StoredLength = static_cast<int32_t>(raw);
    // The length comes from the file: it is trusted only within what a
    // chunk of 64 KB can take.
    if (StoredLength < 1 || StoredLength > MaxCompressedChunkLength())
        RaiseBadChunk(Engine);
    if (Buffer.size() < static_cast<size_t>(StoredLength))
        Buffer.resize(static_cast<size_t>(StoredLength));
    if (CheckedRead(Engine, From, FromHandle, Buffer.data(), StoredLength) != StoredLength)
        RaiseBadChunk(Engine);
    // A chunk never holds more than CompressedChunkSize bytes of data, so that is the limit for
    // its output. Decompress raises on failure, so Out receives only a complete block.
    void *out = nullptr;
    Decompress(Engine, Buffer.data(), static_cast<uint32_t>(StoredLength), out, OutBytes, CompressedChunkSize);
    Out.reset(out);
    return true;
}

// Deflates the chunks of a copy with one zlib stream, reset after each, into
// one buffer: every chunk is still a complete stream, byte for byte what
// compress2 writes, without setting up and freeing the stream's quarter
// megabyte of state and an output buffer for every 64 KB.
class ChunkDeflater {
public:
    // The output buffer takes the worst case for one full chunk, so Deflate must not be given more
    // than CompressedChunkSize bytes at a time.
    ChunkDeflater(TDataEngine &Engine, uint8_t Level)
        : FEngine(Engine), FOut(static_cast<size_t>(MaxCompressedChunkLength())) {
        if (deflateInit(&FStream, Level) != Z_OK)
            FEngine.RaiseError(DUVUZO_COMPRESS);
    }
    ~ChunkDeflater() { deflateEnd(&FStream); }
    ChunkDeflater(const ChunkDeflater &) = delete;
    ChunkDeflater &operator=(const ChunkDeflater &) = delete;

    // The stream of In, valid until the next call. The calls are those of
    // compress2, so that the bytes are too.
    const uint8_t *Deflate(const uint8_t *In, uint32_t InBytes, uint32_t &OutBytes) {
        FStream.next_in = const_cast<Bytef *>(In);
        FStream.avail_in = InBytes;
        FStream.next_out = FOut.data();
        FStream.avail_out = static_cast<uInt>(FOut.size());
        int status = deflate(&FStream, Z_NO_FLUSH);
        if (status == Z_OK)
            status = deflate(&FStream, Z_FINISH);
        // The space used up in the buffer is the chunk's stored length. Any status but
        // Z_STREAM_END means the stream was not finished in that space. The reset keeps the level
        // and the allocated state for the next chunk.
        OutBytes = static_cast<uint32_t>(FOut.size() - FStream.avail_out);
        if (status != Z_STREAM_END || deflateReset(&FStream) != Z_OK)
            FEngine.RaiseError(DUVUZO_COMPRESS);
        return FOut.data();
    }

private:
    TDataEngine &FEngine;
    z_stream FStream{};
    std::vector<uint8_t> FOut;
};

// The body shared by the copy-to routines: From from its start to To at To's
// position.
void WriteCopy(TDataEngine &Engine, TBaseFile &From, int32_t FromHandle, TBaseFile &To, int32_t ToHandle,
               uint8_t Compression, Progress &Report) {
    std::vector<uint8_t> buffer(CompressedChunkSize);
    // Set up at the first chunk, where Compress would fail on a bad level;
    // an installed compression callback takes every chunk through Compress.
    std::optional<ChunkDeflater> deflater;
    // The head is written even for an empty source, whose compressed copy is then these 17 bytes
    // and no chunk.
    if (Compression != 0) {
        CheckedWrite(Engine, To, ToHandle, CompressedCopySignature().data(), 16);
        CheckedWrite(Engine, To, ToHandle, &Compression, 1);
    }
    From.Seek(FromHandle, 0, 0);
    int64_t done = 0;
    for (;;) {
        int32_t got = CheckedRead(Engine, From, FromHandle, buffer.data(), CompressedChunkSize);
        if (got > 0) {
            if (Compression != 0) {
                uint32_t outBytes = 0;
                const void *out = nullptr;
                // Owns the block that Compress returns until it has been written, and frees it
                // also if a write raises. It stays empty when the deflater's own buffer is used.
                MallocBuffer owned;
                if (!deflater && !Engine.CompressCallback())
                    deflater.emplace(Engine, Compression);
                if (deflater) {
                    out = deflater->Deflate(buffer.data(), static_cast<uint32_t>(got), outBytes);
                } else {
                    void *compressed = nullptr;
                    Compress(Engine, buffer.data(), static_cast<uint32_t>(got), Compression, compressed, outBytes);
                    owned.reset(compressed);
                    out = compressed;
                }
                // Low byte first, as ReadChunk puts it together again.
                uint8_t length[4] = {uint8_t(outBytes), uint8_t(outBytes >> 8), uint8_t(outBytes >> 16),
                                     uint8_t(outBytes >> 24)};
                CheckedWrite(Engine, To, ToHandle, length, 4);
                CheckedWrite(Engine, To, ToHandle, out, static_cast<int32_t>(outBytes));
            } else {
                CheckedWrite(Engine, To, ToHandle, buffer.data(), got);
            }
            done += got;
            Report.Done(done);
        }
        // A short read is taken as the end. A source of exactly two chunks needs a third read,
        // which returns 0 and writes nothing.
        if (got < CompressedChunkSize)
            break;
    }
}

// The body shared by the copy-from routines. Total < 0: a stand-alone copy
// read to the end of the source; otherwise an embedded copy of Total bytes.
// To == nullptr only skips. The result is the uncompressed size produced.
int64_t ReadCopy(TDataEngine &Engine, TBaseFile *To, int32_t ToHandle, TBaseFile &From, int32_t FromHandle,
                 int64_t Total, Progress *Report) {
    // Larger than one chunk because data that does not compress can be stored in slightly more
    // bytes than it had.
    std::vector<uint8_t> buffer(2 * CompressedChunkSize);
    uint8_t level = ReadCopyHead(Engine, From, FromHandle);
    if (To != nullptr)
        To->Seek(ToHandle, 0, 0);
    int64_t done = 0;   // uncompressed bytes produced
    int64_t stored = 0; // bytes of the copy consumed (progress of a stand-alone copy)
    // Total counts uncompressed bytes in both forms. An embedded copy is read no further than its
    // last chunk or byte, so the source is left at whatever follows it.
    bool embedded = Total >= 0;
    while (!embedded || done < Total) {
        int32_t got = 0;
        if (level != 0) {
            MallocBuffer out;
            uint32_t outBytes = 0;
            int32_t length = 0;
            if (!ReadChunk(Engine, From, FromHandle, buffer, out, outBytes, length)) {
                // A stand-alone copy has no stored size and may end at any chunk boundary; an
                // embedded one still owes bytes here.
                if (embedded)
                    RaiseBadChunk(Engine); // the copy ends before its stored size
                break;
            }
            if (To != nullptr)
                CheckedWrite(Engine, *To, ToHandle, out.get(), static_cast<int32_t>(outBytes));
            done += outBytes;
            // Adds the four length bytes, so that the sum reaches the file size less the head,
            // which CopyFromFile gives as the total.
            stored += int64_t(length) + 4;
        } else {
            // An embedded plain copy must not read into the data after it: with chunks of 64 KB, a
            // Total of 100000 is read as 65536 and then 34464 bytes.
            int32_t want = embedded ? static_cast<int32_t>(std::min<int64_t>(Total - done, CompressedChunkSize))
                                    : CompressedChunkSize;
            got = CheckedRead(Engine, From, FromHandle, buffer.data(), want);
            // Without this, a source that ends too early would keep the loop running, as done
            // would no longer grow.
            if (embedded && got == 0)
                Engine.RaiseError(DUVUZO_READERR, {.TableName = From.FileName()});
            if (got > 0 && To != nullptr)
                CheckedWrite(Engine, *To, ToHandle, buffer.data(), got);
            done += got;
            stored += got;
            if (!embedded && got < want) {
                if (Report != nullptr)
                    Report->Done(stored);
                break;
            }
        }
        // Measured in the unit of the caller's total: uncompressed bytes for an embedded copy,
        // bytes of the source for a stand-alone one.
        if (Report != nullptr)
            Report->Done(embedded ? done : stored);
    }
    // The target holds the copy and nothing after it.
    if (To != nullptr)
        CheckedWrite(Engine, *To, ToHandle, nullptr, 0);
    return done;
}

} // namespace

std::array<uint8_t, 16> CompressedCopySignature() {
    // Computed once, at the first call; the initialisation of a local static is thread-safe. If
    // the text changed, compressed copies already written would be read as plain data.
    static const std::array<uint8_t, 16> signature = [] {
        std::array<uint8_t, 16> bytes{};
        MD5DigestToBytes(MD5DigestOfString("DUVUZO_COMP"), bytes.data());
        return bytes;
    }();
    return signature;
}

// The most that zlib needs for one full chunk. It sizes the deflater's buffer and is also the
// limit in ReadChunk, so an installed compression callback has to stay within it for its copies to
// be readable.
int32_t MaxCompressedChunkLength() {
    return static_cast<int32_t>(compressBound(CompressedChunkSize));
}

int32_t CopyToFile(TDataEngine &Engine, TBaseFile &FromFile, int32_t FromHandle, bool ToIsMemory,
                   std::string_view ToName, uint8_t Compression, TCallbackClientData ClientData,
                   const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    // The target is created and closed outside the file sections: the file
    // lists are always entered before a file's section, never after.
    std::shared_ptr<TBaseFile> target;
    int32_t handle = CreateFile(Engine, ToName, ToIsMemory, target, false, false);
    if (handle < 0)
        return handle;
    // Declared before the two guards and therefore destroyed after them, which puts the close
    // outside both sections.
    HandleCloser closer(Engine, target, ToIsMemory, handle);
    std::lock_guard source(FromFile.FileSection());
    std::lock_guard section(target->FileSection());
    // Seeking to the end yields the source's size for the percentages; WriteCopy goes back to the
    // start itself.
    Progress report(ClientData, CopyFileCallback, FromFile.FileName(), ProgressPercent,
                    FromFile.Seek(FromHandle, 0, 2));
    report.Start();
    WriteCopy(Engine, FromFile, FromHandle, *target, handle, Compression, report);
    report.Finish();
    return 0;
}

// Writes at the target's current position and leaves its handle open, so a copy can be embedded in
// a larger file. The uncompressed size is not stored with it: the caller must keep it, as
// CopyFromHandle and SkipFromHandle need it to find the end.
int32_t CopyToHandle(TDataEngine &Engine, TBaseFile &FromFile, int32_t FromHandle, TBaseFile &ToFile, int32_t ToHandle,
                     uint8_t Compression, TCallbackClientData ClientData, const TCopyFileCallback &CopyFileCallback,
                     uint16_t ProgressPercent) {
    std::lock_guard source(FromFile.FileSection());
    std::lock_guard target(ToFile.FileSection());
    Progress report(ClientData, CopyFileCallback, FromFile.FileName(), ProgressPercent,
                    FromFile.Seek(FromHandle, 0, 2));
    report.Start();
    WriteCopy(Engine, FromFile, FromHandle, ToFile, ToHandle, Compression, report);
    report.Finish();
    return 0;
}

int32_t CopyFromFile(TDataEngine &Engine, TBaseFile &ToFile, int32_t ToHandle, bool FromIsMemory,
                     std::string_view FromName, TCallbackClientData ClientData,
                     const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    std::shared_ptr<TBaseFile> source;
    bool markedReadOnly = false, readOnly = false;
    int32_t handle = OpenFile(Engine, FromName, FromIsMemory, source, markedReadOnly, readOnly, true, false, false);
    if (handle < 0)
        return handle;
    // Declared ahead of the guards, as in CopyToFile, so that the source is closed after both
    // sections are left.
    HandleCloser closer(Engine, source, FromIsMemory, handle);
    std::lock_guard target(ToFile.FileSection());
    std::lock_guard section(source->FileSection());
    int64_t size = source->Seek(handle, 0, 2);
    source->Seek(handle, 0, 0);
    uint8_t head[16];
    // Looks ahead only to correct the progress total, as the head is not counted among the bytes
    // consumed. A failed read is ignored here, because ReadCopyHead reads the same bytes again and
    // raises.
    if (source->Read(handle, head, 16) == 16 && std::memcmp(head, CompressedCopySignature().data(), 16) == 0)
        size -= CompressedCopyHeadSize;
    source->Seek(handle, 0, 0);
    Progress report(ClientData, CopyFileCallback, ToFile.FileName(), ProgressPercent, size);
    report.Start();
    // The total of -1 makes ReadCopy go on to the end of the source.
    ReadCopy(Engine, &ToFile, ToHandle, *source, handle, -1, &report);
    report.Finish();
    return 0;
}

// Reads an embedded copy from the source's current position, but writes the target from its start.
// Of the two sections, that of the file passed first is entered first, as in the other routines
// that take two files.
int32_t CopyFromHandle(TDataEngine &Engine, TBaseFile &ToFile, int32_t ToHandle, TBaseFile &FromFile,
                       int32_t FromHandle, int64_t TotalBytes, TCallbackClientData ClientData,
                       const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    std::lock_guard target(ToFile.FileSection());
    std::lock_guard source(FromFile.FileSection());
    Progress report(ClientData, CopyFileCallback, ToFile.FileName(), ProgressPercent, TotalBytes);
    report.Start();
    // A negative total would mean a stand-alone copy to ReadCopy and run to the end of the source,
    // so it is raised to 0, which gives an empty target.
    ReadCopy(Engine, &ToFile, ToHandle, FromFile, FromHandle, std::max<int64_t>(TotalBytes, 0), &report);
    report.Finish();
    return 0;
}

// Even a skip has to inflate a compressed copy, because its end is known only by counting
// uncompressed bytes up to TotalBytes. The source is left just behind the copy.
int32_t SkipFromHandle(TDataEngine &Engine, TBaseFile &FromFile, int32_t FromHandle, int64_t TotalBytes) {
    std::lock_guard source(FromFile.FileSection());
    ReadCopy(Engine, nullptr, 0, FromFile, FromHandle, std::max<int64_t>(TotalBytes, 0), nullptr);
    return 0;
}

// On success the caller owns OutBuffer and releases it with std::free. A callback must therefore
// allocate with malloc as well; on failure its block is freed here.
void Compress(TDataEngine &Engine, const void *InBuffer, uint32_t InBytes, uint8_t Level, void *&OutBuffer,
              uint32_t &OutBytes) {
    OutBuffer = nullptr;
    OutBytes = 0;
    bool failed = false;
    try {
        if (const auto &callback = Engine.CompressCallback()) {
            callback.Function(callback.ClientData, InBuffer, InBytes, Level, OutBuffer, OutBytes);
        } else {
            // compress2 takes the capacity in bound and leaves the actual size there.
            uLongf bound = compressBound(InBytes);
            void *out = std::malloc(std::max<uLongf>(bound, 1));
            if (out == nullptr)
                throw std::bad_alloc();
            if (compress2(static_cast<Bytef *>(out), &bound, static_cast<const Bytef *>(InBuffer), InBytes, Level) !=
                Z_OK) {
                std::free(out);
                failed = true;
            } else {
                // Gives back the unused part of the worst-case block. If realloc fails, the
                // original block is still valid and is used as it is.
                void *exact = std::realloc(out, std::max<uLongf>(bound, 1));
                OutBuffer = exact != nullptr ? exact : out;
                OutBytes = static_cast<uint32_t>(bound);
            }
        }
    } catch (...) {
        // Whatever a callback throws ends as the one compression error. RaiseError is called after
        // the handler, so that this catch cannot swallow it.
        failed = true;
    }
    if (failed) {
        std::free(OutBuffer);
        OutBuffer = nullptr;
        OutBytes = 0;
        Engine.RaiseError(DUVUZO_COMPRESS);
    }
}

// Succeeds only for one complete stream within MaxOutBytes and with no input left over. Sink is
// handed a buffer that the next piece overwrites, and it may return false to stop. It can have
// received pieces before a failure shows, so the caller must discard them when the result is
// false.
bool InflatePieces(const void *InBuffer, uint32_t InBytes, uint32_t MaxOutBytes,
                   const std::function<bool(const uint8_t *Piece, uint32_t Size)> &Sink) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = static_cast<Bytef *>(const_cast<void *>(InBuffer));
    stream.avail_in = InBytes;
    std::vector<uint8_t> piece(CompressedChunkSize);
    uint64_t produced = 0;
    int status = Z_OK;
    bool ok = false;
    // Each pass fills the piece anew: with 64 KB pieces, 150000 bytes arrive as 65536, 65536 and
    // 18928. Every exit is a break, so that inflateEnd runs.
    for (;;) {
        stream.next_out = piece.data();
        stream.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        auto got = static_cast<uint32_t>(piece.size() - stream.avail_out);
        produced += got;
        // The limit is tested before Sink is called, so Sink never sees a byte beyond MaxOutBytes.
        // The 64-bit count cannot wrap past a 32-bit limit.
        if (produced > MaxOutBytes || (got > 0 && !Sink(piece.data(), got)))
            break;
        if (status == Z_STREAM_END) {
            ok = stream.avail_in == 0;
            break;
        }
        // An error, or no progress: the stream is broken or cut short.
        if ((status != Z_OK && status != Z_BUF_ERROR) || got == 0)
            break;
    }
    inflateEnd(&stream);
    return ok;
}

namespace {

// One complete zlib stream of In, no more than Max bytes out, nothing after
// it, into a block that grows as the output comes.
bool Inflate(const void *In, uint32_t InBytes, uint32_t Max, void *&Out, uint32_t &OutBytes) {
    // Starts from a guess of four times the input, at least 1024 bytes and at most Max: 100 bytes
    // in give 1024, while 20000 give 80000, cut to 65536 if that is Max.
    size_t capacity = std::min<size_t>(Max, std::max<size_t>(size_t(InBytes) * 4, 1024));
    auto *buffer = static_cast<uint8_t *>(std::malloc(std::max<size_t>(capacity, 1)));
    if (buffer == nullptr)
        return false;
    size_t used = 0;
    bool ok = InflatePieces(In, InBytes, Max, [&](const uint8_t *Piece, uint32_t Size) {
        if (used + Size > capacity) {
            // Doubling keeps the number of moves low. The cut to Max still leaves room for the
            // piece, because InflatePieces has already checked the total against Max.
            size_t grown = std::min<size_t>(Max, std::max(capacity * 2, used + Size));
            auto *bigger = static_cast<uint8_t *>(std::realloc(buffer, grown));
            // A failed realloc leaves the old block in place, and it is freed below once
            // InflatePieces returns false.
            if (bigger == nullptr)
                return false;
            buffer = bigger;
            capacity = grown;
        }
        std::memcpy(buffer + used, Piece, Size);
        used += Size;
        return true;
    });
    if (!ok) {
        std::free(buffer);
        return false;
    }
    Out = buffer;
    OutBytes = static_cast<uint32_t>(used);
    return true;
}

} // namespace

// The caller owns OutBuffer on success and releases it with std::free, so a callback has to
// allocate with malloc. On failure the outputs are cleared before the error is raised.
void Decompress(TDataEngine &Engine, const void *InBuffer, uint32_t InBytes, void *&OutBuffer, uint32_t &OutBytes,
                uint32_t MaxOutBytes) {
    OutBuffer = nullptr;
    OutBytes = 0;
    bool failed = false;
    try {
        if (const auto &callback = Engine.DecompressCallback()) {
            callback.Function(callback.ClientData, InBuffer, InBytes, OutBuffer, OutBytes);
            // A callback is not told the limit, so its output is measured afterwards; the built-in
            // path stops as soon as the limit is passed.
            failed = OutBytes > MaxOutBytes;
        } else {
            failed = !Inflate(InBuffer, InBytes, MaxOutBytes, OutBuffer, OutBytes);
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        std::free(OutBuffer);
        OutBuffer = nullptr;
        OutBytes = 0;
        Engine.RaiseError(DUVUZO_UNCOMPRESS);
    }
}

} // namespace engine
