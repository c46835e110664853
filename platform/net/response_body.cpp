#include "platform/net/response_body.h"

#include <zlib.h>

#include <cstdint>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/encoding.h"

namespace net {

namespace {

std::uint32_t Le16(std::string_view s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

std::uint32_t Le32(std::string_view s, std::size_t at) {
    return Le16(s, at) | Le16(s, at + 2) << 16;
}

bool IsGzip(std::string_view s) {
    return s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0x1F && static_cast<unsigned char>(s[1]) == 0x8B;
}

// A zlib header: deflate with a window of at most 32 KiB, and the check bits.
bool IsZlib(std::string_view s) {
    if (s.size() < 2)
        return false;
    const unsigned cmf = static_cast<unsigned char>(s[0]), flg = static_cast<unsigned char>(s[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

bool IsZip(std::string_view s) {
    return s.size() >= 4 && s.substr(0, 4) == std::string_view("PK\x03\x04", 4);
}

[[noreturn]] void CorruptZip(const char *why) {
    throw rtl::EInflateError(std::string("Arquivo zip corrompido: ") + why);
}

// The first entry of a zip, read from its local header alone: the answers
// carry one file, and the central directory adds nothing to reach it.
std::string FirstZipEntry(std::string_view zip, std::size_t maxOutput) {
    constexpr std::size_t headerSize = 30;
    if (zip.size() < headerSize)
        CorruptZip("cabeçalho incompleto");
    const std::uint32_t flags = Le16(zip, 6);
    const std::uint32_t method = Le16(zip, 8);
    const std::uint32_t crc = Le32(zip, 14);
    const std::uint32_t packedSize = Le32(zip, 18);
    const std::uint32_t size = Le32(zip, 22);
    const std::size_t dataAt = headerSize + Le16(zip, 26) + Le16(zip, 28);
    if (flags & 1)
        CorruptZip("entrada cifrada");
    if (dataAt > zip.size())
        CorruptZip("nome além do fim");
    // Bit 3: sizes and CRC follow the data instead, so the data runs to the
    // end of its own deflate stream.
    const bool sizesKnown = (flags & 8) == 0;
    std::string_view data = zip.substr(dataAt);
    if (sizesKnown) {
        if (packedSize > data.size())
            CorruptZip("dados além do fim");
        data = data.substr(0, packedSize);
        if (size > maxOutput)
            throw rtl::EInflateTooLarge("Conteúdo descompactado excede o limite");
    }
    std::string out;
    if (method == 0) {
        if (!sizesKnown)
            CorruptZip("entrada sem tamanho");
        if (data.size() > maxOutput)
            throw rtl::EInflateTooLarge("Conteúdo descompactado excede o limite");
        out.assign(data);
    } else if (method == 8) {
        out = rtl::InflateRawBounded(data, maxOutput);
    } else {
        CorruptZip("método de compactação desconhecido");
    }
    if (sizesKnown) {
        const uLong actual = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(out.data()), out.size());
        if (out.size() != size || actual != crc)
            CorruptZip("tamanho ou CRC não conferem");
    }
    return out;
}

} // namespace

std::string DecompressBody(std::string_view body, std::size_t maxOutput) {
    if (IsGzip(body))
        return rtl::InflateBounded(body, maxOutput);
    if (IsZip(body))
        return FirstZipEntry(body, maxOutput);
    if (IsZlib(body)) {
        // Two bytes are a weak signature: one text in about 500 that starts
        // with "8" passes it ("80", "8n"). Such a text does not inflate and is
        // taken as it is; only a stream that inflates past the cap raises.
        try {
            return rtl::InflateBounded(body, maxOutput);
        } catch (const rtl::EInflateTooLarge &) {
            throw;
        } catch (const rtl::EInflateError &) {
            return std::string(body);
        }
    }
    return std::string(body);
}

std::string DecodeContentEncoding(std::string_view encoding, std::string_view body, std::size_t maxOutput) {
    const std::string name = rtl::LowerCaseCp1252(rtl::TrimControls(encoding));
    std::size_t used = 0;
    if (name == "identity" || name.empty())
        return std::string(body);
    if (name == "gzip" || name == "x-gzip") {
        // A gzip body may hold several members one after another.
        std::string out = rtl::InflateBounded(body, maxOutput, &used);
        for (body.remove_prefix(used); !body.empty(); body.remove_prefix(used)) {
            if (!IsGzip(body))
                throw rtl::EInflateError("Dados após o fim do fluxo compactado");
            out += rtl::InflateBounded(body, maxOutput - out.size(), &used);
        }
        return out;
    }
    if (name != "deflate")
        throw rtl::EInflateError("Codificação de conteúdo não suportada: " + std::string(encoding));
    // "deflate" is a zlib stream, but many servers send the bare deflate data.
    std::string out =
        IsZlib(body) ? rtl::InflateBounded(body, maxOutput, &used) : rtl::InflateRawBounded(body, maxOutput, &used);
    if (used != body.size())
        throw rtl::EInflateError("Dados após o fim do fluxo compactado");
    return out;
}

std::string BodyTextUtf8(std::string_view body, std::string_view contentType) {
    if (rtl::LowerCaseCp1252(contentType).find("utf-8") != std::string::npos && rtl::IsValidUtf8(body))
        return std::string(body);
    return rtl::Cp1252ToUtf8(body);
}

} // namespace net
