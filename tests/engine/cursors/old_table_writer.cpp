/*
 * Builds old-format table files as byte buffers in memory and saves each buffer whole.
 * WriteOldTable first fixes where each field lies in a record, then goes through the slots once,
 * filling the data buffer while BLOB values are appended to a second buffer. The headers come
 * after that pass because they hold its results: the head of the free list, the highest ID, the
 * last signature and the number of blocks. The version decides the layout throughout: entries
 * widen from 3, BLOB references gain a signature from 4, and from 5 blocks are named by number
 * instead of by file offset.
 */
#include "old_table_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace engine::testing {

namespace {

// Type codes as the older formats stored them.
constexpr uint8_t OldString = 1, OldDate = 2, OldBlob = 3, OldBoolean = 4, OldSmallInt = 5, OldInteger = 6,
                  OldFloat = 7, OldBCD = 8, OldTime = 10, OldTimestamp = 11, OldWord = 12, OldLargeInt = 18;
constexpr size_t HeaderSize = 127;
constexpr size_t BlobHeaderBytes = 512;
// Links to the previous and next block (4 + 4), bytes used (2), signature (4) and total length (4)
// make 18.
constexpr size_t BlockHeaderBytes = 18;

// T fixes the width written, so callers name it wherever the argument's own type could differ from
// the stored one. The buffer is not grown here: it must already cover At + sizeof Value, or the
// call throws.
template <typename T> void Put(std::vector<uint8_t> &Bytes, size_t At, T Value) {
    if (At + sizeof Value > Bytes.size())
        throw std::logic_error("old table writer: write past its buffer");
    std::memcpy(Bytes.data() + At, &Value, sizeof Value);
}

// A length byte and then the characters, with no terminator. The single length byte limits Text to
// 255 characters.
void PutText(std::vector<uint8_t> &Bytes, size_t At, const std::string &Text) {
    Bytes.at(At) = static_cast<uint8_t>(Text.size());
    std::memcpy(Bytes.data() + At + 1, Text.data(), Text.size());
}

// The parameters' stream cut into page payloads: neither a length nor the
// bytes it announces is split over two pages.
std::vector<std::vector<uint8_t>> TextParamsPayloads(const OldTextParams &Params) {
    // 13 bytes of each page are its header, which leaves 4083 for the stream; WriteOldTable copies
    // each payload in at offset 13.
    constexpr size_t payload = OldIndexPageSize - 13;
    std::vector<std::vector<uint8_t>> pages(1);
    auto put = [&](const void *Bytes, size_t Length) {
        // A piece that does not fit moves whole to a new page: with 4081 bytes used, a 4-byte
        // length would reach 4085, so it opens the next page.
        if (pages.back().size() + Length > payload)
            pages.emplace_back();
        const auto *from = static_cast<const uint8_t *>(Bytes);
        pages.back().insert(pages.back().end(), from, from + Length);
    };
    auto putLength = [&](size_t Length) {
        const int32_t value = static_cast<int32_t>(Length);
        put(&value, 4);
    };
    // A reader needs this order: the count of stop words, each word after its length, then the two
    // character sets, each after its length of 32. Without stop words the stream is 4 + 36 + 36 =
    // 76 bytes on one page.
    putLength(Params.StopWords.size());
    for (const std::string &word : Params.StopWords) {
        putLength(word.size());
        put(word.data(), word.size());
    }
    for (const auto *set : {&Params.SpaceChars, &Params.IncludeChars}) {
        putLength(set->size());
        put(set->data(), set->size());
    }
    return pages;
}

void WriteFile(const std::string &Path, const std::vector<uint8_t> &Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

} // namespace

std::vector<uint8_t> Int32Bytes(int32_t Value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &Value, 4);
    return bytes;
}

std::vector<uint8_t> Int64Bytes(int64_t Value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &Value, 8);
    return bytes;
}

std::vector<uint8_t> DoubleBytes(double Value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &Value, 8);
    return bytes;
}

// Copies at most Room - 1 characters, so the last byte stays zero as terminator: "abcdef" with
// Room 5 gives "abcd" and a zero. Room must be at least 1. For a string field, Room may be up to
// its Length + 1.
std::vector<uint8_t> TextBytes(const std::string &Text, size_t Room) {
    std::vector<uint8_t> bytes(Room, 0);
    std::memcpy(bytes.data(), Text.data(), std::min(Text.size(), Room - 1));
    return bytes;
}

size_t OldFieldSize(const OldField &Field, uint8_t Version) {
    switch (Field.Type) {
    case OldString:
        return 1 + Field.Length + 1;
    case OldDate:
    case OldInteger:
    case OldTime:
        return 1 + 4;
    case OldBlob:
        // Up to version 3 the field holds only the reference to the first block; from 4 on, the
        // signature follows it.
        return Version <= 3 ? 1 + 4 : 1 + 8;
    case OldBoolean:
    case OldSmallInt:
    case OldWord:
        return 1 + 2;
    case OldFloat:
    case OldTimestamp:
    case OldLargeInt:
        return 1 + 8;
    case OldBCD:
        return Version <= 4 ? 1 + 8 : 1 + 34;
    default:
        return 1 + Field.Length;
    }
}

void WriteOldTable(const std::string &Base, const OldTable &Table) {
    const uint8_t version = Table.Version;
    const bool wide = version >= 3;
    const size_t entrySize = wide ? 768 : 265;
    const size_t fieldCount = Table.Fields.size();

    // Field offsets in the old record, after its 9-byte header.
    std::vector<size_t> offsets;
    // The deleted flag (1 byte), the slot link (4) and the record's ID (4).
    size_t recordLength = 9;
    uint16_t blobFields = 0;
    for (const OldField &field : Table.Fields) {
        offsets.push_back(recordLength);
        recordLength += OldFieldSize(field, version);
        blobFields += field.Type == OldBlob ? 1 : 0;
    }
    // Rounded up to a multiple of 4: a single integer field gives 9 + 5 = 14, stored as 16. The
    // field offsets are not affected.
    recordLength = (recordLength + 3) / 4 * 4;

    // BLOB chains, one per value in slot order.
    const size_t blockSize = static_cast<size_t>(Table.BlockSize);
    const size_t payload = blockSize - BlockHeaderBytes;
    std::vector<uint8_t> blob(BlobHeaderBytes, 0);
    int32_t blocks = 0;
    int32_t lastSignature = 0;
    auto addBlob = [&](const std::vector<uint8_t> &Contents, int32_t Signature) {
        // Rounds up, and an empty value still gets one block. With blocks of 64 the payload is 46,
        // so 100 bytes take (100 + 45) / 46 = 3 blocks holding 46, 46 and 8.
        const size_t chain = std::max<size_t>(1, (Contents.size() + payload - 1) / payload);
        const int32_t first = blocks + 1;
        for (size_t i = 0; i < chain; ++i) {
            const int32_t number = blocks + 1;
            const size_t at = blob.size();
            blob.resize(at + blockSize, 0);
            // Turns a block number into the link stored for it. Zero stays zero and ends the
            // chain; with blocks of 64, block 2 becomes 512 + 64 = 576 up to version 4 and stays 2
            // in version 5.
            auto position = [&](int32_t Block) -> int32_t {
                if (Block == 0)
                    return 0;
                return version <= 4 ? int32_t(BlobHeaderBytes + size_t(Block - 1) * blockSize) : Block;
            };
            const size_t used = std::min(payload, Contents.size() - std::min(Contents.size(), i * payload));
            Put<int32_t>(blob, at + 0, position(i == 0 ? 0 : number - 1));
            Put<int32_t>(blob, at + 4, position(i + 1 < chain ? number + 1 : 0));
            Put<uint16_t>(blob, at + 8, static_cast<uint16_t>(used));
            // Only the first block of a chain carries the signature and the value's total length.
            Put<int32_t>(blob, at + 10, i == 0 ? Signature : 0);
            Put<int32_t>(blob, at + 14, i == 0 ? static_cast<int32_t>(Contents.size()) : 0);
            if (used > 0)
                std::memcpy(blob.data() + at + BlockHeaderBytes, Contents.data() + i * payload, used);
            ++blocks;
        }
        return version <= 4 ? int32_t(BlobHeaderBytes + size_t(first - 1) * blockSize) : first;
    };

    // Sized once for header, definitions and slots, all zero, so a NULL field needs no write: its
    // presence byte is already 0.
    std::vector<uint8_t> data(HeaderSize + fieldCount * entrySize + Table.Records.size() * recordLength, 0);
    int32_t lastID = 0;
    int32_t freeHead = 0;
    for (size_t slot = 0; slot < Table.Records.size(); ++slot) {
        const OldRecord &record = Table.Records[slot];
        const size_t at = HeaderSize + fieldCount * entrySize + slot * recordLength;
        data[at] = record.Deleted ? 1 : 0;
        // Deleted slots form a list, last one first, while a live slot stores its own number. If
        // slots 2 and 4 are deleted, slot 2 stores 0, slot 4 stores 2 and the header's head
        // becomes 4.
        Put<int32_t>(data, at + 1, record.Deleted ? freeHead : int32_t(slot + 1));
        if (record.Deleted)
            freeHead = int32_t(slot + 1);
        Put<int32_t>(data, at + 5, record.ID);
        // IDs of deleted records count too.
        lastID = std::max(lastID, record.ID);
        for (size_t f = 0; f < fieldCount; ++f) {
            const auto &value = record.Values.at(f);
            if (!value)
                continue;
            const size_t fieldAt = at + offsets[f];
            data[fieldAt] = 1;
            if (Table.Fields[f].Type == OldBlob) {
                // The same signature goes into the chain's first block and, from version 4, beside
                // the reference in the record.
                const int32_t signature = ++lastSignature;
                Put<int32_t>(data, fieldAt + 1, addBlob(*value, signature));
                if (version >= 4)
                    Put<int32_t>(data, fieldAt + 5, signature);
                continue;
            }
            // The 1 is the presence byte. Without this check a long value would run into the next
            // field, still inside the buffer.
            if (value->size() + 1 > OldFieldSize(Table.Fields[f], version))
                throw std::logic_error("old table writer: value larger than its field");
            std::memcpy(data.data() + fieldAt + 1, value->data(), value->size());
        }
    }

    // The 127-byte header.
    Put<int32_t>(data, 0, 7);
    Put<int32_t>(data, 4, Table.BlockSize);
    data[8] = version;
    Put<int32_t>(data, 9, freeHead);
    Put<int32_t>(data, 13, int32_t(Table.Records.size() + 1));
    Put<int32_t>(data, 17, lastID);
    Put<uint16_t>(data, 21, static_cast<uint16_t>(recordLength));
    Put<uint16_t>(data, 23, static_cast<uint16_t>(fieldCount));
    Put<uint16_t>(data, 25, blobFields);
    Put<double>(data, 27, 45000.5);
    PutText(data, 35, Table.Description);
    Put<uint16_t>(data, 103, Table.LanguageID);
    Put<uint16_t>(data, 105, Table.SortID);
    Put<uint16_t>(data, 107, 1);
    Put<uint16_t>(data, 109, 2);
    Put<int32_t>(data, 112, lastSignature);

    // Field definitions.
    for (size_t f = 0; f < fieldCount; ++f) {
        const OldField &field = Table.Fields[f];
        const size_t at = HeaderSize + f * entrySize;
        Put<uint16_t>(data, at, static_cast<uint16_t>(f + 1));
        PutText(data, at + 2, field.Name);
        data[at + 84] = field.Type;
        data[at + 85] = field.SubType;
        data[at + 86] = field.Length;
        data[at + 87] = field.Decimals;
        if (wide)
            data[at + 89] = field.Decimals;
        // From version 3 everything from here on lies two bytes further. The three texts after it
        // are 51 bytes apart: a length byte and up to 50 characters.
        Put<uint16_t>(data, at + (wide ? 90 : 88), static_cast<uint16_t>(offsets[f]));
        PutText(data, at + (wide ? 94 : 92), field.Minimum);
        PutText(data, at + (wide ? 145 : 143), field.Maximum);
        PutText(data, at + (wide ? 196 : 194), field.Default);
    }
    WriteFile(Base + ".dat", data);

    if (!Table.Indexes.empty()) {
        const size_t headerSize = wide ? 4096 : 2560;
        const size_t indexEntry = wide ? 120 : 76;
        std::vector<uint8_t> index(headerSize + 4096, 0);
        Put<int32_t>(index, 0, 3);
        index[8] = version;
        // Slot 0 is the primary index; the count is of the others.
        const size_t first = Table.NoPrimaryKey ? 1 : 0;
        // A primary index and two others give 3 + 0 - 1 = 2; two indexes without a primary give 2
        // + 1 - 1 = 2, and slot 0 stays zero.
        index[13] = static_cast<uint8_t>(Table.Indexes.size() + first - 1);
        for (size_t i = 0; i < Table.Indexes.size(); ++i) {
            const OldIndex &def = Table.Indexes[i];
            const size_t at = 14 + (i + first) * indexEntry;
            PutText(index, at, def.Name);
            // A key size the upgrade must not trust.
            if (wide)
                Put<uint16_t>(index, at + 31, 999);
            else
                index[at + 31] = 99;
            // The key size before the flags takes two bytes in the wide layout and one in the
            // narrow, which shifts them by one.
            const size_t flags = wide ? at + 33 : at + 32;
            index[flags + 2] = def.Unique ? 1 : 0;
            index[wide ? flags + 4 : flags + 3] = static_cast<uint8_t>(def.Fields.size());
            for (size_t k = 0; k < def.Fields.size(); ++k)
                Put<uint16_t>(index, at + (wide ? 54 : 36) + 2 * k, def.Fields[k]);
        }
        if (wide && Table.NoPrimaryKey)
            index[3978] = 1;
        if (wide) {
            index[3891] = static_cast<uint8_t>(Table.TextFields.size());
            for (size_t k = 0; k < Table.TextFields.size(); ++k)
                Put<uint16_t>(index, 3908 + 2 * k, Table.TextFields[k]);
        }
        if (version == 5 && Table.TextParams) {
            // Pages 1 and 2 stay unused; chain page i is page count + 2 - i.
            const std::vector<std::vector<uint8_t>> payloads = TextParamsPayloads(*Table.TextParams);
            const size_t count = payloads.size();
            index.resize(headerSize + (count + 2) * OldIndexPageSize, 0);
            // With two payloads the chain starts on page 4 and goes on to page 3. Pages count from
            // 1, so page n begins at headerSize + (n - 1) * 4096.
            auto pageNumber = [&](size_t Link) { return static_cast<int32_t>(count + 2 - Link); };
            Put<int32_t>(index, OldTextParamsPageAt, pageNumber(0));
            for (size_t i = 0; i < count; ++i) {
                const size_t at = headerSize + size_t(pageNumber(i) - 1) * OldIndexPageSize;
                index[at] = 4;
                Put<int32_t>(index, at + OldPageRightAt, i + 1 < count ? pageNumber(i + 1) : 0);
                std::memcpy(index.data() + at + 13, payloads[i].data(), payloads[i].size());
            }
        }
        WriteFile(Base + ".idx", index);
    }

    // Depends on the fields, not the values: a table whose BLOBs are all NULL still gets the file,
    // with its header alone.
    if (blobFields > 0) {
        Put<int32_t>(blob, 0, 5);
        blob[8] = version;
        Put<int32_t>(blob, 9, 0);
        // Where the next block would go, in the version's own terms: after three blocks of 64,
        // offset 512 + 192 = 704 up to version 4, block 4 in version 5.
        Put<int32_t>(blob, 13, version <= 4 ? int32_t(blob.size()) : blocks + 1);
        WriteFile(Base + ".blb", blob);
    }
}

} // namespace engine::testing
