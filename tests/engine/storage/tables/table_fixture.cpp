/*
 * Gives the storage tests a table that files can ask for encryption, plus builders for small data
 * and index files. A password is turned into one cipher context in the TestTable constructor, and
 * encryption, decryption and the password check value go through it. The builders drive a new file
 * through a fixed order: name and storage kind, creation, header, definitions, buffers. Decipher
 * goes to OpenSSL directly and the byte helpers work on plain files, so a test can compare what
 * was stored without going through the engine.
 */
#include "table_fixture.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/md5.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/storage/data_engine.h"

namespace engine::testing {

TestTable::TestTable(TDataEngine &Engine, const std::string &Password) : FEngine(Engine), FPassword(Password) {
    // Leaves FCrypto null, which is how Encrypt and Decrypt recognise a table without a password.
    if (FPassword.empty())
        return;
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(FPassword), key);
    uint32_t bytes = 0;
    FEngine.CryptoInit(key, sizeof key, FCrypto, bytes);
}

TestTable::~TestTable() {
    // Without a password this passes the null FCrypto.
    TDataEngine::CryptoFree(FCrypto);
}

void TestTable::Encrypt(void *Buffer, uint32_t BufferSize) {
    if (FCrypto == nullptr)
        throw std::logic_error("the table has no password to encipher with");
    FEngine.Encrypt(FCrypto, Buffer, BufferSize);
}

void TestTable::Decrypt(void *Buffer, uint32_t BufferSize) {
    if (FCrypto == nullptr)
        throw std::logic_error("the table has no password to decipher with");
    FEngine.Decrypt(FCrypto, Buffer, BufferSize);
}

TMD5Digest TestTable::PasswordDigest() {
    // The 16 digest bytes are two whole Blowfish blocks, so they can be enciphered in place. On a
    // table without a password, Encrypt throws.
    uint8_t bytes[16];
    MD5DigestToBytes(MD5DigestOfString(FPassword), bytes);
    Encrypt(bytes, sizeof bytes);
    return MD5DigestFromBytes(bytes);
}

void TestTable::VerifyDigest(const TMD5Digest &Digest) {
    // Counted before the check, so refused digests are included.
    ++DigestChecks;
    // The empty test must come first: PasswordDigest would otherwise throw logic_error from
    // Encrypt instead of reaching the engine's error.
    if (FPassword.empty() || !(PasswordDigest() == Digest))
        FEngine.RaiseError(DUVUZO_NOTSUFFTABLERIGHTS, {.TableName = TableName()});
}

TFieldDefinition Field(const std::string &Name, uint8_t DataType, uint16_t Length, uint8_t SubType) {
    TFieldDefinition d;
    d.FieldName = Name;
    d.DataType = DataType;
    d.Length = Length;
    d.SubType = SubType;
    return d;
}

std::vector<TFieldDefinition> LaidOut(std::vector<TFieldDefinition> Fields) {
    // Each field takes its data size plus one byte. With data sizes 4 and 10 the offsets are 25
    // and 25 + 4 + 1 = 30, and a third field would start at 41.
    uint16_t offset = 25;
    for (size_t i = 0; i < Fields.size(); ++i) {
        TFieldDefinition &d = Fields[i];
        d.FieldNum = static_cast<uint16_t>(i + 1);
        // The size must be set before the offset of the next field is worked out from it.
        SetFieldDataSize(d);
        SetFieldDataDecimals(d);
        d.Offset = offset;
        offset = static_cast<uint16_t>(offset + d.DataSize + 1);
    }
    return Fields;
}

std::unique_ptr<TDataFile> CreateDataFile(TestTable &Table, const std::string &Name, bool InMemory,
                                          const std::vector<TFieldDefinition> &Fields, const TableShape &Shape) {
    auto file = std::make_unique<TDataFile>(Table);
    file->SetFileName(Name);
    file->SetInMemory(InMemory);
    file->CreateFile();
    TMD5Digest digest{};
    // An unencrypted file keeps the zeroed digest. Asking for encryption on a table without a
    // password throws here, after the file has been created.
    if (Shape.Encrypted)
        digest = Table.PasswordDigest();
    file->UpdateHeader(0, 3, 7, Shape.Encrypted, digest, "Stock items", Shape.IndexPageSize, Shape.BlobBlockSize, 0);
    file->SetFieldDefinitions(Fields);
    file->WriteHeader(true);
    file->WriteFieldDefinitions();
    file->InitializeBuffers();
    return file;
}

std::unique_ptr<TIndexFile> CreateIndexFile(TestTable &Table, TDataFile &Data, const std::string &Name, bool InMemory) {
    auto file = std::make_unique<TIndexFile>(Table, Data);
    file->SetFileName(Name);
    file->SetInMemory(InMemory);
    file->CreateFile();
    file->WriteHeader(true);
    file->WriteIndexDefinitions(true);
    file->InitializeBuffers();
    return file;
}

TIndexDefinition IndexOn(TDataFile &Data, const std::string &Name, const std::vector<uint16_t> &Fields, bool Unique,
                         uint8_t Compression) {
    TIndexDefinition d;
    d.IndexName = Name;
    d.KeyUnique = Unique;
    d.KeyCompressionType = Compression;
    d.KeyFieldCount = static_cast<uint8_t>(Fields.size());
    // A key that is not unique starts with 4 extra bytes, and each field adds its key size plus
    // one. Field key sizes 4 and 10 give 5 + 11 = 16 for a unique index and 20 otherwise.
    int32_t size = Unique ? 0 : 4;
    for (size_t i = 0; i < Fields.size(); ++i) {
        d.KeyFields[i] = Fields[i];
        // Each number must belong to a field of Data, because the definition found is dereferenced
        // at once.
        size += GetFieldKeySize(*Data.GetFieldDefinitionByNumber(Fields[i])) + 1;
    }
    d.KeySize = static_cast<uint16_t>(size);
    return d;
}

std::vector<uint8_t> Decipher(const std::string &Password, const std::vector<uint8_t> &Run) {
    unsigned char key[16];
    MD5(reinterpret_cast<const unsigned char *>(Password.data()), Password.size(), key);
    BF_KEY schedule;
    BF_set_key(&schedule, 16, key);
    // BF_cbc_encrypt updates the IV as it goes, so each call needs a fresh zeroed one. Run must be
    // one complete run in whole 8-byte blocks.
    unsigned char iv[8] = {};
    std::vector<uint8_t> clear(Run.size());
    BF_cbc_encrypt(Run.data(), clear.data(), long(Run.size()), &schedule, iv, BF_DECRYPT);
    return clear;
}

std::vector<uint8_t> FileBytes(const std::string &Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + Path);
    // The stream buffer iterator reads raw bytes without skipping whitespace; an empty file gives
    // an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &Path, const std::vector<uint8_t> &Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + Path);
}

void PatchFile(const std::string &Path, int64_t Offset, const std::vector<uint8_t> &Bytes) {
    // Opening for both reading and writing keeps the existing contents and fails if the file is
    // missing.
    std::fstream out(Path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out)
        throw std::runtime_error("cannot write " + Path);
    out.seekp(Offset);
    out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

void TruncateFile(const std::string &Path, int64_t Size) {
    // A Size past the end extends the file with zeros; failure throws filesystem_error.
    std::filesystem::resize_file(Path, Size);
}

uint16_t Le16(const std::vector<uint8_t> &Bytes, size_t Offset) {
    // The shift binds before the or: bytes 34 12 give 0x1234. A read past the end throws
    // out_of_range.
    return static_cast<uint16_t>(Bytes.at(Offset) | Bytes.at(Offset + 1) << 8);
}

int32_t Le32(const std::vector<uint8_t> &Bytes, size_t Offset) {
    // Collected unsigned so that the top byte can reach the sign bit: FF FF FF FF becomes -1.
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(Bytes.at(Offset + i)) << (8 * i);
    return static_cast<int32_t>(value);
}

std::vector<uint8_t> LeBytes32(int32_t Value) {
    // Shifting the unsigned form gives the two's complement bytes: -2 becomes FE FF FF FF.
    auto v = static_cast<uint32_t>(Value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> LeBytes16(uint16_t Value) {
    return {uint8_t(Value), uint8_t(Value >> 8)};
}

} // namespace engine::testing
