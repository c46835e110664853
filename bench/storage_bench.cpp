// The engine's digest, cipher and compressed copy against OpenSSL and zlib:
// MD5 against EVP, Blowfish CBC against the legacy provider (when it loads),
// and a compressed copy between in-memory files against the same copy done
// with one zlib stream reset between chunks.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/blowfish.h"
#include "engine/storage/compressed_copy.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/md5.h"
#include "side_by_side.h"

namespace {

using namespace engine;

// Bytes that compress somewhat but not to nothing.
std::vector<uint8_t> SourceBytes(size_t count) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(random() % 16 + (i / 1000) % 7);
    return bytes;
}

void OurMD5(benchmark::State &state, size_t size) {
    const std::vector<uint8_t> data = SourceBytes(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(MD5DigestOfBuffer(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void EvpMD5(benchmark::State &state, size_t size) {
    const std::vector<uint8_t> data = SourceBytes(size);
    EVP_MD *md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(context, md5, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

constexpr size_t CipherBytes = 65536;

void OurBlowfish(benchmark::State &state) {
    std::vector<uint8_t> data = SourceBytes(CipherBytes);
    const TMD5Digest key = MD5DigestOfString("password");
    TBlowfishContext context;
    BlowfishInit(context, &key, sizeof key);
    for (auto _ : state) {
        BlowfishResetChain(context);
        for (size_t at = 0; at < data.size(); at += 8)
            BlowfishEncryptCBC(context, data.data() + at, data.data() + at);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CipherBytes));
}

void OpenSslBlowfish(benchmark::State &state) {
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER *standard = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    if (cipher == nullptr) {
        state.SkipWithError("the legacy provider does not load here");
        for (auto _ : state) {
        }
    } else {
        std::vector<uint8_t> data = SourceBytes(CipherBytes);
        std::vector<uint8_t> out(CipherBytes + 8);
        const TMD5Digest key = MD5DigestOfString("password");
        const unsigned char iv[8] = {};
        EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
        for (auto _ : state) {
            int length = 0;
            // Blowfish keys default to 16 bytes, the length of the digest.
            EVP_EncryptInit_ex2(context, cipher, reinterpret_cast<const unsigned char *>(&key), iv, nullptr);
            EVP_CIPHER_CTX_set_padding(context, 0);
            EVP_EncryptUpdate(context, out.data(), &length, data.data(), static_cast<int>(data.size()));
            benchmark::DoNotOptimize(out.data());
        }
        EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(cipher);
    }
    if (standard != nullptr)
        OSSL_PROVIDER_unload(standard);
    if (legacy != nullptr)
        OSSL_PROVIDER_unload(legacy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CipherBytes));
}

constexpr size_t CopyBytes = 8 << 20;
constexpr uint8_t CopyLevel = 6;

// An engine with an in-memory source of CopyBytes and an empty target, both
// open for the length of a benchmark.
class MemoryFiles {
public:
    MemoryFiles() {
        RegisterDataEngine(&FEngine);
        const std::vector<uint8_t> bytes = SourceBytes(CopyBytes);
        FSourceHandle = CreateFile(FEngine, "memory/source.dat", true, FSource, false, false);
        FSource->Write(FSourceHandle, bytes.data(), static_cast<int32_t>(bytes.size()));
        FTargetHandle = CreateFile(FEngine, "memory/target.cmp", true, FTarget, false, false);
    }
    ~MemoryFiles() {
        CloseFile(FEngine, FTarget.get(), true, FTargetHandle);
        CloseFile(FEngine, FSource.get(), true, FSourceHandle);
        DeleteFile(FEngine, "memory/target.cmp", true);
        DeleteFile(FEngine, "memory/source.dat", true);
    }

    TDataEngine FEngine;
    std::shared_ptr<TBaseFile> FSource, FTarget;
    int32_t FSourceHandle = 0, FTargetHandle = 0;
};

void OurCopy(benchmark::State &state) {
    MemoryFiles files;
    for (auto _ : state) {
        files.FTarget->Seek(files.FTargetHandle, 0, 0);
        CopyToHandle(files.FEngine, *files.FSource, files.FSourceHandle, *files.FTarget, files.FTargetHandle, CopyLevel,
                     0, nullptr, 10);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CopyBytes));
}

// The same file format written with one stream, set up once.
void ZlibCopy(benchmark::State &state) {
    MemoryFiles files;
    std::vector<uint8_t> in(CompressedChunkSize), out(compressBound(CompressedChunkSize));
    z_stream stream{};
    deflateInit(&stream, CopyLevel);
    for (auto _ : state) {
        TBaseFile &from = *files.FSource;
        TBaseFile &to = *files.FTarget;
        to.Seek(files.FTargetHandle, 0, 0);
        to.Write(files.FTargetHandle, CompressedCopySignature().data(), 16);
        to.Write(files.FTargetHandle, &CopyLevel, 1);
        from.Seek(files.FSourceHandle, 0, 0);
        for (;;) {
            const int32_t got = from.Read(files.FSourceHandle, in.data(), CompressedChunkSize);
            if (got > 0) {
                stream.next_in = in.data();
                stream.avail_in = static_cast<uInt>(got);
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                deflate(&stream, Z_FINISH);
                const uint32_t length = static_cast<uint32_t>(out.size() - stream.avail_out);
                deflateReset(&stream);
                to.Write(files.FTargetHandle, &length, 4);
                to.Write(files.FTargetHandle, out.data(), static_cast<int32_t>(length));
            }
            if (got < CompressedChunkSize)
                break;
        }
    }
    deflateEnd(&stream);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CopyBytes));
}

const bool registered = [] {
    for (size_t size : {size_t{16}, size_t{65536}}) {
        const std::string name = "MD5/" + std::to_string(size) + " bytes";
        bench::SideBySide(name, [=](benchmark::State &s) { OurMD5(s, size); },
                          {{"OpenSSL EVP", [=](benchmark::State &s) { EvpMD5(s, size); }, size > 16 ? 1.1 : 0}});
    }
    bench::SideBySide("Blowfish CBC/64 KB", OurBlowfish, {{"OpenSSL legacy", OpenSslBlowfish}});
    bench::SideBySide("Compressed copy/8 MB level 6", OurCopy, {{"zlib, one stream", ZlibCopy, 1.05}});
    return true;
}();

} // namespace
