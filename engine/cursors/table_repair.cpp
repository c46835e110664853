// The repair and verification of a table: one pass over its record slots
// with the checks of each record, its keys and its BLOB chains, the
// structural check of the index trees, the rebuild of the indexes from the
// records alone, and the table's counters.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/cursors/blob_chain.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/cursors/repair_messages.h"
#include "engine/cursors/step_progress.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/tables/blob_file.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// An ID counter standing at this value has no larger one to give, so the counter checks of the
// repair report it even when no record holds a higher ID.
constexpr int32_t LargestID = std::numeric_limits<int32_t>::max();

std::string NowText() {
    return rtl::DateTimeToStr(rtl::CurrentClock().NowLocal());
}

// The reference lies at whatever offset the field has in the record, so it may be unaligned;
// memcpy reads it without needing alignment.
int32_t LoadInt32(const uint8_t *At) {
    int32_t value = 0;
    std::memcpy(&value, At, sizeof value);
    return value;
}

void StoreInt32(uint8_t *At, int32_t Value) {
    std::memcpy(At, &Value, sizeof Value);
}

} // namespace

// Returns true only when nothing was found wrong: a fault that was repaired still gives false. The
// work itself is done by RepairOpenTable; this method sets the flags it runs under, opens the
// cursor and decides whether the changes are kept or dropped.
bool TDataCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                              bool ForceIndexRebuild, bool RecoverDeletedRecords) {
    CheckTransaction();
    CheckNotOpen();
    CheckExclusive();
    if (!VerifyOnly)
        CheckNotReadOnly();
    if (FRemote)
        return FRemote->RepairTable(VerifyOnly, FixBlobSignatures, SendProgress, SendLog, ForceIndexRebuild);
    // Reviving slots writes them: verifying leaves them deleted.
    if (VerifyOnly)
        RecoverDeletedRecords = false;
    // Revived slots become live records that the present trees need not hold, so the indexes are
    // built again rather than checked.
    if (RecoverDeletedRecords)
        ForceIndexRebuild = true;
    const TRepairMessages messages(VerifyOnly);
    // A read-only open marks the cursor read-only; it is writable again after.
    rtl::TScopedValue keepReadOnly(FReadOnly, FReadOnly);
    // The scoped values put the flags back on every way out, a throw included.
    rtl::TScopedValue repairing(FRepairing, true);
    rtl::TScopedValue verifying(FVerifying, VerifyOnly);
    OpenCursor();
    bool result = true;
    try {
        result = RepairOpenTable(messages, FixBlobSignatures, ForceIndexRebuild, RecoverDeletedRecords);
    } catch (...) {
        try {
            // A repair cut short writes none of its changes: the table
            // stays as it was.
            if (FDataTable != nullptr)
                FDataTable->FreeBuffers(true, true, true);
            // The parameters may have been replaced or marked for writing by the repair; with the
            // flag left set, the close below could write them into a table meant to stay
            // unchanged.
            FTextParamsDirty = false;
            CloseCursor(true);
        } catch (...) {
            // The repair's own error is the one to report.
        }
        throw;
    }
    // The changes held back during the repair reach the files in this close.
    CloseCursor(true);
    return result;
}

// Runs in phases that feed each other: headers and full-text parameters, the record slots, the
// index trees, the rebuild, then the counters. indexValid starts true and, once false, ends all
// further index checks and brings on the rebuild. The result turns false at any fault found,
// repaired or not.
bool TDataCursor::RepairOpenTable(const TRepairMessages &Messages, bool FixBlobSignatures, bool ForceIndexRebuild,
                                  bool RecoverDeletedRecords) {
    const bool verifyOnly = Messages.VerifyOnly();
    TDataTable &table = OpenTable();
    // Every change waits in the cache for the write-back at the close, which
    // is journalled: a repair that fails at any point leaves the files whole.
    table.SetHoldingWrites(!verifyOnly);
    // Ends the hold however the method is left, which is before RepairTable closes the cursor or
    // drops the buffers.
    rtl::TAtExit release([&] { table.SetHoldingWrites(false); });
    DoLog(Messages.Started(ProperTableName(), NowText()));

    // Headers and the full-text parameters.
    TStepProgress headers(*this, Messages.HeadersStep());
    headers.Report(0);
    bool dataValid = true;
    bool indexValid = true;
    bool blobValid = true;
    // The data and BLOB flags count only for the result; the index flag also steers the checks and
    // the rebuild below.
    table.RepairHeaders(this, verifyOnly, dataValid, indexValid, blobValid);
    bool result = dataValid && indexValid && blobValid;
    try {
        ReadTextIndexParams();
        FTextParamsRead = true;
    } catch (const std::exception &) {
        // Unreadable parameters are no reason to stop: a repair goes on with the engine's
        // defaults. The index is marked invalid with them, so that the rebuild makes the text keys
        // under the parameters now in force.
        DoLog(Messages.TextParamsInvalid());
        if (!verifyOnly) {
            TLocaleStringList stopWords;
            TCharSet spaceChars;
            TCharSet includeChars;
            TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
            stopWords.SetLocaleID(FLocaleID);
            SetTextIndexParams(stopWords, spaceChars, includeChars);
            FTextParamsRead = true;
        }
        indexValid = false;
        result = false;
    }
    headers.Finish();

    // The pass over the record slots.
    SelectIndex(NoIndexPos);
    const int32_t slots = table.PhysicalRecordsUsed();
    const int32_t lastPos = table.IndexCount();
    // Both header values are taken before the pass, because NextRecordID moves the first and a
    // rebuild sets the second to zero.
    const int32_t keptLastID = LastRecordID();
    const int32_t countBefore = table.RecordCount();
    // Verifying draws replacement IDs from this local copy, so the table's own counter stays
    // untouched.
    int32_t counter = keptLastID;
    int32_t maxID = 0;
    int32_t maxAutoInc = 0;
    int32_t live = 0;
    // Holds the IDs of deleted slots as well, so a live record may not share an ID with a deleted
    // one.
    std::unordered_set<int32_t> ids;
    ids.reserve(static_cast<size_t>(std::max(0, slots)));
    std::vector<uint8_t> record(static_cast<size_t>(GetPhysicalRecordSize()));
    TKeyBuffer key;
    // The free-record chain is linked anew from the deleted slots.
    if (!verifyOnly && !FCachedUpdates)
        table.SetNextFreeRecordNumber(0);
    TStepProgress pass(*this, Messages.RecordsStep());
    for (int32_t number = 1; number <= slots; ++number) {
        pass.Report(number, slots);
        TRecord *slot = FetchSlot(number, true, 1);
        // The checks work on a copy, and the slot is put back at once; it is fetched again below
        // only if something has to be written.
        slot->CopyToBuffer(record.data());
        PutRecord(slot);
        int32_t id = GetRecordID(record.data());
        bool changed = false;
        // Any status other than rsActive counts as deleted here.
        bool deleted = GetRecordStatus(record.data()) != rsActive;
        try {
            // The first slot to hold an ID keeps it. If slots 1 and 2 both hold ID 5, slot 1 stays
            // as it is and slot 2 gets a new ID; an ID of 0 is replaced in any slot.
            if (id == 0 || !ids.insert(id).second) {
                DoLog(Messages.RecordIDInvalid(id, number));
                id = verifyOnly ? (counter = IncrementID(counter)) : NextRecordID();
                PutRecordID(record.data(), id);
                ids.insert(id);
                changed = true;
                result = false;
            }
            maxID = std::max(maxID, id);
            // From here on the slot is treated as live: it is hashed and counted, and is not
            // released at the write-back.
            if (deleted && RecoverDeletedRecords) {
                PutRecordStatus(record.data(), rsActive);
                PutRecordNo(record.data(), number);
                deleted = false;
                changed = true;
            }
            if (!deleted) {
                // A wrong checksum does not cost the record: its data is kept and the hash is
                // computed anew. The status must be settled first, since deleted slots are not
                // checked.
                const TMD5Digest hash = CalcRecordHash(record.data());
                if (hash != GetRecordHash(record.data())) {
                    DoLog(Messages.ChecksumInvalid(number, id));
                    PutRecordHash(record.data(), hash);
                    changed = true;
                    result = false;
                }
                ++live;
                // One missing key condemns the indexes as a whole, so the remaining records skip
                // this search; a forced rebuild makes it pointless from the start.
                if (!ForceIndexRebuild && indexValid) {
                    try {
                        for (int32_t pos = PrimaryIndexPos; pos <= lastPos && indexValid; ++pos) {
                            SelectIndex(pos);
                            GetKeyValues(record.data(), key.data());
                            TIndexTree tree = IndexTree();
                            bool found = false;
                            // A search that ends in trRestart has no answer yet and is run again.
                            UntilSettled([&] { return tree.VerifyKey(key.data(), number, found) != trRestart; });
                            indexValid = found;
                        }
                    } catch (const std::exception &) {
                        // Caught here so that a broken tree leads to a rebuild and is not logged
                        // as an error of this record.
                        indexValid = false;
                    }
                    SelectIndex(NoIndexPos);
                }
                maxAutoInc = std::max(maxAutoInc, LargestAutoInc(record.data()));
            }
            // Deleted slots have their BLOB references checked too. The call may alter the record
            // copy, and then sets changed.
            if (table.BlobFieldCount() > 0 &&
                !RepairRecordBlobs(Messages, record.data(), number, id, FixBlobSignatures, changed))
                result = false;
            if (!deleted && !ForceIndexRebuild && indexValid) {
                try {
                    indexValid = VerifyTextIndexKeys(record.data(), number);
                } catch (const std::exception &) {
                    indexValid = false;
                }
            }
        } catch (const std::exception &error) {
            // An error in one slot is logged and the pass goes on. Changes already made to the
            // copy are still written below.
            DoLog(Messages.UnexpectedError(error.what(), number, id));
            result = false;
        }
        SelectIndex(NoIndexPos);
        // A deleted slot is taken up even when unchanged, since ReleaseRecord has to put it back
        // into the chain of free records.
        if (!verifyOnly && (changed || deleted)) {
            TRecord *target = FetchSlot(number);
            target->CopyBuffer(record.data());
            target->SetIsDirty(true);
            if (deleted)
                ReleaseRecord(*target);
            PutRecord(target);
        }
    }
    pass.Finish();

    // The trees themselves, while every key was found.
    if (!ForceIndexRebuild && indexValid && live > 0) {
        TStepProgress trees(*this, Messages.IndexDataStep());
        for (int32_t pos = PrimaryIndexPos; pos <= lastPos && indexValid; ++pos) {
            if (lastPos > 0)
                trees.Report(pos, lastPos);
            try {
                SelectIndex(pos);
                const int32_t root = GetRootPageNumber();
                bool valid = false;
                // A root of 0 means no tree at all; as live records exist here, valid stays false
                // and the index counts as damaged.
                if (root != 0) {
                    TIndexTree tree = IndexTree();
                    UntilSettled([&] { return tree.VerifyIndexPage(root, nullptr, live, valid) != trRestart; });
                }
                indexValid = valid;
            } catch (const std::exception &) {
                indexValid = false;
            }
        }
        if (lastPos > 0)
            trees.Finish();
        SelectIndex(NoIndexPos);
    }

    // The rebuild overwrites live with the records it could index, while the header's count is
    // judged by what the pass found. With 10 in the header, 10 found and 1 dropped by the rebuild,
    // no count fault is logged, failures makes the result false, and 9 is stored.
    const int32_t passLive = live;
    // The indexes built again from the records.
    if (ForceIndexRebuild || !indexValid) {
        if (verifyOnly || !ForceIndexRebuild)
            DoLog(Messages.IndexesInvalid());
        if (!verifyOnly) {
            TStepProgress rebuild(*this, TRepairMessages::RebuildStep(ForceIndexRebuild));
            int32_t failures = 0;
            live = RebuildIndexesFromRecords([&](int32_t Number, int32_t Slots) { rebuild.Report(Number, Slots); },
                                             &failures);
            rebuild.Finish();
            if (failures > 0)
                result = false;
            if (!ForceIndexRebuild)
                DoLog(TRepairMessages::IndexesFixed());
        }
        // A rebuild the caller asked for is no fault in itself; one brought on by a failed check
        // is.
        if (!ForceIndexRebuild)
            result = false;
    }

    // The table's counters.
    if (verifyOnly) {
        // A counter below the largest ID in use would hand out IDs already taken. With the counter
        // at 7 and a record holding 12, a repair sets it to 12.
        if (counter < maxID || counter == LargestID) {
            DoLog(Messages.NextRecordIDInvalid(counter));
            result = false;
        }
    } else if (LastRecordID() < maxID || keptLastID == LargestID) {
        DoLog(Messages.NextRecordIDInvalid(LastRecordID()));
        SetLastRecordID(maxID);
        result = false;
    }
    const int32_t lastAutoInc = LastAutoIncID();
    // Only live records gave maxAutoInc, so a counter at the limit starts again from the largest
    // value still in use.
    if (lastAutoInc < maxAutoInc || lastAutoInc == LargestID) {
        DoLog(Messages.NextAutoIncInvalid(lastAutoInc));
        if (!verifyOnly)
            SetLastAutoIncID(maxAutoInc);
        result = false;
    }
    // Reviving slots changes the count as well, so such a recovery returns false, with a message
    // of its own.
    if (countBefore != passLive) {
        DoLog(RecoverDeletedRecords ? TRepairMessages::RecordCountRecovered()
                                    : Messages.RecordCountInvalid(countBefore));
        result = false;
    }
    // Stored last, because the rebuild may have lowered live.
    if (!verifyOnly)
        table.DataFile().SetRecordCount(live);
    DoLog(Messages.Completed(ProperTableName(), NowText()));
    return result;
}

// Blank values are skipped, and 0 comes back when there is no such field or no positive value,
// which leaves the caller's maximum as it was.
int32_t TDataCursor::LargestAutoInc(const uint8_t *RecordBuffer) {
    int32_t largest = 0;
    for (uint16_t num = 1; num <= FieldCount(); ++num) {
        const TFieldDefinition &field = *GetFieldDefinition(num);
        if (field.DataType != dtInteger || field.SubType != sdtAutoInc)
            continue;
        int32_t value = 0;
        bool blank = true;
        GetField(num, RecordBuffer, &value, blank);
        if (!blank)
            largest = std::max(largest, value);
    }
    return largest;
}

// Returns false if any chain or reference had a fault. Changed is set only when a reference in the
// record copy was altered, and is never cleared, since the caller may have set it for another
// reason; writing the record is left to the caller.
bool TDataCursor::RepairRecordBlobs(const TRepairMessages &Messages, uint8_t *RecordBuffer, int32_t Number,
                                    int32_t RecordID, bool FixBlobSignatures, bool &Changed) {
    const int32_t blocksUsed = PhysicalBlocksUsed();
    bool sound = true;
    for (uint16_t num = 1; num <= FieldCount(); ++num) {
        const TFieldDefinition &field = *GetFieldDefinition(num);
        if (field.DataType != dtBlob)
            continue;
        uint8_t *reference = RecordBuffer + field.Offset + BlobReferenceOffset;
        const int32_t stored = LoadInt32(reference);
        if (stored == 0)
            continue;
        int32_t first = stored;
        // Blocks are numbered from 1, so with 40 blocks in use a reference of 41 or -1 points at
        // nothing and is cleared in a repair.
        if (first < 0 || first > blocksUsed) {
            DoLog(Messages.BlobOffsetOutOfFile(Number, RecordID));
            first = 0;
            // VerifyBlob takes first by reference and sets it to 0 when the value must be given
            // up, which the comparison below then carries into the record.
            sound = false;
        } else if (!VerifyBlob(Messages.VerifyOnly(), first, FixBlobSignatures, RecordID, Number,
                               GetBlobSignature(num, RecordBuffer, true))) {
            sound = false;
        }
        if (!Messages.VerifyOnly() && first != stored) {
            StoreInt32(reference, first);
            Changed = true;
        }
    }
    return sound;
}

// Empties the indexes and adds the records back one by one, counting the table's records up from
// zero. Returns the number indexed; Failures, if given, is raised for each record dropped or
// stopped by an engine error. The index selected on entry is selected again on every way out.
int32_t TDataCursor::RebuildIndexesFromRecords(const std::function<void(int32_t Number, int32_t Slots)> &Progress,
                                               int32_t *Failures) {
    TDataTable &table = OpenTable();
    const uint8_t saved = FIndexPos;
    // The full-text parameters are kept in the index file that is about to be emptied, so they are
    // marked to be written again.
    FTextParamsDirty = true;
    EmptyIndex();
    table.DataFile().SetRecordCount(0);
    const int32_t slots = table.PhysicalRecordsUsed();
    const int32_t lastPos = table.IndexCount();
    std::vector<uint8_t> record(static_cast<size_t>(GetPhysicalRecordSize()));
    // Positions run up to and including lastPos, hence one buffer more than its value.
    std::vector<TKeyBuffer> keys(static_cast<size_t>(lastPos) + 1);
    int32_t live = 0;
    try {
        for (int32_t number = 1; number <= slots; ++number) {
            if (Progress)
                Progress(number, slots);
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
                    // After the first violation no more lookups are made, but the remaining keys
                    // are still built.
                    violation = violation || (KeyUnique() && IsDuplicateKey(key));
                }
                // The record in the lower slot wins: if slots 3 and 8 share a unique key, slot 3
                // is indexed and slot 8 is removed from the table.
                if (violation) {
                    // Its removal counts it off and skips every tree.
                    table.IncRecordCount();
                    DropRecord(number, ~0u);
                    DoLog(TRepairMessages::RebuildDropped(number, id));
                    if (Failures != nullptr)
                        ++*Failures;
                    continue;
                }
                for (int32_t pos = PrimaryIndexPos; pos <= lastPos; ++pos) {
                    SelectIndex(pos);
                    AddKey(keys[static_cast<size_t>(pos)].data(), number);
                }
                table.IncRecordCount();
                ++live;
                // Runs after the record is counted, so an error here is logged as a failure while
                // the record stays in the count.
                RebuildTextIndexKeys(record.data(), number);
            } catch (const EDUVUZOEngineError &error) {
                // Only engine errors are confined to their record; anything else ends the rebuild
                // through the outer handler.
                DoLog(TRepairMessages::RebuildError(error.Message(), number, id));
                if (Failures != nullptr)
                    ++*Failures;
            }
        }
    } catch (...) {
        SelectIndex(saved);
        throw;
    }
    SelectIndex(saved);
    return live;
}

// Checks the first block's signature, then walks the chain and compares the bytes found with the
// stored total. FirstBlock is set to 0 when a repair gives the value up, and the caller must then
// clear its reference. Unless VerifyOnly is set, links and lengths are corrected on the way.
bool TDataCursor::VerifyBlob(bool VerifyOnly, int32_t &FirstBlock, bool FixBlobSignatures, int32_t RecordID,
                             int32_t RecordNumber, int32_t Signature) {
    if (FirstBlock == 0)
        return true;
    const TRepairMessages messages(VerifyOnly);
    auto log = [&](const char *What) { DoLog(messages.BlobChain(What, RecordNumber, RecordID)); };
    const int32_t blocksUsed = PhysicalBlocksUsed();
    bool sound = true;
    TBlockRef first(*this);
    // A block that is in hand but signed differently can be given the expected signature if the
    // caller allows it; otherwise the reference is taken as not belonging to this value.
    if (!first.Fetch(FirstBlock, 1) || first->Signature() != Signature) {
        if (first.Held() && FixBlobSignatures) {
            // The value is kept, but the table was not sound; verifying
            // only reads, so the block keeps its signature then.
            if (!VerifyOnly)
                first->SetSignature(Signature);
            sound = false;
        } else {
            log(TRepairMessages::BlobSignature);
            if (!VerifyOnly)
                FirstBlock = 0;
            return false;
        }
    }
    const int32_t total = first->TotalLength();
    // The first block has nothing before it. Wrong back links, here and in the walk, are corrected
    // without a message and do not affect the result.
    if (!VerifyOnly && first->PrevNumber() != 0)
        first->SetPrevNumber(0);
    if (total <= 0)
        return sound;
    const int32_t blockSize = BlobBlockBufferSize();
    // Starts with the first block, so that a link back to the head is seen as a cycle too.
    std::unordered_set<int32_t> walked{FirstBlock};
    int32_t read = 0;
    int32_t number = FirstBlock;
    TBlockRef current(*this);
    // first stays held through the whole walk, because its total length may have to be corrected
    // at the end; current holds the later blocks.
    TBlock *block = &*first;
    // Cuts the chain after the block in hand.
    auto cut = [&](const char *What) {
        log(What);
        if (!VerifyOnly)
            block->SetNextNumber(0);
        sound = false;
    };
    while (block->NextNumber() != 0) {
        const int32_t next = block->NextNumber();
        // A block with a successor must be filled as far as the total allows. With 500 bytes a
        // block and a total of 1200, the lengths are 500, 500 and 200. Once the total is reached,
        // further blocks are neither measured nor added.
        if (read < total && block->Length() != std::min(blockSize, total - read)) {
            cut(TRepairMessages::BlockSize);
            break;
        }
        if (next < 1 || next > blocksUsed) {
            cut(TRepairMessages::BlockPointer);
            break;
        }
        // Without this check a chain that loops would keep the walk going forever.
        if (walked.count(next) != 0) {
            cut(TRepairMessages::BlockCycle);
            break;
        }
        TBlockRef following(*this);
        // The second argument is the number of whole blocks still expected, never less than 1:
        // 1200 bytes left at 500 a block give 2.
        if (!following.Fetch(next, std::max(1, (total - read) / std::max(1, blockSize)))) {
            cut(TRepairMessages::BlockPointer);
            break;
        }
        walked.insert(next);
        if (read < total)
            read += block->Length();
        if (!VerifyOnly && following->PrevNumber() != number)
            following->SetPrevNumber(number);
        number = next;
        // The move passes the hold on to current, so block has to be pointed at the new one before
        // the loop reads it again.
        current = std::move(following);
        block = &*current;
    }
    // The loop adds a block only on leaving it, so the last one, or the one the chain was cut
    // after, is added here.
    if (read < total)
        read += block->Length();
    // A cut chain keeps what was reached. With a total of 1200 and a second block of only 300
    // bytes that still has a successor, the chain ends there, read is 500 + 300, and 800 becomes
    // the total.
    if (read != total) {
        log(TRepairMessages::BlobSize);
        if (!VerifyOnly)
            first->SetTotalLength(read);
        sound = false;
    }
    return sound;
}

} // namespace engine
