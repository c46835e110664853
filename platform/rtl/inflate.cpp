/*
 * Compresses and decompresses whole buffers in memory through zlib. Both public inflate functions
 * call InflateWith and differ only in the window bits that tell zlib which header to expect. A
 * small guard object owns each zlib stream, so an exception thrown midway still frees it.
 */
#include "platform/rtl/inflate.h"

#include <zlib.h>

#include <climits>

namespace rtl {

namespace {

constexpr std::size_t Chunk = 64 * 1024;

// Ends a zlib stream on every path.
struct InflateStream {
    z_stream z{};
    // Set only once initialisation has succeeded, so the destructor does not end a stream that was
    // never set up.
    bool open = false;
    ~InflateStream() {
        if (open)
            inflateEnd(&z);
    }
};

struct DeflateStream {
    z_stream z{};
    bool open = false;
    ~DeflateStream() {
        if (open)
            deflateEnd(&z);
    }
};

// `windowBits` as inflateInit2 takes it: the header kind is part of it.
std::string InflateWith(int windowBits, std::string_view compressed, std::size_t maxOutput, std::size_t *used) {
    // zlib counts input in a uInt; a larger size would be cut by the cast below.
    if (compressed.size() > UINT_MAX)
        throw EInflateError("Fluxo compactado grande demais");
    InflateStream s;
    if (inflateInit2(&s.z, windowBits) != Z_OK)
        throw EInflateError("Falha ao iniciar a descompactação");
    s.open = true;
    s.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    s.z.avail_in = static_cast<uInt>(compressed.size());

    std::string out;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Tested before growing, so the buffer stays within the cap plus one chunk. Output of
        // exactly `maxOutput` bytes gets another round, in which the end of the stream can still
        // be found.
        if (out.size() > maxOutput)
            throw EInflateTooLarge("Conteúdo descompactado excede o limite");
        const std::size_t filled = out.size();
        out.resize(filled + Chunk);
        s.z.next_out = reinterpret_cast<Bytef *>(out.data() + filled);
        s.z.avail_out = static_cast<uInt>(Chunk);
        rc = inflate(&s.z, Z_NO_FLUSH);
        // Trims the chunk to the bytes that were really written.
        out.resize(filled + (Chunk - s.z.avail_out));
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR means no progress was possible; with no input left, the stream stopped
        // before its end. Empty input ends here too.
        if (rc == Z_BUF_ERROR && s.z.avail_in == 0)
            throw EInflateError("Fluxo compactado truncado");
        // Also refuses a stream that asks for a preset dictionary.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw EInflateError("Fluxo compactado inválido");
    }
    // The break above skips the test at the top of the loop, so the last chunk is checked here.
    if (out.size() > maxOutput)
        throw EInflateTooLarge("Conteúdo descompactado excede o limite");
    if (used)
        *used = compressed.size() - s.z.avail_in;
    return out;
}

} // namespace

std::string InflateBounded(std::string_view compressed, std::size_t maxOutput, std::size_t *used) {
    // 15 + 32: the window size of both formats, with automatic header detection.
    return InflateWith(15 + 32, compressed, maxOutput, used);
}

std::string InflateRawBounded(std::string_view compressed, std::size_t maxOutput, std::size_t *used) {
    // Negative window bits tell zlib to expect no header or trailer.
    return InflateWith(-15, compressed, maxOutput, used);
}

std::string DeflateData(std::string_view data, bool gzip, int level) {
    if (data.size() > UINT_MAX)
        throw EInflateError("Dados grandes demais para compactar");
    DeflateStream s;
    if (deflateInit2(&s.z, level, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EInflateError("Falha ao iniciar a compactação");
    s.open = true;
    // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the
    // stream; total_out then cuts the string to its real length.
    std::string out(deflateBound(&s.z, static_cast<uLong>(data.size())) + 32, '\0');
    s.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.z.avail_in = static_cast<uInt>(data.size());
    s.z.next_out = reinterpret_cast<Bytef *>(out.data());
    s.z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s.z, Z_FINISH) != Z_STREAM_END)
        throw EInflateError("Falha ao compactar");
    out.resize(s.z.total_out);
    return out;
}

} // namespace rtl
