// Form encoding, the status check and the reading of answer bodies:
// undeclared compression (gzip, zlib, zip) and code pages.
#include "platform/net/response_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/net/http_transport.h"

namespace net {
namespace {

// A zip holding one entry, deflated (`stored` false) or stored, with the
// sizes in the local header or, with `descriptor`, after the data.
std::string ZipOf(const std::string &name, const std::string &data, bool stored = false, bool descriptor = false) {
    std::string packed = data;
    // Zip method 8 holds a raw deflate stream, so the zlib wrapper has to go: a 30-byte result
    // keeps its 24 bytes from offset 2.
    if (!stored) {
        const std::string z = rtl::DeflateData(data); // zlib: 2-byte header, 4-byte trailer
        packed = z.substr(2, z.size() - 6);
    }
    // Zip fields are little-endian whatever the host, so each value goes out low byte first:
    // 0x08074b50 becomes 50 4B 07 08.
    auto le16 = [](std::string &s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8 & 0xFF);
    };
    auto le32 = [&](std::string &s, unsigned long v) {
        le16(s, v & 0xFFFF);
        le16(s, v >> 16 & 0xFFFF);
    };
    // The CRC covers the uncompressed data, also when the entry is deflated.
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()));
    std::string zip("PK\x03\x04", 4);
    le16(zip, 20);
    // Flag bit 3 (value 8) tells a reader that the CRC and sizes follow the data. The three fields
    // below are then zero, and the end of the entry must be found another way.
    le16(zip, descriptor ? 8 : 0);
    le16(zip, stored ? 0 : 8);
    le32(zip, 0); // time and date
    le32(zip, descriptor ? 0 : crc);
    le32(zip, descriptor ? 0 : packed.size());
    le32(zip, descriptor ? 0 : data.size());
    le16(zip, static_cast<unsigned>(name.size()));
    le16(zip, 0);
    zip += name + packed;
    if (descriptor) {
        le32(zip, 0x08074b50);
        le32(zip, crc);
        le32(zip, packed.size());
        le32(zip, data.size());
    }
    // These 46 bytes are the fixed part of a directory header. No end-of-directory record follows,
    // so a reader that starts from one finds nothing here.
    zip += std::string("PK\x01\x02", 4) + std::string(42, '\0'); // a central directory stub
    return zip;
}

TEST(DecompressBody, ReadsEveryCompressedFormAndLeavesTextAlone) {
    const std::string json = R"([{"id":35,"sigla":"SP","nome":"São Paulo"}])";
    const struct {
        const char *what;
        std::string body;
    } cases[] = {
        {"plain", json},
        {"gzip", rtl::DeflateData(json, true)},
        {"zlib", rtl::DeflateData(json, false)},
        {"zip deflated", ZipOf("estados.json", json)},
        {"zip stored", ZipOf("estados.json", json, true)},
        {"zip with a data descriptor", ZipOf("estados.json", json, false, true)},
    };
    // No content type or coding is passed, so the form must be recognised from the bytes alone.
    for (const auto &c : cases)
        EXPECT_EQ(net::DecompressBody(c.body), json) << c.what;
}

// "80" and "8n" happen to make a valid zlib header; such text does not
// inflate and stays text.
TEST(DecompressBody, TextThatOnlyLooksLikeZlibStaysText) {
    // For "80" the bytes 0x38 0x30 make 14384, which is 31 * 464, and the low nibble 8 names
    // deflate, so the header check passes. Only the failed inflate shows it is text.
    for (const char *text : {"80 anos de historia", "8n", "80", "8nada consta"})
        EXPECT_EQ(net::DecompressBody(text), text);
}

TEST(DecodeContentEncoding, UndoesTheNamedCodingToItsEnd) {
    const std::string json = R"([{"id":35,"sigla":"SP","nome":"São Paulo"}])";
    const std::string zlib = rtl::DeflateData(json);
    const struct {
        const char *encoding;
        std::string body;
    } cases[] = {
        {"gzip", rtl::DeflateData(json, true)},
        {"X-GZIP", rtl::DeflateData(json, true)},
        {"deflate", zlib},
        {"deflate", zlib.substr(2, zlib.size() - 6)},
        {"identity", json},
    };
    // Coding names match in any letter case, and "deflate" is accepted both with the zlib wrapper
    // and as a raw stream.
    for (const auto &c : cases)
        EXPECT_EQ(net::DecodeContentEncoding(c.encoding, c.body, 1 << 20), json) << c.encoding;
    // The cap counts bytes after inflating, and the JSON is longer than 10.
    EXPECT_THROW(net::DecodeContentEncoding("gzip", rtl::DeflateData(json, true), 10), rtl::EInflateTooLarge);
}

TEST(DecompressBody, RaisesOnDamagedOrOversizedData) {
    // A run of one digit packs far below 1000 bytes, so the compressed cap cases can fail only on
    // the inflated size.
    const std::string json(4000, '7');
    std::string badCrc = ZipOf("a.json", json);
    // The CRC starts at offset 14 of the local header. One flipped bit leaves the deflate stream
    // intact, so only the checksum comparison can notice.
    badCrc[14] = static_cast<char>(badCrc[14] ^ 1);
    std::string longName = ZipOf("a.json", json);
    // Offsets 26 and 27 hold the name length, now 65535, which would put the data far past the end
    // of the body.
    longName[26] = '\xFF';
    longName[27] = '\xFF';
    const std::string gzip = rtl::DeflateData(json, true);
    const struct {
        const char *what;
        std::string body;
        std::size_t cap;
    } cases[] = {
        {"zip CRC", badCrc, 1 << 20},
        {"zip name beyond the end", longName, 1 << 20},
        {"zip header cut", ZipOf("a.json", json).substr(0, 20), 1 << 20},
        {"zip over the cap", ZipOf("a.json", json), 1000},
        {"stored zip over the cap", ZipOf("a.json", json, true), 1000},
        {"gzip truncated", gzip.substr(0, gzip.size() / 2), 1 << 20},
        {"gzip over the cap", gzip, 1000},
        {"zlib over the cap", rtl::DeflateData(json), 1000},
    };
    for (const auto &c : cases)
        EXPECT_THROW(net::DecompressBody(c.body, c.cap), rtl::EInflateError) << c.what;
}

TEST(BodyTextUtf8, FollowsTheCharsetAndFallsBackToWindows1252) {
    const struct {
        const char *body;
        const char *contentType;
        const char *text;
    } cases[] = {
        {"S\xC3\xA3o", "application/json;charset=UTF-8", "S\xC3\xA3o"},
        {"S\xE3o", "application/json; charset=utf-8", "S\xC3\xA3o"}, // not UTF-8 after all
        {"S\xE3o", "text/html; charset=ISO-8859-1", "S\xC3\xA3o"},
        {"S\xE3o", "", "S\xC3\xA3o"},
        {"\x80", "text/html", "\xE2\x82\xAC"}, // the euro of Windows-1252
    };
    // In the second case 0xE3 opens a three-byte UTF-8 sequence but "o" cannot continue it, so the
    // declared charset is dropped and the byte is read as Windows-1252.
    for (const auto &c : cases)
        EXPECT_EQ(net::BodyTextUtf8(c.body, c.contentType), c.text) << c.body << " / " << c.contentType;
}

TEST(EncodeFormFields, EncodesEverythingButTheUnreservedBytes) {
    // A space becomes "+", "~" is escaped, and each byte of a multi-byte character gets its own
    // escape. A pair with empty name and value still yields "=".
    EXPECT_EQ(net::EncodeFormFields({{"origem", "comprovante"}, {"cap", "&=+% a/b~\xC3\xA9"}, {"", ""}}),
              "origem=comprovante&cap=%26%3D%2B%25+a%2Fb%7E%C3%A9&=");
    EXPECT_EQ(net::EncodeFormValue("A-z_0.9*"), "A-z_0.9*");
}

TEST(CheckStatusOk, RaisesWithTheStatusAddressAndStartOfTheAnswer) {
    net::HttpResponse ok;
    ok.StatusCode = 200;
    EXPECT_NO_THROW(net::CheckStatusOk(ok, "https://h/x"));

    net::HttpResponse missing;
    missing.StatusCode = 404;
    missing.Body = "nao achei" + std::string(1000, '.');
    try {
        net::CheckStatusOk(missing, "https://h/x");
        // Without this, a call that returns normally would let the test pass.
        FAIL() << "a 404 passed";
    } catch (const net::EHttpError &e) {
        EXPECT_EQ(e.Failure(), net::HttpFailure::Status);
        EXPECT_EQ(e.StatusCode(), 404);
        const std::string message = e.what();
        // A match at position 0 makes this a prefix test, with the body starting right after the
        // line break.
        EXPECT_EQ(message.rfind("Erro HTTP: 404, URL: https://h/x\r\nnao achei", 0), 0u) << message;
        // The body alone is 1009 bytes, so staying under 400 proves that the message quotes only
        // its start.
        EXPECT_LT(message.size(), 400u);
    }
}

} // namespace
} // namespace net
