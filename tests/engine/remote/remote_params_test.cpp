/*
 * Checks how parameters are laid out in a frame: each is a 4-byte length followed by its bytes,
 * starting at FrameHeaderSize. A writer fills a buffer and a reader over the same buffer takes the
 * values back in the same order. The failing cases ask for the wrong thing or use damaged lengths,
 * and must end in an error instead of a read outside the frame.
 */
#include "engine/remote/remote_params.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/storage/errors/engine_error.h"
#include "fake_session.h"

namespace engine::testing {
namespace {

// Reads must repeat the order and types of the writes, as the data carries lengths but no types.
TEST(RemoteParams, ValuesTravelInTheirOwnWidth) {
    TFrameBuffer buffer;
    TParamWriter writer(buffer);
    writer.PackValue<uint16_t>(0xBEEF);
    writer.PackValue(true);
    writer.PackValue(rtl::Currency::FromRaw(42900));
    writer.PackString("customer");
    // An empty string still takes up its length field, which is why six lengths are counted below.
    writer.PackString("");
    writer.PackValue<double>(0.5);

    TParamReader reader(buffer.Data(), FrameHeaderSize + writer.ParamSize());
    EXPECT_EQ(reader.UnpackValue<uint16_t>(), 0xBEEF);
    EXPECT_TRUE(reader.UnpackBoolean());
    EXPECT_EQ(reader.UnpackCurrency(), rtl::Currency::FromRaw(42900));
    EXPECT_EQ(reader.UnpackString(), "customer");
    EXPECT_EQ(reader.UnpackString(), "");
    EXPECT_EQ(reader.UnpackValue<double>(), 0.5);
    EXPECT_EQ(reader.RemainingSize(), 0u);
    // 2 + 1 + 8 + 8 + 0 + 8 value bytes, each after a 4-byte length.
    EXPECT_EQ(writer.ParamSize(), 27u + 6 * 4);
}

TEST(RemoteParams, ReadsNothingThatIsNotThere) {
    // One 3-byte parameter "abc" and one 2-byte number.
    TFrameBuffer buffer;
    TParamWriter writer(buffer);
    writer.PackString("abc");
    writer.PackValue<uint16_t>(7);
    const uint32_t total = FrameHeaderSize + writer.ParamSize();
    // Offset counts from the start of the buffer, header included.
    auto set_length = [&](uint32_t Offset, uint32_t Length) { std::memcpy(buffer.Data() + Offset, &Length, 4); };

    struct Case {
        const char *Name;
        std::function<void(TParamReader &)> Read;
    };
    const Case cases[] = {
        {"longer than the destination",
         [](TParamReader &r) {
             char small[2] = {'x', 'y'};
             try {
                 r.Unpack(small, sizeof small);
             } catch (...) {
                 EXPECT_EQ(small[0], 'x'); // nothing copied
                 throw;
             }
         }},
        {"string longer than asked for", [](TParamReader &r) { r.UnpackString(2); }},
        {"number of another width",
         [](TParamReader &r) {
             // Moves on to the 2-byte number; asking for 4 bytes there must fail, not widen the
             // value.
             r.SkipUnpack();
             r.UnpackValue<uint32_t>();
         }},
        {"past the last parameter",
         [](TParamReader &r) {
             r.SkipUnpack();
             r.SkipUnpack();
             EXPECT_EQ(r.RemainingSize(), 0u);
             r.SkipUnpack();
         }},
        {"list longer than the rest can hold", [](TParamReader &r) { r.CheckCount(4); }},
    };
    for (const Case &c : cases) {
        TParamReader reader(buffer.Data(), total);
        EXPECT_EQ(ErrorOf([&] { c.Read(reader); }), DUVUZO_UNCOMPRESS) << c.Name;
    }

    // The area has 13 bytes: 4 + 3 for "abc" and 4 + 2 for the number. Two entries can fit, but
    // four would need 16 bytes for their lengths alone.
    TParamReader fits(buffer.Data(), total);
    EXPECT_EQ(ErrorOf([&] { fits.CheckCount(2); }), 0);

    // A length that runs past the frame, and a frame cut inside a length.
    set_length(FrameHeaderSize, 1000);
    TParamReader overlong(buffer.Data(), total);
    EXPECT_EQ(ErrorOf([&] { overlong.SkipUnpack(); }), DUVUZO_UNCOMPRESS);
    // Three bytes are one short of a length field, so not even the length may be read.
    TParamReader cut(buffer.Data(), FrameHeaderSize + 3);
    EXPECT_EQ(ErrorOf([&] { cut.SkipUnpack(); }), DUVUZO_UNCOMPRESS);
}

TEST(RemoteParams, StringsHoldAtMost255Characters) {
    TFrameBuffer buffer;
    TParamWriter writer(buffer);
    EXPECT_NO_THROW(writer.PackString(std::string(255, 'a')));
    EXPECT_THROW(writer.PackString(std::string(256, 'a')), std::length_error);
}

} // namespace
} // namespace engine::testing
