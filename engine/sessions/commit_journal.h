// The journal of a commit: what a commit is about to overwrite in a table's
// files, written beside the table before the first overwrite. A journal
// that holds a commit names a commit that did not finish; putting its bytes
// back undoes that commit.
//
// The file stays between commits. A commit writes its journal over the one
// the last commit left, in place and without cutting the file (bytes past
// the journal's own length are stale), and ends by zeroing the journal's
// commit number, a few bytes in its first sector: the journal is then idle.
// So, in the steady state, no flush of a commit changes a length or a name.
// A numbered journal that
// fails its checksum is a write that never finished (a power cut in the
// middle of it): the commit had not touched the tables yet, so it holds no
// commit.
//
// One journal per table of the commit, each listing every table of the
// commit and naming the commit (a number drawn for it), the first table
// being the commit's mark: its journal is written after all the others and
// made idle before them. A journal whose mark holds no commit, or another
// commit, belongs to a commit that finished (or never began writing) and is
// only made idle. The bytes the commit writes that the file already held
// are kept (its header, the definitions after it when the commit rewrites
// them, and every block), and the file's length: blocks added past it go
// when the file is cut back to that length.
//
// A durable commit of one table into a journal file already durable
// writes, after its table writes, a finish record right after the journal's
// length, flushed with the tables: then a power cut that brings the journal
// back with a record whose lengths and checksums the files bear out finds a
// finished commit, which is kept. Its idle mark needs no flush of its own:
// it says "idle, flush owed" (JournalFlushOwed) until the file is flushed,
// and the flush is paid before anything else may change the table's files
// or write a journal over it that is not flushed (data_table_journal.cpp).
//
// Layout (little-endian): "QVJRNL03", the commit's number (8 bytes at
// JournalNumberOffset: 0 when idle, JournalFlushOwed when idle with its
// flush owed) and the journal's length (4 bytes, from its first byte to the
// end of its last checksum); then the table count and each name (a byte of
// length, then the bytes), the file count, and per file its kind (0 data,
// 1 index, 2 BLOBs), its length (8 bytes) and its image count; per image its
// offset (8), length (4), bytes and the CRC-32 of those three; at the end
// the CRC-32 of everything before it. The finish record: "QVJFIN03", the
// commit's number, per file of the journal in its order the length the file
// has after the commit (8), the CRC-32 of its bytes past the journal's
// length for it (4) and per image the CRC-32 of the bytes the file holds over
// the image's range, cut at that length (4); at the end the CRC-32 of
// everything before it. "QVJRNL02" journals, left by programs before
// finish records, have the same layout without either; they are read, never
// written, and a program that knows only them refuses a "QVJRNL03" journal
// rather than undo a commit its finish record keeps. Journals of programs that deleted theirs after each commit have
// "QVJRNL01", no number and no length, and fill their file exactly; they
// are read, never written.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct TJournalImage {
    int64_t Offset = 0;
    std::vector<uint8_t> Bytes{};
};

struct TJournalFile {
    uint8_t Kind = 0;
    int64_t Length = 0;
    std::vector<TJournalImage> Images{};
};

// What a finish record says of one file of its journal.
struct TFinishedFile {
    int64_t Length = 0;
    uint32_t GrowthCrc = 0;
    std::vector<uint32_t> ImageCrcs{};
    bool operator==(const TFinishedFile &) const = default;
};

struct TTableJournal {
    // The commit's number; 0 encodes the first layout.
    uint64_t Commit = 0;
    // The commit's tables, the mark first.
    std::vector<std::string> Tables{};
    std::vector<TJournalFile> Files{};
    // Read only: the whole finish record of this commit after the journal,
    // one per file, when there is one; else empty.
    std::vector<TFinishedFile> Finished{};
    // Read only: an idle journal whose flush is owed, and the length of the
    // journal under its mark (a finish record may lie past it).
    bool FlushOwed = false;
    int64_t OwedLength = 0;
    // Read only: the layout read, 1 to 3 ("QVJRNL01" to "QVJRNL03").
    uint8_t Layout = 0;
};

// A journal to encode whose images' bytes are read from their files as it
// is encoded, straight into its bytes: a large commit's before-images are
// then held once, in the journal, not twice. Also what a finish record
// covers: where each image lies.
struct TImageRange {
    int64_t Offset = 0;
    uint32_t Length = 0;
};

struct TJournalFileRanges {
    uint8_t Kind = 0;
    int64_t Length = 0;
    std::vector<TImageRange> Images{};
};

struct TJournalPlan {
    uint64_t Commit = 0;
    std::vector<std::string> Tables{};
    std::vector<TJournalFileRanges> Files{};
};

// Where a journal's images of File lie.
TJournalFileRanges RangesOf(const TJournalFile &File);

// Fills Into with the bytes of image Image of file File of a plan.
using TJournalImageReader = std::function<void(size_t File, size_t Image, std::span<uint8_t> Into)>;

// The commit number of an idle journal whose idle mark may not be on disk.
constexpr uint64_t JournalFlushOwed = ~uint64_t(0);

// A number for a new commit: never 0 nor JournalFlushOwed, and never the
// same twice in practice, across processes too.
uint64_t NewCommitNumber();

// CRC-32 of Bytes continuing from Crc (0 to start).
uint32_t JournalCrc(std::span<const uint8_t> Bytes, uint32_t Crc = 0);

std::vector<uint8_t> EncodeJournal(const TTableJournal &Journal);
// The same bytes as the journal with Plan's images, as Read gives them.
std::vector<uint8_t> EncodeJournal(const TJournalPlan &Plan, const TJournalImageReader &Read);
// The finish record of commit Commit over Files, to go right after the
// commit's journal.
std::vector<uint8_t> EncodeFinishRecord(uint64_t Commit, const std::vector<TFinishedFile> &Files);
// Whether the bytes start with a whole journal that holds a commit: false
// when cut short, with a checksum that does not match, a table name that
// would leave the folder, or idle. Bytes past a numbered journal are not
// looked at.
bool DecodeJournal(std::span<const uint8_t> Bytes, TTableJournal &Journal);

enum class TJournalState {
    NoCommit, // idle
    Commit,   // a whole journal: Journal holds it
    Torn,     // a numbered journal whose write never finished
    Damaged,  // anything else: refused
};
// What the bytes of a journal file (from its first byte) hold.
TJournalState InspectJournal(std::span<const uint8_t> Bytes, TTableJournal &Journal);

// The bytes a journal file's first JournalHeadSize bytes (or fewer, in a
// shorter file) ask to be read from its start for InspectJournal: the whole
// file in the first layout and for a commit that may have a finish record,
// the head alone when idle.
constexpr int64_t JournalHeadSize = 20;
int64_t JournalExtent(std::span<const uint8_t> Head, int64_t FileSize);
// Where a numbered journal's commit number lies: zeroed, the journal is idle.
constexpr int64_t JournalNumberOffset = 8;

// The journal of table TableName in folder Directory (ending in a
// separator): the name of its data file with "-journal" added, which no
// table's file and no listing of tables takes.
std::string JournalFileName(std::string_view Directory, std::string_view TableName, std::string_view DataExtension);

} // namespace engine
