/*
 * Turns a payload into the bytes of a configuration file and back, so that tests can compare the
 * server's files with ones made here. SealConfigFile writes the version in front and, from 40000
 * on, compresses before it enciphers; OpenConfigFile undoes these steps in reverse order. Both go
 * through Cipher, which changes its buffer in place. Failures are raised as std::runtime_error.
 */
#include "config_oracle.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/md5.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <zlib.h>

#include "engine/storage/text/char_sets.h"

namespace engine::testing {

namespace {

void Cipher(std::string &Data, std::string_view Password, int Direction) {
    unsigned char key[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char *>(Password.data()), Password.size(), key);
    BF_KEY schedule;
    BF_set_key(&schedule, sizeof key, key);
    unsigned char iv[8] = {};
    // Only whole blocks of 8 bytes are enciphered and the rest stays as it is: of 21 bytes, 16
    // change and the last 5 don't. The size never changes, so no padding has to be removed.
    size_t whole = Data.size() / 8 * 8;
    std::string out(whole, '\0');
    BF_cbc_encrypt(reinterpret_cast<const unsigned char *>(Data.data()), reinterpret_cast<unsigned char *>(out.data()),
                   static_cast<long>(whole), &schedule, iv, Direction);
    std::memcpy(Data.data(), out.data(), whole);
}

} // namespace

TPayload &TPayload::Text(std::string_view Value, bool Scrambled) {
    std::string text(Value);
    if (Scrambled && !text.empty())
        ScrambleBuffer(text.data(), text.size(), 21, 98);
    U32(static_cast<uint32_t>(text.size()));
    return Raw(text.data(), text.size());
}

std::string SealConfigFile(int64_t Version, const std::string &Payload, std::string_view Password) {
    std::string file(8, '\0');
    std::memcpy(file.data(), &Version, 8);
    // Files below 4.00, such as 39900, carry their payload uncompressed and unenciphered.
    if (Version < 40000)
        return file + Payload;
    uLongf size = compressBound(Payload.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(Payload.data()),
                  Payload.size(), 9) != Z_OK)
        throw std::runtime_error("zlib refused the payload");
    // The buffer had the worst-case size. It is cut to the real one before Cipher, since the size
    // decides which bytes form whole blocks.
    packed.resize(size);
    Cipher(packed, Password, BF_ENCRYPT);
    return file + packed;
}

std::string OpenConfigFile(const std::string &File, std::string_view Password) {
    if (File.size() < 8)
        throw std::runtime_error("no version");
    std::string sealed = File.substr(8);
    Cipher(sealed, Password, BF_DECRYPT);
    // The file doesn't hold the inflated size, so the buffer allows 64 MiB; a larger payload
    // raises the error below. So does a wrong password, which Cipher itself can't notice.
    std::string plain(64u << 20, '\0');
    uLongf size = plain.size();
    if (uncompress(reinterpret_cast<Bytef *>(plain.data()), &size, reinterpret_cast<const Bytef *>(sealed.data()),
                   sealed.size()) != Z_OK)
        throw std::runtime_error("the payload does not inflate");
    plain.resize(size);
    return plain;
}

std::string ReadFileBytes(const std::string &Name) {
    std::ifstream in(Name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + Name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &Name, const std::string &Data) {
    std::ofstream out(Name, std::ios::binary | std::ios::trunc);
    out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + Name);
}

} // namespace engine::testing
