// The engine's digest, cipher and compressed copy against OpenSSL and zlib:
// MD5 against EVP, Blowfish CBC against the legacy provider (when it loads),
// and a compressed copy between in-memory files against the same copy done
// with one zlib stream reset between chunks. Each peer's result is checked
// against ours (or against the source) before its time counts: a peer that
// does nothing, or something else, is reported as an error, not as fast.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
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
    const TMD5Digest ours = MD5DigestOfBuffer(data.data(), data.size());
    if (md5 == nullptr || context == nullptr || EVP_DigestInit_ex2(context, md5, nullptr) != 1 ||
        EVP_DigestUpdate(context, data.data(), data.size()) != 1 || EVP_DigestFinal_ex(context, digest, &length) != 1 ||
        length != sizeof ours || std::memcmp(digest, &ours, sizeof ours) != 0) {
        state.SkipWithError("OpenSSL's MD5 is not available or gives another digest");
    } else {
        for (auto _ : state) {
            EVP_DigestInit_ex2(context, md5, nullptr);
            EVP_DigestUpdate(context, data.data(), data.size());
            EVP_DigestFinal_ex(context, digest, &length);
            benchmark::DoNotOptimize(digest);
        }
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

// The legacy provider for Blowfish and the default one beside it, loaded
// once for the process: unloading them again would take the default
// provider from the MD5 case that runs after this one.
bool LoadProviders() {
    static const bool loaded =
        OSSL_PROVIDER_load(nullptr, "legacy") != nullptr && OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    return loaded;
}

void OpenSslBlowfish(benchmark::State &state) {
    EVP_CIPHER *cipher = LoadProviders() ? EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr) : nullptr;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    const std::vector<uint8_t> data = SourceBytes(CipherBytes);
    std::vector<uint8_t> out(CipherBytes + 8);
    const TMD5Digest key = MD5DigestOfString("password");
    const unsigned char iv[8] = {};
    const auto encrypt = [&] {
        int length = 0;
        // Blowfish keys default to 16 bytes, the length of the digest.
        return EVP_EncryptInit_ex2(context, cipher, reinterpret_cast<const unsigned char *>(&key), iv, nullptr) == 1 &&
               EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
               EVP_EncryptUpdate(context, out.data(), &length, data.data(), static_cast<int>(data.size())) == 1 &&
               length == static_cast<int>(data.size());
    };
    // Ours in place over the same bytes, for the comparison.
    std::vector<uint8_t> ours = data;
    TBlowfishContext ourContext;
    BlowfishInit(ourContext, &key, sizeof key);
    for (size_t at = 0; at < ours.size(); at += 8)
        BlowfishEncryptCBC(ourContext, ours.data() + at, ours.data() + at);
    if (cipher == nullptr || context == nullptr) {
        state.SkipWithError("the legacy provider does not load here");
    } else if (!encrypt() || std::memcmp(out.data(), ours.data(), ours.size()) != 0) {
        state.SkipWithError("OpenSSL's Blowfish gives another cipher text");
    } else {
        for (auto _ : state) {
            encrypt();
            benchmark::DoNotOptimize(out.data());
        }
    }
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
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

// True when the target holds the source as a compressed copy: the head,
// then chunks that inflate to the source's bytes in order.
bool TargetHoldsTheSource(MemoryFiles &Files) {
    TBaseFile &target = *Files.FTarget;
    const int64_t size = target.Seek(Files.FTargetHandle, 0, 2);
    std::vector<uint8_t> stored(static_cast<size_t>(size));
    target.Seek(Files.FTargetHandle, 0, 0);
    if (size < 17 || target.Read(Files.FTargetHandle, stored.data(), static_cast<int32_t>(size)) != size ||
        std::memcmp(stored.data(), CompressedCopySignature().data(), 16) != 0 || stored[16] != CopyLevel)
        return false;
    const std::vector<uint8_t> source = SourceBytes(CopyBytes);
    std::vector<uint8_t> chunk(CompressedChunkSize);
    size_t at = 17, done = 0;
    while (at + 4 <= stored.size()) {
        const uint32_t length =
            stored[at] | stored[at + 1] << 8 | stored[at + 2] << 16 | uint32_t{stored[at + 3]} << 24;
        at += 4;
        uLongf got = chunk.size();
        if (length > stored.size() - at || uncompress(chunk.data(), &got, stored.data() + at, length) != Z_OK ||
            got > source.size() - done || std::memcmp(chunk.data(), source.data() + done, got) != 0)
            return false;
        at += length;
        done += got;
    }
    return at == stored.size() && done == source.size();
}

void OurCopy(benchmark::State &state) {
    MemoryFiles files;
    for (auto _ : state) {
        files.FTarget->Seek(files.FTargetHandle, 0, 0);
        CopyToHandle(files.FEngine, *files.FSource, files.FSourceHandle, *files.FTarget, files.FTargetHandle, CopyLevel,
                     0, nullptr, 10);
    }
    if (!TargetHoldsTheSource(files))
        state.SkipWithError("the copy does not hold the source");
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
    if (!TargetHoldsTheSource(files))
        state.SkipWithError("zlib's copy does not hold the source");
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
