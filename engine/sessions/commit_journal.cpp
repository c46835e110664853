#include "engine/sessions/commit_journal.h"

#include <zlib.h>

#include <cstring>

#include "engine/sessions/data_directory.h"

namespace engine {

namespace {

constexpr char Magic[8] = {'Q', 'V', 'J', 'R', 'N', 'L', '0', '1'};

uint32_t Crc(std::span<const uint8_t> Bytes, uint32_t Start = 0) {
    return static_cast<uint32_t>(crc32(Start, Bytes.data(), static_cast<uInt>(Bytes.size())));
}

class TWriter {
public:
    template <typename T> void Value(T V) {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &V, sizeof(T));
        FBytes.insert(FBytes.end(), bytes, bytes + sizeof(T));
    }
    void Bytes(std::span<const uint8_t> B) { FBytes.insert(FBytes.end(), B.begin(), B.end()); }
    std::vector<uint8_t> &Out() { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

// Reads what a journal holds; every read past the end fails the whole.
class TReader {
public:
    explicit TReader(std::span<const uint8_t> Bytes) : FBytes(Bytes) {}
    template <typename T> bool Value(T &V) {
        if (FBytes.size() - FAt < sizeof(T))
            return false;
        std::memcpy(&V, FBytes.data() + FAt, sizeof(T));
        FAt += sizeof(T);
        return true;
    }
    bool Bytes(size_t Count, std::span<const uint8_t> &B) {
        if (FBytes.size() - FAt < Count)
            return false;
        B = FBytes.subspan(FAt, Count);
        FAt += Count;
        return true;
    }
    size_t At() const { return FAt; }

private:
    std::span<const uint8_t> FBytes;
    size_t FAt = 0;
};

uint32_t ImageCrc(int64_t Offset, std::span<const uint8_t> Bytes) {
    TWriter head;
    head.Value(Offset);
    head.Value(static_cast<uint32_t>(Bytes.size()));
    return Crc(Bytes, Crc(head.Out()));
}

} // namespace

std::vector<uint8_t> EncodeJournal(const TTableJournal &Journal) {
    TWriter out;
    out.Bytes(std::span(reinterpret_cast<const uint8_t *>(Magic), sizeof Magic));
    out.Value(static_cast<uint32_t>(Journal.Tables.size()));
    for (const std::string &name : Journal.Tables) {
        out.Value(static_cast<uint8_t>(name.size()));
        out.Bytes(std::span(reinterpret_cast<const uint8_t *>(name.data()), name.size()));
    }
    out.Value(static_cast<uint32_t>(Journal.Files.size()));
    for (const TJournalFile &file : Journal.Files) {
        out.Value(file.Kind);
        out.Value(file.Length);
        out.Value(static_cast<uint32_t>(file.Images.size()));
        for (const TJournalImage &image : file.Images) {
            out.Value(image.Offset);
            out.Value(static_cast<uint32_t>(image.Bytes.size()));
            out.Bytes(image.Bytes);
            out.Value(ImageCrc(image.Offset, image.Bytes));
        }
    }
    out.Value(Crc(out.Out()));
    return std::move(out.Out());
}

bool DecodeJournal(std::span<const uint8_t> Bytes, TTableJournal &Journal) {
    Journal = {};
    if (Bytes.size() < sizeof Magic + 4 || std::memcmp(Bytes.data(), Magic, sizeof Magic) != 0)
        return false;
    uint32_t whole = 0;
    std::memcpy(&whole, Bytes.data() + Bytes.size() - 4, 4);
    if (Crc(Bytes.first(Bytes.size() - 4)) != whole)
        return false;
    TReader in(Bytes.first(Bytes.size() - 4));
    std::span<const uint8_t> skipped;
    in.Bytes(sizeof Magic, skipped);
    uint32_t tables = 0;
    if (!in.Value(tables) || tables == 0 || tables > Bytes.size())
        return false;
    for (uint32_t i = 0; i < tables; ++i) {
        uint8_t length = 0;
        std::span<const uint8_t> name;
        if (!in.Value(length) || !in.Bytes(length, name))
            return false;
        std::string text(name.begin(), name.end());
        if (!IsPlainFileName(text))
            return false;
        Journal.Tables.push_back(std::move(text));
    }
    uint32_t files = 0;
    if (!in.Value(files) || files > 3)
        return false;
    for (uint32_t i = 0; i < files; ++i) {
        TJournalFile &file = Journal.Files.emplace_back();
        uint32_t images = 0;
        if (!in.Value(file.Kind) || file.Kind > 2 || !in.Value(file.Length) || file.Length < 0 || !in.Value(images) ||
            images > Bytes.size())
            return false;
        for (uint32_t j = 0; j < images; ++j) {
            TJournalImage &image = file.Images.emplace_back();
            uint32_t length = 0;
            uint32_t crc = 0;
            std::span<const uint8_t> bytes;
            if (!in.Value(image.Offset) || image.Offset < 0 || !in.Value(length) || !in.Bytes(length, bytes) ||
                !in.Value(crc) || ImageCrc(image.Offset, bytes) != crc)
                return false;
            image.Bytes.assign(bytes.begin(), bytes.end());
        }
    }
    return in.At() == Bytes.size() - 4;
}

std::string JournalFileName(std::string_view Directory, std::string_view TableName, std::string_view DataExtension) {
    return std::string(Directory) + std::string(TableName) + std::string(DataExtension) + "-journal";
}

} // namespace engine
