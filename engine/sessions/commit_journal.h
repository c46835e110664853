// The journal of a commit: what a commit is about to overwrite in a table's
// files, written beside the table before the first overwrite and deleted
// after the last write. A journal still there names a commit that did not
// finish; putting its bytes back undoes that commit.
//
// One journal per table of the commit, each listing every table of the
// commit, the first of them being the commit's mark: its journal is written
// after all the others and deleted before them. A journal whose mark has no
// journal belongs to a commit that finished (or never began writing) and is
// only deleted. The bytes of a file's header area and of every block the
// commit writes that the file already held are kept, and the file's length:
// blocks added past it go when the file is cut back to that length.
//
// Layout (little-endian): "QVJRNL01", the table count and each name (a byte
// of length, then the bytes), the file count, and per file its kind (0 data,
// 1 index, 2 BLOBs), its length (8 bytes) and its image count; per image its
// offset (8), length (4), bytes and the CRC-32 of those three; at the end
// the CRC-32 of everything before it.
#pragma once

#include <cstdint>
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

struct TTableJournal {
    // The commit's tables, the mark first.
    std::vector<std::string> Tables{};
    std::vector<TJournalFile> Files{};
};

std::vector<uint8_t> EncodeJournal(const TTableJournal &Journal);
// False when the bytes are not a whole journal: cut short, longer, a
// checksum that does not match, or a table name that would leave the folder.
bool DecodeJournal(std::span<const uint8_t> Bytes, TTableJournal &Journal);

// The journal of table TableName in folder Directory (ending in a
// separator): the name of its data file with "-journal" added, which no
// table's file and no listing of tables takes.
std::string JournalFileName(std::string_view Directory, std::string_view TableName, std::string_view DataExtension);

} // namespace engine
