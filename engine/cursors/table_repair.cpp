// The repair of a table: rebuilding its indexes from its records, and
// checking and mending the block chain of a BLOB value.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/cursors/blob_chain.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/tables/blob_file.h"

namespace engine {

namespace {

std::string SlotText(int32_t Number, int32_t RecordID) {
    return "physical record # " + std::to_string(Number) + " (logical record ID of " + std::to_string(RecordID) + "), ";
}

} // namespace

int32_t TDataCursor::RebuildIndexesFromRecords() {
    TDataTable &table = OpenTable();
    const uint8_t saved = FIndexPos;
    FTextParamsDirty = true;
    EmptyIndex();
    table.DataFile().SetRecordCount(0);
    const int32_t slots = table.PhysicalRecordsUsed();
    const int32_t lastPos = table.IndexCount();
    std::vector<uint8_t> record(static_cast<size_t>(GetPhysicalRecordSize()));
    std::vector<TKeyBuffer> keys(static_cast<size_t>(lastPos) + 1);
    int32_t live = 0;
    try {
        for (int32_t number = 1; number <= slots; ++number) {
            TRecord *slot = FetchSlot(number);
            const bool deleted = slot->Status() == rsDeleted;
            if (!deleted)
                slot->CopyToBuffer(record.data());
            PutRecord(slot);
            if (deleted)
                continue;
            const int32_t id = GetRecordID(record.data());
            try {
                // Every key is built, and the unique ones looked up, before
                // any is added: a record that cannot be indexed whole is in
                // no index at all.
                bool violation = false;
                for (int32_t pos = PrimaryIndexPos; pos <= lastPos; ++pos) {
                    SelectIndex(pos);
                    uint8_t *key = keys[static_cast<size_t>(pos)].data();
                    GetKeyValues(record.data(), key);
                    violation = violation || (KeyUnique() && IsDuplicateKey(key));
                }
                if (violation) {
                    // Its removal counts it off and skips every tree.
                    table.IncRecordCount();
                    DropRecord(number, ~0u);
                    DoLog("Error rebuilding index keys for " + SlotText(number, id) +
                          "error fixed but physical record deleted");
                    continue;
                }
                for (int32_t pos = PrimaryIndexPos; pos <= lastPos; ++pos) {
                    SelectIndex(pos);
                    AddKey(keys[static_cast<size_t>(pos)].data(), number);
                }
                table.IncRecordCount();
                ++live;
                RebuildTextIndexKeys(record.data(), number);
            } catch (const EDUVUZOEngineError &error) {
                DoLog("Unexpected error '" + error.Message() + "' during rebuild of index keys for " +
                      SlotText(number, id) + "continuing with repair");
            }
        }
    } catch (...) {
        SelectIndex(saved);
        throw;
    }
    SelectIndex(saved);
    return live;
}

bool TDataCursor::VerifyBlob(bool VerifyOnly, int32_t &FirstBlock, bool FixBlobSignatures, int32_t RecordID,
                             int32_t RecordNumber, int32_t Signature) {
    if (FirstBlock == 0)
        return true;
    const std::string where = "BLOB file for physical record # " + std::to_string(RecordNumber) +
                              " (logical record ID of " + std::to_string(RecordID) +
                              (VerifyOnly ? ")" : "), error fixed");
    const int32_t blocksUsed = PhysicalBlocksUsed();
    TBlockRef first(*this);
    if (!first.Fetch(FirstBlock, 1) || first->Signature() != Signature) {
        if (first.Held() && FixBlobSignatures) {
            first->SetSignature(Signature);
        } else {
            DoLog("Invalid BLOB offset in " + where);
            if (!VerifyOnly)
                FirstBlock = 0;
            return false;
        }
    }
    const int32_t total = first->TotalLength();
    if (!VerifyOnly)
        first->SetPrevNumber(0);
    if (total <= 0)
        return true;
    const int32_t blockSize = BlobBlockBufferSize();
    std::unordered_set<int32_t> walked{FirstBlock};
    bool sound = true;
    int32_t read = 0;
    int32_t number = FirstBlock;
    TBlockRef current(*this);
    TBlock *block = &*first;
    // Cuts the chain after the block in hand.
    auto cut = [&](const char *What) {
        DoLog(std::string(What) + where);
        if (!VerifyOnly)
            block->SetNextNumber(0);
        sound = false;
    };
    while (block->NextNumber() != 0) {
        const int32_t next = block->NextNumber();
        if (read < total && block->Length() != std::min(blockSize, total - read)) {
            cut("Invalid block size in ");
            break;
        }
        if (next < 1 || next > blocksUsed) {
            cut("Invalid intra-block pointer in ");
            break;
        }
        if (walked.count(next) != 0) {
            cut("Recursive intra-block pointer in ");
            break;
        }
        TBlockRef following(*this);
        if (!following.Fetch(next, std::max(1, (total - read) / std::max(1, blockSize)))) {
            cut("Invalid intra-block pointer in ");
            break;
        }
        walked.insert(next);
        if (read < total)
            read += block->Length();
        if (!VerifyOnly)
            following->SetPrevNumber(number);
        number = next;
        current = std::move(following);
        block = &*current;
    }
    if (read < total)
        read += block->Length();
    if (read != total) {
        DoLog("BLOB size mismatch in " + where);
        if (!VerifyOnly)
            first->SetTotalLength(read);
        sound = false;
    }
    return sound;
}

} // namespace engine
