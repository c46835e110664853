// Checking and repairing an index file's header and definitions against the
// table's fields and the size of its pages.
#include <algorithm>
#include <string>

#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/text/char_sets.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// Of the BLOB types only memos count as text. CheckHeader holds the fields of position 31 to this;
// the repair does not look at their types.
bool IsFullTextField(const TFieldDefinition &Field) {
    return Field.DataType == dtString || (Field.DataType == dtBlob && Field.SubType == sdtMemo);
}

// Tells a gap in the key fields from their end: for the fields 3, 0, 7 the zero at 1 has a later
// field, for 3, 0, 0 it has none. Index has to be a valid place in the array, so that the search
// starts at its end at the latest.
bool LaterFieldsSet(const TIndexDefinition &Definition, size_t Index) {
    return std::any_of(Definition.KeyFields.begin() + long(Index) + 1, Definition.KeyFields.end(),
                       [](uint16_t f) { return f != 0; });
}

// The key field as the messages show it: the hidden fields are -1 and -2.
std::string FieldNumberText(uint16_t FieldNum) {
    // Read as a signed number, 65535 becomes -1 and 65534 becomes -2, while numbers up to 32767
    // stay as they are.
    return std::to_string(static_cast<int16_t>(FieldNum));
}

} // namespace

// Changes nothing and leaves at the first broken rule, because Raise does not return. RepairHeader
// walks the same positions but goes on past each fault.
void TIndexFile::CheckHeader() {
    auto refuse = [this] { Raise(DUVUZO_HEADERCORRUPT); };
    if (!IsValidPageNumber(FHeader.NextFreePage))
        refuse();
    // The count is a stored byte and may be as high as 255. Cut to 30, the walk stays within the
    // secondary positions and never takes the full-text definition at 31 for one of them.
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
    for (int32_t p = 0; p <= last; ++p) {
        const TIndexDefinition &d = FIndexDefinitions[size_t(p)];
        if (p > 0) {
            // The empty test comes first because the next one reads the first character. The
            // position itself is handed to the duplicate test so that an index does not collide
            // with its own name.
            if (d.IndexName.empty() || !IsIdentStartChar(d.IndexName[0]) || d.IndexName.size() > MaxIndexNameLength ||
                SecondaryNameTaken(rtl::TrimControls(d.IndexName), p))
                refuse();
        } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
            // The primary index is known by its position, so a name on it is a fault, as is a
            // missing first key field.
            refuse();
        }
        if (d.KeyFieldCount < 1 || d.KeyFieldCount > MaxKeyFields)
            refuse();
        int64_t size = 0;
        bool ended = false;
        // The fields must lie without gaps: once a zero was seen, another field number is refused,
        // so 4, 0, 9 fails at the 9.
        for (uint16_t f : d.KeyFields) {
            if (f == 0) {
                ended = true;
                continue;
            }
            const TFieldDefinition *field = KeyFieldDefinition(f);
            if (ended || field == nullptr || field->DataType == dtBlob)
                refuse();
            // Each field takes one byte more than its value, its presence byte: fields of 4 and 20
            // bytes make 26. The record-ID suffix of a non-unique index is not part of this sum.
            size += GetFieldKeySize(*field) + 1;
        }
        if (size < 1 || size > MaxKeyFieldBytes())
            refuse();
        if (!IsValidPageNumber(FHeader.RootPages[size_t(p)]) || !IsValidPageNumber(FHeader.DataRootPages[size_t(p)]))
            refuse();
    }
    const TIndexDefinition &text = FIndexDefinitions[FullTextIndexPos];
    // Unlike the other indexes this one may have no key field at all, as in a table without text
    // fields, so its count has only an upper bound. Its key size is a constant and does not follow
    // from the fields.
    if (text.KeyFieldCount > MaxKeyFields || !rtl::SameTextCp1252(text.IndexName, FullTextIndexName) ||
        text.KeySize != FullTextKeySize || text.KeyCompressionType != icFull || !text.NoKeyStatistics)
        refuse();
    bool ended = false;
    for (uint16_t f : text.KeyFields) {
        if (f == 0) {
            ended = true;
            continue;
        }
        const TFieldDefinition *field = KeyFieldDefinition(f);
        if (ended || field == nullptr || !IsFullTextField(*field))
            refuse();
    }
    if (!IsValidPageNumber(FHeader.RootPages[FullTextIndexPos]) ||
        !IsValidPageNumber(FHeader.DataRootPages[FullTextIndexPos]))
        refuse();
}

// Faults are reported as they are met, but indexes that cannot be kept are only flagged in the
// walk and deleted at the end, so positions and root pointers stay in step while it runs. Without
// a cursor nothing is logged, yet the result still tells of faults.
bool TIndexFile::RepairHeader(TCacheCursor *DataCursor, bool VerifyOnly) {
    bool valid = true;
    auto report = [&](const std::string &Message, const std::string &Fixed = ", error fixed") {
        valid = false;
        if (DataCursor != nullptr)
            DataCursor->DoLog(VerifyOnly ? Message : Message + Fixed);
    };

    // The free chain is rebuilt with the index by the table's repair.
    if (!IsValidPageNumber(FHeader.NextFreePage))
        report("Invalid free index page pointer");

    // The key fields of position p: gaps and fields the table does not have
    // (or BLOB fields, which no key can hold, except in the full-text index,
    // whose field types are not looked at here) are reported and taken out.
    // Returns the bytes of the fields that stay, and how many they are.
    auto repairKeyFields = [&](TIndexDefinition &d, const std::string &Name, bool FullText, int32_t &Counted) {
        int64_t size = 0;
        Counted = 0;
        // The loop head does not advance: after a removal the next field has moved into place i
        // and must be looked at too.
        for (size_t i = 0; i < MaxKeyFields;) {
            const uint16_t f = d.KeyFields[i];
            const TFieldDefinition *field = nullptr;
            if (f == 0) {
                // Zeros up to the end finish the list. A zero with a field after it falls through
                // with no field found and is taken out like an unknown one.
                if (!LaterFieldsSet(d, i))
                    break;
            } else {
                field = KeyFieldDefinition(f);
                if (field != nullptr && !FullText && field->DataType == dtBlob)
                    field = nullptr;
            }
            if (field == nullptr) {
                report("Invalid field number " + FieldNumberText(f) + " in index " + Name,
                       ", error fixed and field removed from index");
                // When only verifying, the bad field stays and the walk steps over it. It adds to
                // neither size nor count, so both come out as a repair would leave them.
                if (!VerifyOnly) {
                    // Closes the gap: 3, 99, 7 becomes 3, 7, 0. The directions move along, or a
                    // field would take over the direction of its removed neighbour.
                    std::copy(d.KeyFields.begin() + long(i) + 1, d.KeyFields.end(), d.KeyFields.begin() + long(i));
                    d.KeyFields.back() = 0;
                    std::copy(d.KeyDescendingFields.begin() + long(i) + 1, d.KeyDescendingFields.end(),
                              d.KeyDescendingFields.begin() + long(i));
                    d.KeyDescendingFields.back() = false;
                    continue;
                }
            } else {
                size += GetFieldKeySize(*field) + 1;
                ++Counted;
            }
            ++i;
        }
        return size;
    };
    // Needs the count from repairKeyFields, so it runs after it: with 3, 99, 7 and a stored count
    // of 3, two fields remain and the count becomes 2.
    auto repairCountAndRoots = [&](int32_t p, TIndexDefinition &d, const std::string &Name, int32_t Counted) {
        if (d.KeyFieldCount != Counted) {
            report("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " + Name);
            if (!VerifyOnly)
                d.KeyFieldCount = static_cast<uint8_t>(Counted);
        }
        // The pointers stay: the table's repair rebuilds the index.
        if (!IsValidPageNumber(FHeader.RootPages[size_t(p)]))
            report("Invalid root page pointer for index " + Name);
        if (!IsValidPageNumber(FHeader.DataRootPages[size_t(p)]))
            report("Invalid data root page pointer for index " + Name);
    };

    const int32_t last = std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
    for (int32_t p = 0; p <= last; ++p) {
        TIndexDefinition &d = FIndexDefinitions[size_t(p)];
        // Messages name the index as stored, before any fix of it.
        const std::string name = d.IndexName;
        // The flag is stored in the file as well. It is cleared so that the deletions at the end
        // follow this run's findings alone.
        if (!VerifyOnly)
            d.RemoveIndex = false;
        if (p > 0) {
            // The prefix turns "9Lives" into "_9Lives" and an empty name into "_". Cutting to 60
            // characters here means the length test below finds nothing more to fix.
            if (d.IndexName.empty() || !IsIdentStartChar(d.IndexName[0])) {
                report("Invalid index name for index " + name);
                if (!VerifyOnly)
                    d.IndexName = ("_" + d.IndexName).substr(0, MaxIndexNameLength);
            }
            if (d.IndexName.size() > MaxIndexNameLength) {
                report("Invalid index name (too long) for index " + name);
                if (!VerifyOnly)
                    d.IndexName.resize(MaxIndexNameLength);
            }
            // Runs after the two fixes above, since a prefixed or shortened name may now equal
            // another one.
            if (SecondaryNameTaken(rtl::TrimControls(d.IndexName), p)) {
                report("Duplicate index name for index " + name);
                if (!VerifyOnly) {
                    // A third index of the name would meet "_" + name again:
                    // the position keeps the new name apart then.
                    std::string renamed = ("_" + d.IndexName).substr(0, MaxIndexNameLength);
                    // At position 3 the name "Name" becomes "_Name" or, if that is taken,
                    // "_3Name".
                    if (SecondaryNameTaken(rtl::TrimControls(renamed), p))
                        renamed = ("_" + std::to_string(p) + d.IndexName).substr(0, MaxIndexNameLength);
                    d.IndexName = renamed;
                }
            }
        } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
            report("Invalid primary index definition");
            if (!VerifyOnly) {
                d.IndexName.clear();
                d.KeyUnique = true;
                // Without a first field the whole definition gives way to the automatic one.
                // Otherwise the declared fields are kept and only name and uniqueness are set
                // right.
                if (d.KeyFields[0] == 0)
                    d = MakeAutoPrimaryIndexDefinition();
            }
        }
        int32_t counted = 0;
        const int64_t size = repairKeyFields(d, name, false, counted);
        // Judged on the fields that remain, so an index whose fields were all taken out is removed
        // as well.
        const bool removing = size == 0 || size > MaxKeyFieldBytes();
        if (removing) {
            report("Invalid key size of " + std::to_string(size) + " for index " + name,
                   ", error fixed and index removed");
            if (!VerifyOnly)
                d.RemoveIndex = true;
        } else {
            // With 26 bytes of fields a unique index has keys of 26 bytes and a non-unique one 30,
            // for the record ID after them.
            const int64_t keySize = size + (d.KeyUnique ? 0 : RecordIDSuffixSize);
            if (d.KeySize != keySize) {
                report("Invalid key size of " + std::to_string(d.KeySize) + " for index " + name);
                if (!VerifyOnly)
                    d.KeySize = static_cast<uint16_t>(keySize);
            }
        }
        repairCountAndRoots(p, d, name, counted);
    }

    TIndexDefinition &text = FIndexDefinitions[FullTextIndexPos];
    const std::string textName = text.IndexName;
    if (!rtl::SameTextCp1252(text.IndexName, FullTextIndexName) || text.KeySize != FullTextKeySize ||
        text.KeyCompressionType != icFull || !text.NoKeyStatistics) {
        report("Invalid index definition for index " + textName);
        if (!VerifyOnly) {
            text.IndexName = FullTextIndexName;
            text.KeySize = FullTextKeySize;
            text.KeyCompressionType = icFull;
            text.NoKeyStatistics = true;
        }
    }
    int32_t counted = 0;
    repairKeyFields(text, textName, true, counted);
    repairCountAndRoots(FullTextIndexPos, text, textName, counted);

    if (!VerifyOnly) {
        // Runs from the last position down because a deletion moves the later indexes down. Going
        // up, with 2 and 3 flagged, deleting 2 would bring 3 to position 2, behind the loop.
        for (int32_t p = last; p >= 0; --p)
            if (FIndexDefinitions[size_t(p)].RemoveIndex)
                DeleteIndex(p, true);
        // A repair marks header and definitions as changed even when it found no fault, so the
        // current version number gets written too.
        FHeader.VersionNum = CurrentTableVersion;
        MarkHeaderDirty();
        FIndexesAreDirty = true;
    }
    return valid;
}

} // namespace engine
