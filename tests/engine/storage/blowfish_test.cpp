/*
 * Checks the Blowfish cipher against fixed vectors and against OpenSSL. Each test sets up its own
 * context with BlowfishInit, which takes a key and optionally an IV, and then passes 8-byte blocks
 * through it. The block calls depend on the key alone, while the CBC calls also carry a chain in
 * the context from one block to the next, so their order matters.
 */
#include "engine/storage/blowfish.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

// Takes two digits at a time, so "4EF9" gives the bytes 0x4E and 0xF9. An odd last digit is
// dropped, and an empty string gives an empty vector.
std::vector<uint8_t> FromHex(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(Blowfish, MatchesPublishedEcbVectors) {
    struct Case {
        const char *Key, *Plain, *Cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const Case &c : cases) {
        TBlowfishContext context;
        std::vector<uint8_t> key = FromHex(c.Key), plain = FromHex(c.Plain), cipher(8), back(8);
        ASSERT_TRUE(BlowfishInit(context, key.data(), key.size()));
        BlowfishEncryptBlock(context, plain.data(), cipher.data());
        EXPECT_EQ(cipher, FromHex(c.Cipher)) << c.Key;
        BlowfishDecryptBlock(context, cipher.data(), back.data());
        EXPECT_EQ(back, plain) << c.Key;
    }
}

TEST(Blowfish, MatchesThePublishedCbcVectorInPlace) {
    std::vector<uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    std::vector<uint8_t> iv = FromHex("FEDCBA9876543210");
    // The explicit length keeps the four trailing NULs. Without it the string would end at 28
    // bytes, and the block starting at 24 would run past the data.
    std::string text("7654321 Now is the time for \0\0\0\0", 32);
    std::vector<uint8_t> data(text.begin(), text.end());
    TBlowfishContext context;
    ASSERT_TRUE(BlowfishInit(context, key.data(), key.size(), iv.data()));
    for (size_t at = 0; at < data.size(); at += 8)
        BlowfishEncryptCBC(context, &data[at], &data[at]);
    EXPECT_EQ(data, FromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));

    // Encryption leaves the chain at the last cipher block. Decryption has to start from the IV
    // again, or the first block would come out wrong.
    BlowfishResetChain(context);
    for (size_t at = 0; at < data.size(); at += 8)
        BlowfishDecryptCBC(context, &data[at], &data[at]);
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
}

// Keys of every length the key schedule cycles through, against an
// independent implementation.
TEST(Blowfish, AgreesWithOpenSslForKeysOfEveryLength) {
    std::mt19937 random(11);
    // 72 bytes fill the 18 subkeys of 4 bytes exactly once; shorter keys repeat to fill them.
    for (size_t length = 1; length <= 72; ++length) {
        std::vector<uint8_t> key(length), plain(8), ours(8), theirs(8);
        for (auto &b : key)
            b = static_cast<uint8_t>(random());
        for (auto &b : plain)
            b = static_cast<uint8_t>(random());
        TBlowfishContext context;
        ASSERT_TRUE(BlowfishInit(context, key.data(), key.size()));
        BlowfishEncryptBlock(context, plain.data(), ours.data());
        BF_KEY reference;
        BF_set_key(&reference, static_cast<int>(length), key.data());
        BF_ecb_encrypt(plain.data(), theirs.data(), &reference, BF_ENCRYPT);
        EXPECT_EQ(ours, theirs) << "key length " << length;
    }
}

// CBC XORs the plain block with the chain before encrypting, and XOR with zero changes nothing.
// The block call comes first, so the test also fails if that call disturbs the chain.
TEST(Blowfish, FirstCbcBlockFromAZeroIvIsThePlainBlockEncryption) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t plain[8] = {'p', 'u', 'r', 'c', 'h', 'a', 's', 'e'};
    TBlowfishContext context;
    ASSERT_TRUE(BlowfishInit(context, key, sizeof key));
    uint8_t ecb[8], cbc[8];
    BlowfishEncryptBlock(context, plain, ecb);
    BlowfishEncryptCBC(context, plain, cbc);
    EXPECT_EQ(0, memcmp(ecb, cbc, 8));
}

TEST(Blowfish, RefusesAnEmptyKey) {
    TBlowfishContext context;
    const uint8_t key[1] = {0};
    // Each call has one fault only: a valid pointer with length zero, then a null pointer with a
    // usable length.
    EXPECT_FALSE(BlowfishInit(context, key, 0));
    EXPECT_FALSE(BlowfishInit(context, nullptr, 16));
}

} // namespace
} // namespace engine
