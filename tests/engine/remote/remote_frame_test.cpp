/*
 * Checks the frame layer in both directions: requests are packed and compared with frames made
 * elsewhere, and replies, sound or damaged, are opened. A golden row supplies settings, code and
 * parameters, which BuildRequest applies to a fake session before it copies out the packed bytes;
 * RawReply instead makes replies whose header can contradict their content. The tests rely on
 * fixed places in a frame: the compression byte at 20, the code after it, the area size at 23, the
 * area from FrameHeaderSize on, then zero filler up to a multiple of 8.
 */
#include "engine/remote/remote_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "engine/remote/remote_params.h"
#include "engine/storage/errors/engine_error.h"
#include "fake_session.h"
#include "platform/rtl/inflate.h"
#include "test_data.h"

namespace engine::testing {
namespace {

// One frame of golden_frames.txt, written by an independent script (see
// tests/data/remote/make_golden_frames.py for the columns).
struct GoldenFrame {
    // Kind "request" marks the rows that RequestsMatchTheGoldenFrames rebuilds; the other tests
    // find theirs by Name.
    std::string Name, Kind;
    int Compression = 0;
    // Raw Currency value with four implied decimals, so 4.11 is written as 41100.
    int64_t Version = 0;
    bool Encrypted = false, Initializing = false;
    uint16_t Code = 0;
    TParams Params;
    std::string Frame;
};

// Columns are separated by whitespace, so none may be empty. Blank lines and lines starting with #
// are skipped.
std::vector<GoldenFrame> GoldenFrames() {
    std::istringstream lines(testsupport::ReadTestData("remote/golden_frames.txt"));
    std::vector<GoldenFrame> frames;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        GoldenFrame f;
        std::string params, frame;
        int encrypted = 0, initializing = 0;
        fields >> f.Name >> f.Kind >> f.Compression >> f.Version >> encrypted >> initializing >> f.Code >> params >>
            frame;
        // One check covers all nine columns, because after a failed extraction the later ones fail
        // too. The message is cut to 40 characters since a line holds a whole frame in hex.
        if (!fields)
            throw std::runtime_error("bad golden frame line: " + line.substr(0, 40));
        f.Encrypted = encrypted != 0;
        f.Initializing = initializing != 0;
        f.Params = ParamsFromHex(params);
        f.Frame = FromHex(frame);
        frames.push_back(f);
    }
    return frames;
}

// Returns a reference into Frames, so the caller must keep that vector alive. An unknown name
// throws, which keeps a test from passing without its row.
const GoldenFrame &Golden(const std::vector<GoldenFrame> &Frames, const std::string &Name) {
    for (const GoldenFrame &f : Frames)
        if (f.Name == Name)
            return f;
    throw std::runtime_error("no golden frame " + Name);
}

// Has to match the key behind the golden file's encrypted frames, as it serves both to build
// requests and to open the encrypted reply.
const TMD5Digest SessionKey = MD5DigestOfString("quirkmonday");

// The frame a session configured like the golden row packs for it.
std::string BuildRequest(TDataEngine &Engine, const GoldenFrame &Row) {
    TFakeSession session(Engine);
    TRemoteChannel &channel = session.Channel;
    channel.SetCompression(static_cast<uint8_t>(Row.Compression));
    channel.SetRemoteEngineVersion(rtl::Currency::FromRaw(Row.Version));
    channel.SetIsEncrypted(Row.Encrypted);
    channel.SetEncryptionKey(SessionKey);
    channel.SetInitializingConnection(Row.Initializing);
    // Held until the function ends. The returned string is built before the guard is destroyed, so
    // the send buffer is copied while the request still owns the channel.
    TRemoteRequestGuard guard(channel);
    PackRequest(channel, Row.Code, Row.Params);
    // The length is the total recorded in the request's header, which includes the filler.
    return std::string(reinterpret_cast<const char *>(channel.GetSendBuffer()),
                       channel.LastRequestHeader().TotalRequestSize);
}

// Works on clear frames only, since in an encrypted one the size at offset 23 is part of the
// ciphertext. Copying with memcpy avoids an unaligned read at that odd offset.
std::string Area(const std::string &Frame) {
    uint32_t size = 0;
    std::memcpy(&size, Frame.data() + 23, 4);
    return Frame.substr(FrameHeaderSize, size);
}

// Frames that are not deflated must match byte for byte. Deflated ones are compared piece by
// piece, leaving out fields such as the area size that vary with the length of zlib's output.
TEST(RemoteFrame, RequestsMatchTheGoldenFrames) {
    TDataEngine engine;
    for (const GoldenFrame &row : GoldenFrames()) {
        if (row.Kind != "request")
            continue;
        SCOPED_TRACE(row.Name);
        std::string built = BuildRequest(engine, row);
        ASSERT_EQ(built.size() % 8, 0u);
        // Encrypted rows travel uncompressed; byte 20 of theirs is ciphertext.
        bool deflated = row.Compression != 0 && CompressionLevelOf(static_cast<uint8_t>(row.Frame[20])) != 0;
        if (!deflated) {
            EXPECT_EQ(built, row.Frame);
            continue;
        }
        // zlib's bytes may differ between builds; what they inflate to may not.
        EXPECT_EQ(built.substr(0, 16), row.Frame.substr(0, 16));
        EXPECT_EQ(built.substr(20, 3), row.Frame.substr(20, 3)); // compression byte and code
        EXPECT_EQ(rtl::InflateBounded(Area(built)), rtl::InflateBounded(Area(row.Frame)));
        EXPECT_EQ(built.size(), FrameTotalSize(Area(built).size()));
        // Everything after the area must be zero. The search also returns npos when there is no
        // filler at all.
        EXPECT_EQ(built.find_first_not_of('\0', FrameHeaderSize + Area(built).size()), std::string::npos);
    }
}

// Builds nothing: it makes sure the golden file still holds the cases that matter. At 4.11 a
// 10-byte area has byte 60, stored plainly although level 6 is configured, 500 bytes have 61 for
// level 1, and 2000 bytes have 6. At 4.10 the byte is 6 for all three.
TEST(RemoteFrame, GoldenCasesCoverTheCompressionRules) {
    // The area sizes, levels and bytes the golden table pins down.
    struct Case {
        const char *Name;
        // Expected frame length, or 0 where the length is not checked.
        size_t Total;
        uint8_t Byte;
    };
    const Case cases[] = {{"no_params", 32, 0},    {"area10_v411", 40, 60}, {"area500_v411", 0, 61},
                          {"area2000_v411", 0, 6}, {"area10_v410", 0, 6},   {"area500_v410", 0, 6},
                          {"area2000_v410", 0, 6}, {"connect_clear", 0, 0}};
    auto frames = GoldenFrames();
    for (const Case &c : cases) {
        const GoldenFrame &row = Golden(frames, c.Name);
        EXPECT_EQ(static_cast<uint8_t>(row.Frame[20]), c.Byte) << c.Name;
        if (c.Total != 0) {
            EXPECT_EQ(row.Frame.size(), c.Total) << c.Name;
        }
    }
}

TEST(RemoteFrame, EncryptionLeavesTheFirst20AndTheLast4BytesClear) {
    TDataEngine engine;
    auto frames = GoldenFrames();
    std::string plain = BuildRequest(engine, Golden(frames, "password_plain"));
    std::string encrypted = BuildRequest(engine, Golden(frames, "password_encrypted"));
    ASSERT_EQ(plain.size(), encrypted.size());
    // The total is a multiple of 8, so the span from 20 to here divides into whole blocks of 8: a
    // 40-byte frame has 16 such bytes, two blocks.
    size_t tail = plain.size() - 4;
    EXPECT_EQ(encrypted.substr(0, 20), plain.substr(0, 20));
    EXPECT_EQ(encrypted.substr(tail), plain.substr(tail));
    // Blocks are compared one at a time, because a comparison of the whole span would miss a
    // single block left in clear.
    for (size_t block = 20; block < tail; block += 8)
        EXPECT_NE(encrypted.substr(block, 8), plain.substr(block, 8)) << block;
    // The connect exchange travels in clear even on an encrypted session.
    const GoldenFrame &connect = Golden(frames, "connect_clear");
    // The row must ask for encryption, or finding its frame in clear would prove nothing.
    ASSERT_TRUE(connect.Encrypted);
    EXPECT_EQ(BuildRequest(engine, connect), connect.Frame);
}

// Follows the receiving path: the frame is copied into a buffer, OpenFrame deciphers and inflates
// it there, and a reader takes out the parameters until nothing is left.
TEST(RemoteFrame, OpensTheGoldenEncryptedDeflatedReply) {
    TDataEngine engine;
    auto frames = GoldenFrames();
    const GoldenFrame &row = Golden(frames, "reply_deflated_encrypted");
    void *crypto = nullptr;
    uint32_t cryptoSize = 0;
    uint8_t key[16];
    MD5DigestToBytes(SessionKey, key);
    // The context comes back through crypto and belongs to this test, which frees it as soon as
    // the frame is open.
    engine.CryptoInit(key, sizeof key, crypto, cryptoSize);
    TFrameBuffer buffer;
    buffer.Reserve(row.Frame.size());
    std::memcpy(buffer.Data(), row.Frame.data(), row.Frame.size());
    TReplyHeader header;
    OpenFrame(engine, buffer, static_cast<uint32_t>(row.Frame.size()), header, crypto, TRemoteLimits{});
    TDataEngine::CryptoFree(crypto);

    EXPECT_EQ(header.ResultCode, 0);
    EXPECT_EQ(CompressionLevelOf(header.ReplyCompression), 6);
    // The reader's end comes from the header after OpenFrame, which must therefore describe the
    // inflated frame without filler; otherwise RemainingSize would not reach 0 below.
    TParamReader reader(buffer.Data(), header.TotalReplySize);
    for (const std::string &expected : row.Params) {
        // One byte more than expected, so a parameter that is one byte too long still fits and
        // shows up as a mismatch.
        std::string param(expected.size() + 1, '\0');
        param.resize(reader.Unpack(param.data(), static_cast<uint32_t>(param.size())));
        EXPECT_EQ(param, expected);
    }
    EXPECT_EQ(reader.RemainingSize(), 0u);
}

// The units digit is the level used and the tens digit the configured one, so 61 means level 1
// used with 6 configured. When both are the same the byte is just the level: 6, not 66.
TEST(RemoteFrame, CompressionByteCarriesBothLevels) {
    struct Case {
        uint8_t Byte, Level, Configured;
    };
    const Case cases[] = {{0, 0, 0}, {6, 6, 6}, {60, 0, 6}, {61, 1, 6}, {19, 9, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(CompressionLevelOf(c.Byte), c.Level) << int(c.Byte);
        EXPECT_EQ(ConfiguredCompressionOf(c.Byte), c.Configured) << int(c.Byte);
        EXPECT_EQ(CompressionByte(c.Level, c.Configured), c.Byte) << int(c.Byte);
    }
}

// A reply frame with the given header fields and area, as raw bytes.
std::string RawReply(uint32_t Total, uint8_t Compression, uint32_t ResultSize, const std::string &Area,
                     size_t Length = 0) {
    // Length can only lengthen the frame with zero bytes. A smaller value, such as the default 0,
    // is ignored, so the two copies below always fit.
    std::string frame(std::max<size_t>(Length, FrameHeaderSize + Area.size()), '\0');
    uint8_t header[FrameHeaderSize];
    TReplyHeader value;
    // A proper signature, so that a refusal has to come from the sizes or the area.
    value.ReplySignature = MD5DigestOfString(DefaultEngineSignature);
    value.TotalReplySize = Total;
    value.ReplyCompression = Compression;
    value.ResultSize = ResultSize;
    WriteFrameHeader(value, header);
    std::memcpy(frame.data(), header, FrameHeaderSize);
    std::memcpy(frame.data() + FrameHeaderSize, Area.data(), Area.size());
    return frame;
}

// Each frame breaks a rule of its own, yet all must end in the same error code. A total of 36, for
// instance, is refused although 40 bytes are there, because 36 is no multiple of 8.
TEST(RemoteFrame, RefusesFramesThatDoNotHoldWhatTheyAnnounce) {
    TRemoteLimits small{1u << 20, 64u << 10};
    // One MiB of zeros deflates to a tiny fraction of that, so the frame as received is small and
    // only inflating it breaks the limit.
    std::string bomb = rtl::DeflateData(std::string(1u << 20, '\0'), false, 9);
    struct Case {
        const char *Name;
        std::string Frame;
    };
    const Case cases[] = {
        {"total under 32", RawReply(24, 0, 0, "", 32)},
        {"total not a multiple of 8", RawReply(36, 0, 0, "", 40)},
        {"total beyond the bytes received", RawReply(64, 0, 0, "", 32)},
        {"total beyond the limit", RawReply(2u << 20, 0, 0, "", 32)},
        {"area beyond the frame", RawReply(32, 0, 1000, "", 32)},
        {"area that is no zlib stream", RawReply(40, 6, 13, "not deflated!", 40)},
        {"area that inflates past the limit",
         RawReply(FrameTotalSize(bomb.size()), 9, static_cast<uint32_t>(bomb.size()), bomb,
                  FrameTotalSize(bomb.size()))},
    };
    TDataEngine engine;
    for (const Case &c : cases) {
        TFrameBuffer buffer;
        buffer.Reserve(c.Frame.size());
        std::memcpy(buffer.Data(), c.Frame.data(), c.Frame.size());
        TReplyHeader header;
        EXPECT_EQ(
            ErrorOf([&] { OpenFrame(engine, buffer, static_cast<uint32_t>(c.Frame.size()), header, nullptr, small); }),
            DUVUZO_UNCOMPRESS)
            << c.Name;
        // Whatever a refused frame announced, the buffer must not have grown past 2 MiB on its
        // account.
        EXPECT_LE(buffer.Size(), 2u << 20) << c.Name;
    }
}

// Completes a frame of Param alone in Buffer.
TRequestHeader FrameOf(TDataEngine &Engine, TFrameBuffer &Buffer, const std::string &Param,
                       const TRemoteLimits &Limits = {}) {
    // The writer puts the parameter in first. Its size then has to reach the header before
    // EndFrame, which completes the frame around the area.
    TParamWriter writer(Buffer);
    writer.Pack(Param.data(), static_cast<uint32_t>(Param.size()));
    TRequestHeader header;
    header.RequestParamSize = writer.ParamSize();
    EndFrame(Engine, Buffer, header, TFrameSettings{}, Limits);
    return header;
}

// The first frame leaves a thousand letters in the buffer that the second one reuses. The second
// area takes 5 bytes, a 4-byte length and the "1", so from there up to byte 32 all must be zero
// again.
TEST(RemoteFrame, FillerNeverCarriesAnEarlierFrame) {
    TDataEngine engine;
    TFrameBuffer buffer;
    FrameOf(engine, buffer, std::string(1000, 'S'));
    TRequestHeader header = FrameOf(engine, buffer, "1");
    ASSERT_EQ(header.TotalRequestSize, 32u);
    for (uint32_t i = FrameHeaderSize + 5; i < header.TotalRequestSize; ++i)
        EXPECT_EQ(buffer.Data()[i], 0) << i;
}

// On the building side an oversized frame is a std::length_error, not the engine error code that
// opening a bad frame gives.
TEST(RemoteFrame, AFrameBeyondTheLimitIsNotBuilt) {
    TDataEngine engine;
    TFrameBuffer buffer;
    EXPECT_THROW(FrameOf(engine, buffer, std::string(100000, 'x'), TRemoteLimits{65536, 65536}), std::length_error);
}

} // namespace
} // namespace engine::testing
