/*
 * Checks Base64, bounded inflating and the replaceable clock, each mostly by taking a value there
 * and back. The Base64 and inflate tests also feed malformed input and expect the module's own
 * exception type. The clock test installs a process-wide pointer and has to take it out again
 * before its local clock dies.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "platform/rtl/base64.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/inflate.h"

namespace rtl {
namespace {

// RFC 4648 section 10 vectors.
TEST(Base64, MatchesTheRfcVectors) {
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &[plain, encoded] : cases) {
        EXPECT_EQ(EncodeBase64(plain), encoded);
        EXPECT_EQ(DecodeBase64(encoded), plain);
    }
}

// The 256 bytes encode to 344 characters, cut here into four pieces of 76 and one of 40. The space
// after each line break makes the decoder skip blanks as well as CR and LF.
TEST(Base64, RoundTripsEveryByteAndSkipsLineBreaks) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    std::string text = EncodeBase64(all);
    std::string wrapped;
    for (std::size_t i = 0; i < text.size(); i += 76)
        wrapped += text.substr(i, 76) + "\r\n ";
    EXPECT_EQ(DecodeBase64(wrapped), all);
}

// Besides a foreign character, this covers data after padding, a lone character left over (six
// bits cannot make a byte) and one padding sign too many.
TEST(Base64, RefusesCharactersOutsideTheAlphabet) {
    for (const char *bad : {"Zm9v!", "Zg=a", "Z", "Zm9vY", "Zg==="})
        EXPECT_THROW(DecodeBase64(bad), EConvertError) << bad;
}

TEST(Inflate, ReadsZlibAndGzipAgainstZlibItself) {
    const std::string text(100000, 'x');
    EXPECT_EQ(InflateBounded(DeflateData(text, false)), text);
    // The flag changes the wrapper around the data, yet InflateBounded gets no hint of it and must
    // tell the formats apart itself.
    EXPECT_EQ(InflateBounded(DeflateData(text, true)), text);
    // A stream made by zlib's own one-shot compressor.
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(text.data()),
                       text.size()),
              Z_OK);
    // compress has replaced size, at first the worst case, with the bytes it wrote. Without the
    // cut, the unused zero bytes would follow the stream.
    packed.resize(size);
    EXPECT_EQ(InflateBounded(packed), text);
}

TEST(Inflate, RefusesTruncatedDamagedAndOversizedStreams) {
    const std::string text(200000, 'a');
    const std::string packed = DeflateData(text);
    EXPECT_THROW(InflateBounded(packed.substr(0, packed.size() / 2)), EInflateError);
    EXPECT_THROW(InflateBounded("not a stream at all"), EInflateError);
    // The limit is inclusive: 199999 refuses a text of 200000 bytes and 200000 accepts it.
    EXPECT_THROW(InflateBounded(packed, text.size() - 1), EInflateError);
    EXPECT_EQ(InflateBounded(packed, text.size()), text);
}

TEST(Clock, FixedClockDrivesNowAndConvertsUnixInstants) {
    // 2021-03-04 05:06:07.008 UTC
    const std::int64_t instant = 1614834367008;
    // The offset is in minutes: -180 turns 05:06 UTC into 02:06 local time.
    FixedClock fixed(instant, -180);
    SetCurrentClock(&fixed);
    Word y, m, d, h, n, s, z;
    DecodeDateTime(Now(), y, m, d, h, n, s, z);
    // Reset before the checks, so that the pointer to this local clock does not outlive it.
    SetCurrentClock(nullptr);
    EXPECT_EQ(y, 2021);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(h, 2); // three hours west
    EXPECT_EQ(n, 6);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(z, 8);
    EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(instant)), instant);
    // 30000 days before 1970 is day -4431, so the 1234 ms must survive a negative day number.
    EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(-86400000 * 30000LL + 1234)), -86400000 * 30000LL + 1234);
    EXPECT_DOUBLE_EQ(UnixMsToDateTime(0), 25569.0);
}

} // namespace
} // namespace rtl
