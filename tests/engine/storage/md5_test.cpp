#include "engine/storage/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

TEST(MD5, MatchesTheRfcSuiteInUpperCaseHex) {
    struct Case {
        const char *Text;
        const char *Hex;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MD5DigestToHexString(MD5DigestOfString(c.Text)), c.Hex) << c.Text;
}

std::vector<uint8_t> OpenSslMd5(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out(16);
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_md5(), nullptr);
    return out;
}

// Lengths around the 56- and 64-byte padding edges, fed in uneven pieces,
// against an independent implementation.
TEST(MD5, AgreesWithOpenSslAcrossBlockEdgesAndPieces) {
    std::mt19937 random(7);
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        std::vector<uint8_t> data(length);
        for (auto &b : data)
            b = static_cast<uint8_t>(random());
        TMD5Context context;
        MD5Init(context);
        for (size_t at = 0; at < length;) {
            size_t piece = std::min<size_t>(length - at, 1 + random() % 70);
            MD5Update(context, data.data() + at, piece);
            at += piece;
            // An empty value (no buffer at all) in between changes nothing.
            MD5Update(context, nullptr, 0);
        }
        TMD5Digest digest;
        MD5Final(digest, context);
        uint8_t bytes[16];
        MD5DigestToBytes(digest, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), OpenSslMd5(data)) << length;
        EXPECT_EQ(MD5DigestFromBytes(bytes), digest);
    }
}

// A buffer's first bytes with zeros to its length, across the padding
// edges of the bytes given and of the whole, hashes as the buffer does.
TEST(MD5, ZeroPaddedHashesAsTheFilledBuffer) {
    std::mt19937 random(11);
    for (size_t count : {0u, 1u, 30u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        for (size_t used : {size_t(0), count / 3, count > 0 ? count - 1 : 0, count, count + 5}) {
            std::vector<uint8_t> data(std::max(count, used) + 1);
            for (auto &b : data)
                b = static_cast<uint8_t>(random() | 1);
            std::vector<uint8_t> filled(data.begin(), data.begin() + std::ptrdiff_t(count));
            std::fill(filled.begin() + std::ptrdiff_t(std::min(used, count)), filled.end(), uint8_t{0});
            uint8_t bytes[16];
            MD5DigestToBytes(MD5DigestOfZeroPadded(data.data(), used, count), bytes);
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), OpenSslMd5(filled)) << used << " of " << count;
        }
    }
}

// Buffers hashed side by side come out as each hashed alone: every lane its
// own message, whole groups, a last group part filled and the few left over,
// across the padding edges.
TEST(MD5, BuffersHashedTogetherHashAsEachAlone) {
    std::mt19937 random(13);
    const size_t stride = 150;
    for (size_t buffers : {1u, 7u, 8u, 9u, 17u, 31u, 32u, 33u, 70u}) {
        for (size_t count : {0u, 30u, 55u, 56u, 64u, 119u, 140u}) {
            for (size_t used : {size_t(0), count / 2, count, count + 3}) {
                std::vector<uint8_t> data(buffers * stride);
                for (auto &b : data)
                    b = static_cast<uint8_t>(random());
                std::vector<TMD5Digest> together(buffers);
                MD5DigestsOfZeroPadded(data.data(), stride, buffers, used, count, together.data());
                for (size_t i = 0; i < buffers; ++i)
                    EXPECT_EQ(together[i], MD5DigestOfZeroPadded(data.data() + i * stride, used, count))
                        << "buffer " << i << " of " << buffers << ", " << used << " of " << count;
            }
        }
    }
}

TEST(MD5, FinalZeroFillsTheContext) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, "abc", 3);
    TMD5Digest digest;
    MD5Final(digest, context);
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&context);
    EXPECT_EQ(std::count(raw, raw + sizeof context, 0), static_cast<long>(sizeof context));
}

TEST(MD5, DigestWordsAreLittleEndianBytesOfTheRfcDigest) {
    // The engine signature's digest as files store it.
    TMD5Digest digest = MD5DigestOfString("abc");
    EXPECT_EQ(digest.A, 0x98500190u);
    EXPECT_TRUE(MD5DigestsEqual(digest, MD5DigestOfBuffer("abc", 3)));
    EXPECT_FALSE(MD5DigestsEqual(digest, MD5DigestOfString("abd")));
}

} // namespace
} // namespace engine
