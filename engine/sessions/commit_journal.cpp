#include "engine/sessions/commit_journal.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>

#include "engine/sessions/data_directory.h"

namespace engine {

namespace {

constexpr char Magic[8] = {'Q', 'V', 'J', 'R', 'N', 'L', '0', '1'};
// The layout with the commit's number and the journal's length, read only.
constexpr char NumberedMagic[8] = {'Q', 'V', 'J', 'R', 'N', 'L', '0', '2'};
// The same with a finish record and an owed mark, the one written.
constexpr char FinishingMagic[8] = {'Q', 'V', 'J', 'R', 'N', 'L', '0', '3'};
constexpr char FinishMagic[8] = {'Q', 'V', 'J', 'F', 'I', 'N', '0', '3'};
constexpr size_t LengthOffset = 16;

uint32_t Crc(std::span<const uint8_t> Bytes, uint32_t Start = 0) {
    return JournalCrc(Bytes, Start);
}

bool HasMagic(std::span<const uint8_t> Bytes, const char (&Magic)[8]) {
    return Bytes.size() >= sizeof Magic && std::memcmp(Bytes.data(), Magic, sizeof Magic) == 0;
}

// The numbered layouts: with their number and length.
bool Numbered(std::span<const uint8_t> Bytes) {
    return HasMagic(Bytes, NumberedMagic) || HasMagic(Bytes, FinishingMagic);
}

class TWriter {
public:
    template <typename T> void Value(T V) {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &V, sizeof(T));
        FBytes.insert(FBytes.end(), bytes, bytes + sizeof(T));
    }
    void Bytes(std::span<const uint8_t> B) { FBytes.insert(FBytes.end(), B.begin(), B.end()); }
    void Reserve(size_t Count) { FBytes.reserve(Count); }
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

// The bytes before an image's own: its offset and length.
constexpr size_t ImageHeadSize = sizeof(int64_t) + sizeof(uint32_t);

uint32_t ImageCrc(int64_t Offset, std::span<const uint8_t> Bytes) {
    uint8_t head[ImageHeadSize];
    const uint32_t length = static_cast<uint32_t>(Bytes.size());
    std::memcpy(head, &Offset, sizeof Offset);
    std::memcpy(head + sizeof Offset, &length, sizeof length);
    return Crc(Bytes, Crc(head));
}

// The checksum of A then B from those of A and of B alone (B Length bytes
// long), without reading either again. A journal's images are mostly of
// one length: its operator is made once per length.
class TCrcJoin {
public:
    uint32_t operator()(uint32_t A, uint32_t B, size_t Length) {
#if ZLIB_VERNUM >= 0x12c0
        if (Length != FLength) {
            FOperator = crc32_combine_gen64(static_cast<z_off64_t>(Length));
            FLength = Length;
        }
        return static_cast<uint32_t>(crc32_combine_op(A, B, FOperator));
#else
        return static_cast<uint32_t>(crc32_combine(A, B, static_cast<z_off_t>(Length)));
#endif
    }

private:
    size_t FLength = SIZE_MAX;
    uLong FOperator = 0;
};

// The tables and files of a journal, after its magic (and number and
// length); false when they do not read whole up to End.
bool DecodeBody(TReader &In, size_t End, TTableJournal &Journal) {
    uint32_t tables = 0;
    if (!In.Value(tables) || tables == 0 || tables > End)
        return false;
    for (uint32_t i = 0; i < tables; ++i) {
        uint8_t length = 0;
        std::span<const uint8_t> name;
        if (!In.Value(length) || !In.Bytes(length, name))
            return false;
        std::string text(name.begin(), name.end());
        if (!IsPlainFileName(text))
            return false;
        Journal.Tables.push_back(std::move(text));
    }
    uint32_t files = 0;
    if (!In.Value(files) || files > 3)
        return false;
    for (uint32_t i = 0; i < files; ++i) {
        TJournalFile &file = Journal.Files.emplace_back();
        uint32_t images = 0;
        if (!In.Value(file.Kind) || file.Kind > 2 || !In.Value(file.Length) || file.Length < 0 || !In.Value(images) ||
            images > End)
            return false;
        for (uint32_t j = 0; j < images; ++j) {
            TJournalImage &image = file.Images.emplace_back();
            uint32_t length = 0;
            uint32_t crc = 0;
            std::span<const uint8_t> bytes;
            if (!In.Value(image.Offset) || image.Offset < 0 || !In.Value(length) || !In.Bytes(length, bytes) ||
                !In.Value(crc) || ImageCrc(image.Offset, bytes) != crc)
                return false;
            image.Bytes.assign(bytes.begin(), bytes.end());
        }
    }
    return In.At() == End;
}

bool WholeChecksum(std::span<const uint8_t> Bytes) {
    uint32_t whole = 0;
    std::memcpy(&whole, Bytes.data() + Bytes.size() - 4, 4);
    return Crc(Bytes.first(Bytes.size() - 4)) == whole;
}

uint32_t NumberedLength(std::span<const uint8_t> Bytes) {
    uint32_t length = 0;
    std::memcpy(&length, Bytes.data() + LengthOffset, 4);
    return length;
}

// The finish record of Journal's commit at the start of Bytes, when whole
// and made for its files; else nothing.
std::vector<TFinishedFile> DecodeFinishRecord(std::span<const uint8_t> Bytes, const TTableJournal &Journal) {
    TReader in(Bytes);
    std::span<const uint8_t> magic;
    uint64_t commit = 0;
    if (!in.Bytes(sizeof FinishMagic, magic) || std::memcmp(magic.data(), FinishMagic, sizeof FinishMagic) != 0 ||
        !in.Value(commit) || commit != Journal.Commit)
        return {};
    std::vector<TFinishedFile> files;
    for (const TJournalFile &kept : Journal.Files) {
        TFinishedFile &file = files.emplace_back();
        if (!in.Value(file.Length) || !in.Value(file.GrowthCrc))
            return {};
        file.ImageCrcs.resize(kept.Images.size());
        for (uint32_t &crc : file.ImageCrcs)
            if (!in.Value(crc))
                return {};
    }
    const size_t end = in.At();
    uint32_t whole = 0;
    if (!in.Value(whole) || Crc(Bytes.first(end)) != whole)
        return {};
    return files;
}

} // namespace

uint64_t NewCommitNumber() {
    static std::atomic<uint64_t> next = [] {
        std::random_device device;
        const uint64_t drawn = (uint64_t(device()) << 32) ^ device();
        return drawn ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    uint64_t number = 0;
    while (number == 0 || number == JournalFlushOwed)
        number = next.fetch_add(1);
    return number;
}

uint32_t JournalCrc(std::span<const uint8_t> Bytes, uint32_t Crc) {
    return static_cast<uint32_t>(crc32(Crc, Bytes.data(), static_cast<uInt>(Bytes.size())));
}

TJournalFileRanges RangesOf(const TJournalFile &File) {
    TJournalFileRanges ranges{.Kind = File.Kind, .Length = File.Length};
    ranges.Images.reserve(File.Images.size());
    for (const TJournalImage &image : File.Images)
        ranges.Images.push_back({image.Offset, static_cast<uint32_t>(image.Bytes.size())});
    return ranges;
}

std::vector<uint8_t> EncodeJournal(const TTableJournal &Journal) {
    TJournalPlan plan{.Commit = Journal.Commit, .Tables = Journal.Tables};
    for (const TJournalFile &file : Journal.Files)
        plan.Files.push_back(RangesOf(file));
    return EncodeJournal(plan, [&](size_t File, size_t Image, std::span<uint8_t> Into) {
        const std::vector<uint8_t> &bytes = Journal.Files[File].Images[Image].Bytes;
        std::copy(bytes.begin(), bytes.end(), Into.begin());
    });
}

std::vector<uint8_t> EncodeJournal(const TJournalPlan &Plan, const TJournalImageReader &Read) {
    TWriter out;
    const bool numbered = Plan.Commit != 0;
    // Sized once: a large commit's journal would otherwise pass through
    // copies of twice its size on the way.
    size_t size = sizeof Magic + (numbered ? 12 : 0) + 4 + 4 + 4;
    for (const std::string &name : Plan.Tables)
        size += 1 + name.size();
    for (const TJournalFileRanges &file : Plan.Files) {
        size += 1 + 8 + 4;
        for (const TImageRange &image : file.Images)
            size += 8 + 4 + image.Length + 4;
    }
    out.Reserve(size);
    out.Bytes(std::span(reinterpret_cast<const uint8_t *>(numbered ? FinishingMagic : Magic), sizeof Magic));
    if (numbered) {
        out.Value(Plan.Commit);
        out.Value(uint32_t(0)); // the length, once known
    }
    // The checksum of the whole is taken in two parts: the head, which
    // holds the length known only at the end, and the rest. Each image's
    // bytes are read once, for their own checksum, which is joined to the
    // rest's rather than read again.
    const size_t head = out.Out().size();
    uint32_t rest = 0;
    size_t summed = head;
    TCrcJoin join;
    auto sumUpToHere = [&] {
        rest = Crc(std::span(out.Out()).subspan(summed), rest);
        summed = out.Out().size();
    };
    out.Value(static_cast<uint32_t>(Plan.Tables.size()));
    for (const std::string &name : Plan.Tables) {
        out.Value(static_cast<uint8_t>(name.size()));
        out.Bytes(std::span(reinterpret_cast<const uint8_t *>(name.data()), name.size()));
    }
    out.Value(static_cast<uint32_t>(Plan.Files.size()));
    for (size_t f = 0; f < Plan.Files.size(); ++f) {
        const TJournalFileRanges &file = Plan.Files[f];
        out.Value(file.Kind);
        out.Value(file.Length);
        out.Value(static_cast<uint32_t>(file.Images.size()));
        for (size_t i = 0; i < file.Images.size(); ++i) {
            const TImageRange &image = file.Images[i];
            sumUpToHere();
            static_assert(std::is_same_v<decltype(image.Offset), int64_t>, "an image's head is as ImageCrc sums it");
            out.Value(image.Offset);
            out.Value(image.Length);
            // Read in place, within the size reserved.
            const size_t at = out.Out().size();
            out.Out().resize(at + image.Length);
            const std::span<uint8_t> bytes = std::span(out.Out()).subspan(at);
            Read(f, i, bytes);
            const uint32_t crc = ImageCrc(image.Offset, bytes);
            // An empty image's checksum is that of no buffer (0), not of
            // its head: the head is summed with the rest.
            if (!bytes.empty()) {
                rest = join(rest, crc, ImageHeadSize + bytes.size());
                summed = out.Out().size();
            }
            out.Value(crc);
        }
    }
    if (numbered) {
        const uint32_t length = static_cast<uint32_t>(out.Out().size() + 4);
        std::memcpy(out.Out().data() + LengthOffset, &length, 4);
    }
    sumUpToHere();
    out.Value(join(Crc(std::span(out.Out()).first(head)), rest, out.Out().size() - head));
    return std::move(out.Out());
}

std::vector<uint8_t> EncodeFinishRecord(uint64_t Commit, const std::vector<TFinishedFile> &Files) {
    TWriter out;
    out.Bytes(std::span(reinterpret_cast<const uint8_t *>(FinishMagic), sizeof FinishMagic));
    out.Value(Commit);
    for (const TFinishedFile &file : Files) {
        out.Value(file.Length);
        out.Value(file.GrowthCrc);
        for (const uint32_t crc : file.ImageCrcs)
            out.Value(crc);
    }
    out.Value(Crc(out.Out()));
    return std::move(out.Out());
}

TJournalState InspectJournal(std::span<const uint8_t> Bytes, TTableJournal &Journal) {
    Journal = {};
    if (Numbered(Bytes)) {
        // Written in place over an older journal: a write cut short leaves
        // old and new bytes mixed, which the checksum tells.
        const bool finishing = HasMagic(Bytes, FinishingMagic);
        Journal.Layout = finishing ? 3 : 2;
        if (Bytes.size() < size_t(JournalNumberOffset + 8))
            return TJournalState::Torn;
        std::memcpy(&Journal.Commit, Bytes.data() + JournalNumberOffset, 8);
        if (finishing && Journal.Commit == JournalFlushOwed) {
            Journal.Commit = 0;
            Journal.FlushOwed = true;
            // Unknown when cut short: no length is safe.
            Journal.OwedLength = Bytes.size() >= size_t(JournalHeadSize) ? NumberedLength(Bytes) : 0;
        }
        if (Journal.Commit == 0)
            return TJournalState::NoCommit;
        if (Bytes.size() < size_t(JournalHeadSize))
            return TJournalState::Torn;
        const uint32_t length = NumberedLength(Bytes);
        if (length < JournalHeadSize + 4 || length > Bytes.size() || !WholeChecksum(Bytes.first(length)))
            return TJournalState::Torn;
        TReader in(Bytes.first(length - 4));
        std::span<const uint8_t> head;
        in.Bytes(size_t(JournalHeadSize), head);
        if (!DecodeBody(in, length - 4, Journal))
            return TJournalState::Damaged;
        if (finishing)
            Journal.Finished = DecodeFinishRecord(Bytes.subspan(length), Journal);
        return TJournalState::Commit;
    }
    // The first layout was only ever linked into place whole.
    if (Bytes.size() < sizeof Magic + 4 || std::memcmp(Bytes.data(), Magic, sizeof Magic) != 0 || !WholeChecksum(Bytes))
        return TJournalState::Damaged;
    Journal.Layout = 1;
    TReader in(Bytes.first(Bytes.size() - 4));
    std::span<const uint8_t> skipped;
    in.Bytes(sizeof Magic, skipped);
    return DecodeBody(in, Bytes.size() - 4, Journal) ? TJournalState::Commit : TJournalState::Damaged;
}

bool DecodeJournal(std::span<const uint8_t> Bytes, TTableJournal &Journal) {
    return InspectJournal(Bytes, Journal) == TJournalState::Commit;
}

int64_t JournalExtent(std::span<const uint8_t> Head, int64_t FileSize) {
    if (Head.size() < size_t(JournalNumberOffset + 8) || !Numbered(Head))
        return FileSize;
    uint64_t commit = 0;
    std::memcpy(&commit, Head.data() + JournalNumberOffset, 8);
    const bool finishing = HasMagic(Head, FinishingMagic);
    if (commit == 0 || (finishing && commit == JournalFlushOwed))
        return JournalNumberOffset + 8;
    // A finish record may follow the journal: rare (a commit left behind),
    // so the whole file is read rather than its length worked out.
    if (finishing)
        return FileSize;
    if (Head.size() < size_t(JournalHeadSize))
        return FileSize;
    return std::min<int64_t>(NumberedLength(Head), FileSize);
}

std::string JournalFileName(std::string_view Directory, std::string_view TableName, std::string_view DataExtension) {
    return std::string(Directory) + std::string(TableName) + std::string(DataExtension) + "-journal";
}

} // namespace engine
