// Changing a table's structure with the least work the change needs: the
// header and definitions in place, the changed indexes rebuilt over the
// records, or the records copied and converted into a new table that then
// takes the old one's place.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/definition_rounding.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/value_conversion.h"
#include "engine/sessions/table_undo_scope.h"
#include "engine/storage/records_bitmap.h"
#include "engine/storage/text/locale_string_list.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

// The arguments of one structure change, normalised, and its answers so far.
struct TDataCursor::TAlterRun {
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    // Both sizes are held rounded, so the checks, the comparison with the table and the new
    // table's creation use the same numbers.
    int32_t IndexPageSize = 0;
    int32_t BlobBlockSize = 0;
    int32_t LastAutoInc = 0;
    TLocaleStringList StopWords;
    TCharSet SpaceChars{};
    TCharSet IncludeChars{};
    bool SuppressBackups = false;
    bool SendProgress = false;
    // A view of the caller's definitions, not a copy. An entry's FieldNum names the old field its
    // data comes from; its place in the span is its place in the new structure.
    std::span<TFieldDefinition> Fields;
    // The highest ordinary index position, so loops run up to and including it; the text index
    // sits apart at FullTextIndexPos.
    uint8_t IndexCount = 0;
    TIndexDefinitions *Indexes = nullptr;
    // Turns false when the change is to stop; the record loops test it before each slot.
    bool Continue = true;
    // Once true, OfferDataLoss gives the last answer again without asking.
    bool StopAsking = false;
    // The percentage last sent, from which the next step is measured.
    int32_t LastReported = 0;
};

namespace {

// The user stopped a change: it is undone without an error.
struct TStopped {};

// Slot Number into Record: false for a deleted slot.
bool CopyLiveSlot(TDataCursor &Cursor, int32_t Number, std::vector<uint8_t> &Record) {
    // The slot is held only for the copy and given back before returning, so callers work on their
    // own buffer. That buffer is overwritten even when the slot turns out deleted.
    TRecord *slot = Cursor.FetchSlot(Number);
    slot->CopyToBuffer(Record.data());
    const bool live = slot->Status() != rsDeleted;
    Cursor.PutRecord(slot);
    return live;
}

// Percent of the slots passed, reported in the session's steps.
void ReportProgress(TDataCursor &Cursor, bool SendProgress, int32_t Number, int32_t Slots, int32_t &LastReported) {
    // Multiplied in 64 bits: slot 30,000,000 times 100 is 3,000,000,000, too much for an int32_t.
    // Slots must not be zero, which holds for callers looping from 1 to Slots.
    const auto percent = static_cast<int32_t>(int64_t(Number) * 100 / Slots);
    // With a step of 5 and 200 slots, slot 9 gives 4 and stays silent, slot 10 gives 5 and is
    // sent, and the next report comes at slot 20.
    if (SendProgress && percent >= LastReported + Cursor.ProgressPercent()) {
        Cursor.DoProgress(static_cast<uint16_t>(percent));
        LastReported = percent;
    }
}

// Why an append or a key was refused, and what it names.
uint8_t CauseOf(const EDUVUZOEngineError &Error, std::string &Context) {
    // A key violation names its index and a failed value check its field; other codes leave
    // Context empty.
    switch (Error.ErrorCode()) {
    case DUVUZO_KEYVIOL:
        Context = Error.ErrorIndexName();
        return dlKeyViolation;
    case DUVUZO_MINVALERR:
    case DUVUZO_MAXVALERR:
    case DUVUZO_REQDERR:
        Context = Error.ErrorFieldName();
        return dlValidityCheckFail;
    default:
        Context.clear();
        return dlUnknown;
    }
}

} // namespace

// Returns whether the change goes on. The answer stays in Run, so a caller that ignores the result
// still stops at its loop's next test of Run.Continue.
bool TDataCursor::OfferDataLoss(TAlterRun &Run, uint8_t Cause, std::string Context) {
    if (!Run.StopAsking)
        DoDataLost(Cause, Context, Run.Continue, Run.StopAsking);
    return Run.Continue;
}

// Normalises the arguments into a TAlterRun, then looks for the cheapest path that will do,
// testing the dearest first: AlterRecords, then AlterIndexes, then AlterDefinitions. The cursor
// must not be open on entry, since it is opened here and closed again on the way out.
void TDataCursor::AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                             bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                             int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncValue,
                             const TLocaleStringList *NewTextStopWords, const TCharSet &NewTextSpaceChars,
                             const TCharSet &NewTextIncludeChars, bool SuppressBackups, bool SendProgress,
                             bool SendDataLost, std::span<TFieldDefinition> NewFieldDefinitions, uint8_t NewIndexCount,
                             TIndexDefinitions &NewIndexDefinitions) {
    CheckTransaction();
    CheckNotOpen();
    CheckExclusive();
    CheckNotReadOnly();
    TAlterRun run;
    run.IndexPageSize = RoundUpToEight(NewIndexPageSize);
    run.BlobBlockSize = RoundUpToEight(NewBlobBlockSize);
    CheckTableDefinitions(NewEncrypted, NewPassword, NewLocaleID, run.IndexPageSize, run.BlobBlockSize,
                          NewFieldDefinitions, NewIndexCount, NewIndexDefinitions);
    if (FRemote) {
        // The server runs the change; the client answers its callbacks.
        const TTableLayout layout{.Fields = NewFieldDefinitions,
                                  .Indexes =
                                      std::span<const TIndexDefinition>(NewIndexDefinitions.data(), NewIndexCount + 1u),
                                  .TextIndex = NewIndexDefinitions[FullTextIndexPos],
                                  .LocaleID = NewLocaleID,
                                  .UserMajorVersion = NewUserMajorVersion,
                                  .UserMinorVersion = NewUserMinorVersion,
                                  .Description = std::string(NewDescription),
                                  .Encrypted = NewEncrypted,
                                  .Password = std::string(NewPassword),
                                  .IndexPageSize = run.IndexPageSize,
                                  .BlobBlockSize = run.BlobBlockSize,
                                  .LastAutoIncID = NewLastAutoIncValue};
        return FRemote->AlterTable(layout, NewTextStopWords, NewTextSpaceChars, NewTextIncludeChars, SuppressBackups,
                                   SendProgress, SendDataLost);
    }
    run.LocaleID = NewLocaleID;
    run.UserMajorVersion = NewUserMajorVersion;
    run.UserMinorVersion = NewUserMinorVersion;
    run.Encrypted = NewEncrypted;
    run.Password = NewPassword;
    run.Description = NewDescription;
    run.SuppressBackups = SuppressBackups;
    run.SendProgress = SendProgress;
    run.Fields = NewFieldDefinitions;
    run.IndexCount = NewIndexCount;
    run.Indexes = &NewIndexDefinitions;

    OpenCursor();
    // Runs on every way out, also while an error unwinds, where a second exception would end the
    // program. AlterRecords closes the cursor itself before it swaps the tables, so this may be
    // the second close.
    rtl::TAtExit close([&] {
        try {
            CloseCursor(false);
        } catch (...) {
            // The change's own error, if any, is the one to report.
        }
    });
    SelectIndex(NoIndexPos);
    TDataTable &table = OpenTable();
    run.StopWords.SetLocaleID(NewLocaleID);
    // A null list keeps the table's present stop words; they are still copied, into a list that
    // has the new locale.
    const TLocaleStringList &source = NewTextStopWords != nullptr ? *NewTextStopWords : GetTextStopWords();
    for (int32_t i = 0; i < source.Count(); ++i)
        run.StopWords.Add(source.Strings(i));
    // An empty set means "keep the table's own", so a set cannot be emptied by passing an empty
    // one. The same holds for the included characters.
    run.SpaceChars = IsEmptyCharSet(NewTextSpaceChars) ? GetTextSpaceChars() : NewTextSpaceChars;
    run.IncludeChars = IsEmptyCharSet(NewTextIncludeChars) ? GetTextIncludeChars() : NewTextIncludeChars;
    // -1 keeps the table's last automatic value; any other number replaces it.
    run.LastAutoInc = NewLastAutoIncValue == -1 ? table.GetLastAutoIncID() : NewLastAutoIncValue;

    const std::vector<TFieldDefinition> oldFields = PhysicalFieldDefinitions();
    // Each of these differences needs the records copied. The field counts are compared here too,
    // so the loop below can index both lists by the same position.
    bool rebuild = NewEncrypted != table.Encrypted() || NewPassword != Password() ||
                   run.IndexPageSize != table.IndexPageSize() || run.BlobBlockSize != table.BlobBlockSize() ||
                   NewLocaleID != FLocaleID || NewFieldDefinitions.size() != oldFields.size();
    // Fields are compared place by place; the first difference ends the loop, and a rebuild
    // already decided skips it.
    for (size_t i = 0; !rebuild && i < oldFields.size(); ++i)
        rebuild = FieldDefinitionChanged(oldFields[i], NewFieldDefinitions[i]);
    if (rebuild) {
        AlterRecords(run);
        return;
    }
    // A different index count settles it at once, so the loop below only asks the table for
    // positions it has.
    bool reindex = NewIndexCount != table.IndexCount() ||
                   !LocaleStringListsEqual(NewLocaleID, &run.StopWords, &GetTextStopWords()) ||
                   !(run.SpaceChars == GetTextSpaceChars()) || !(run.IncludeChars == GetTextIncludeChars());
    for (int32_t pos = PrimaryIndexPos; !reindex && pos <= NewIndexCount; ++pos)
        reindex = IndexDefinitionChanged(table.GetIndexDefinition(pos), NewIndexDefinitions[size_t(pos)],
                                         NewFieldDefinitions);
    // The text index is outside the loop's range and needs its own comparison.
    if (!reindex)
        reindex = IndexDefinitionChanged(table.GetIndexDefinition(FullTextIndexPos),
                                         NewIndexDefinitions[FullTextIndexPos], NewFieldDefinitions);
    if (reindex)
        AlterIndexes(run);
    else
        AlterDefinitions(run);
}

// The header and the definitions ------------------------------------------------------------

void TDataCursor::AlterDefinitions(TAlterRun &Run) {
    MaintenanceStep(TMaintenanceStep::UpdateDefinitions);
    // Read before the loop, which leaves position PrimaryIndexPos alone when the table made its
    // primary index itself.
    const bool automaticPrimary = OpenTable().AutoPrimaryIndex();
    for (int32_t pos = PrimaryIndexPos; pos <= Run.IndexCount; ++pos) {
        // The automatic primary index keeps its own key.
        if (pos == PrimaryIndexPos && automaticPrimary)
            continue;
        // A copy, because the mapping rewrites the key fields and the caller's definition must
        // stay as given.
        TIndexDefinition definition = (*Run.Indexes)[size_t(pos)];
        engine::MapKeyFieldsToPositions(DefinitionNames(), definition, Run.Fields);
        UpdateIndexDefinition(pos, definition);
    }
    for (size_t i = 0; i < Run.Fields.size(); ++i) {
        TFieldDefinition field = Run.Fields[i];
        // Stored field numbers are positions counted from 1: the entry at i = 0 gets 1, whatever
        // number the caller's entry carries. Only the copy is changed.
        field.FieldNum = static_cast<uint16_t>(i + 1);
        UpdatePhysicalFieldDefinitionByPos(static_cast<uint16_t>(i + 1), field);
    }
    UpdateDataHeader(Run.LocaleID, Run.UserMajorVersion, Run.UserMinorVersion, Run.Encrypted, Run.Password,
                     Run.Description, Run.IndexPageSize, Run.BlobBlockSize, Run.LastAutoInc);
    FlushBuffers(true, false, true, true, false);
    // Comes last, after the stored definitions have taken their new values.
    BuildFieldDefinitions();
}

// Rebuilding indexes --------------------------------------------------------------------------

void TDataCursor::AlterIndexes(TAlterRun &Run) {
    TDataTable &table = OpenTable();
    TDataDirectory &work = FDataDirectory;
    // Must come before the first index page is released or definition replaced: the catch block
    // below depends on this copy to undo them.
    InternalBackupIndex(work);
    // Marked: the positions whose trees are built anew over the records.
    uint32_t marked = 0;
    TRecordsBitmap dropped;
    bool wroteBlobs = false;
    try {
        const std::vector<TFieldDefinition> fields(Run.Fields.begin(), Run.Fields.end());
        // Puts the new definition at Pos and marks it for the record pass. A primary index without
        // key fields gets the automatic definition, which has no field names to map.
        auto install = [&](int32_t Pos) {
            TIndexDefinition definition = (*Run.Indexes)[size_t(Pos)];
            if (Pos == PrimaryIndexPos && definition.KeyFieldCount == 0)
                definition = MakeAutoPrimaryIndexDefinition();
            else
                engine::MapKeyFieldsToPositions(DefinitionNames(), definition, fields);
            SetIndexDefinition(Pos, definition);
            // One bit per position: positions 2 and 3 give 4 + 8 = 12, and 12 >> 3 & 1 is 1 again.
            // Positions must stay below 32.
            marked |= 1u << Pos;
        };
        // Loads the index at Pos and gives its pages back. It has to run before the definition at
        // Pos is replaced, while the definition still describes the tree being released.
        auto release = [&](int32_t Pos) {
            ReloadIndex(Pos);
            IndexTree().ReleaseIndexPages();
        };
        // Surplus indexes go from the highest down, so a deletion does not disturb the positions
        // still to be visited: from 5 to 3 indexes, 5 goes and then 4.
        for (int32_t pos = table.IndexCount(); pos > Run.IndexCount; --pos)
            DeleteIndexByPos(pos, false, true);
        // Taken before SetIndexCount changes the count, to part old positions from added ones.
        // Growing from 2 to 4, positions up to 2 are compared, while 3 and 4 are installed without
        // a release, having no old tree.
        const uint8_t kept = table.IndexCount();
        for (int32_t pos = PrimaryIndexPos; pos <= kept; ++pos)
            if (IndexDefinitionChanged(table.GetIndexDefinition(pos), (*Run.Indexes)[size_t(pos)], fields)) {
                release(pos);
                install(pos);
            }
        table.SetIndexCount(Run.IndexCount);
        for (int32_t pos = kept + 1; pos <= Run.IndexCount; ++pos)
            install(pos);
        // Worked out again because AlterTable only learned that some index differs, not whether
        // the text index does.
        const bool textChanged = !LocaleStringListsEqual(Run.LocaleID, &Run.StopWords, &GetTextStopWords()) ||
                                 !(Run.SpaceChars == GetTextSpaceChars()) ||
                                 !(Run.IncludeChars == GetTextIncludeChars()) ||
                                 IndexDefinitionChanged(table.GetIndexDefinition(FullTextIndexPos),
                                                        (*Run.Indexes)[FullTextIndexPos], fields);
        if (textChanged) {
            // Old pages first, then the new definition and parameters; all must be in place before
            // the pass makes text keys from the records.
            release(FullTextIndexPos);
            SetIndexDefinition(FullTextIndexPos, (*Run.Indexes)[FullTextIndexPos]);
            SetTextIndexParams(Run.StopWords, Run.SpaceChars, Run.IncludeChars);
            WriteTextIndexParams();
        }

        // Every marked unique index is asked first, so that a record either
        // has its keys in all marked indexes or in none: the violators
        // leave only after the pass, with every index restorable until then.
        const int32_t slots = table.PhysicalRecordsUsed();
        // Sized by slots, not live records, since a violator is noted under its slot number.
        dropped.SetNumOfBits(slots);
        std::vector<uint8_t> record(static_cast<size_t>(FRecordSize));
        TKeyBuffer key;
        for (int32_t number = 1; Run.Continue && number <= slots; ++number) {
            MaintenanceStep(TMaintenanceStep::ReindexRecords);
            if (!CopyLiveSlot(*this, number, record))
                continue;
            try {
                for (int32_t pos = PrimaryIndexPos; pos <= Run.IndexCount; ++pos)
                    if (((marked >> pos) & 1u) && IsUniqueIndex(pos)) {
                        // The selected index decides which key GetKeyValues builds and which tree
                        // is searched, so it is selected anew for each position.
                        SelectIndex(pos);
                        GetKeyValues(record.data(), key.data());
                        if (IsDuplicateKey(key.data()))
                            RaiseKeyViolation();
                    }
                for (int32_t pos = PrimaryIndexPos; pos <= Run.IndexCount; ++pos)
                    if ((marked >> pos) & 1u) {
                        SelectIndex(pos);
                        GetKeyValues(record.data(), key.data());
                        AddKey(key.data(), number);
                    }
                if (textChanged)
                    RebuildTextIndexKeys(record.data(), number);
            } catch (const EDUVUZOEngineError &error) {
                // A violator goes once the pass ended; another error is
                // only reported.
                const bool violation = error.ErrorCode() == DUVUZO_KEYVIOL;
                // OfferDataLoss stands first, so other errors are put to the user as well. The bit
                // is set only for a key violation after which the change goes on.
                if (OfferDataLoss(Run, violation ? dlKeyViolation : dlUnknown,
                                  violation ? error.ErrorIndexName() : std::string()) &&
                    violation)
                    dropped.SetBit(number);
            } catch (const std::exception &) {
                std::string context;
                DoDataLost(dlUnknown, context, Run.Continue, Run.StopAsking);
            }
            ReportProgress(*this, Run.SendProgress, number, slots, Run.LastReported);
        }
        // Thrown to reach the catch block, which restores the index file and then returns quietly
        // because Run.Continue is false.
        if (!Run.Continue)
            throw TStopped{};
        if (dropped.GetTotalBitsSet() > 0) {
            // The drops are one unit: an error before Commit leaves the scope uncommitted and goes
            // on to the catch block.
            TTableUndoScope undo(table);
            // DropRecord stands left of the ||, so it runs for each set bit even once wroteBlobs
            // is true. It is given marked because the pass added none of a violator's keys to
            // those indexes.
            for (int32_t number = 1; number <= dropped.NumOfBits(); ++number)
                if (dropped.IsBitSet(number))
                    wroteBlobs = DropRecord(number, marked) || wroteBlobs;
            undo.Commit();
        }
        FlushBuffers(true, false, dropped.GetTotalBitsSet() > 0, true, wroteBlobs);
    } catch (...) {
        // The old index file comes back whole; the data file was not touched.
        FreeAllBlobs(false, true);
        InternalRestoreIndex(work, false, true);
        // Follows the restore, so that pages buffered from the abandoned index are not taken for
        // the restored file's.
        FreeBuffers(false, true, true);
        // The stop words and character sets may already be the new ones. Clearing both flags keeps
        // them from being written and has the table's own read again.
        FTextParamsDirty = false;
        FTextParamsRead = false;
        if (!Run.Continue)
            return;
        throw;
    }
    // The first flag is true here and false in the catch block: the new index file stays instead
    // of the old one coming back.
    InternalRestoreIndex(work, true, Run.SuppressBackups || FDataDirectory.InMemory());
    // Steps seldom land on 100: with a step of 30 the loop sends 30, 60 and 90. An empty table
    // sends nothing in the loop, so its only report comes from here.
    if (Run.SendProgress && Run.LastReported != 100)
        DoProgress(100);
    // The header, description and field definitions are still the old ones, so the cheapest path
    // finishes the work.
    AlterDefinitions(Run);
}

// Copying every record into a new table ------------------------------------------------------

bool TDataCursor::ConvertRecord(TAlterRun &Run, TDataCursor &Target, const uint8_t *Old, uint8_t *New) {
    // Walks the old fields, not the new ones: a new field that no old field feeds keeps what
    // InitRecord gave it. Returns false only when the user chose to stop, leaving New half filled.
    const std::vector<TFieldDefinition> oldFields = PhysicalFieldDefinitions();
    std::vector<uint8_t> value;
    std::vector<uint8_t> content;
    for (size_t i = 0; i < oldFields.size(); ++i) {
        const TFieldDefinition &old = oldFields[i];
        const auto oldPos = static_cast<uint16_t>(i + 1);
        // Matching by number lets fields move or change name. With old fields 1, 2, 3 and new
        // entries numbered 3, 1, field 2 counts as deleted and field 3 feeds the first entry.
        auto match = std::find_if(Run.Fields.begin(), Run.Fields.end(),
                                  [&](const TFieldDefinition &Field) { return Field.FieldNum == old.FieldNum; });
        if (match == Run.Fields.end()) {
            // Asked for each live record, even if the field is blank in it, until the user stops
            // the questions or the change.
            if (!OfferDataLoss(Run, dlFieldDeletion, old.FieldName))
                return false;
            continue;
        }
        const TFieldDefinition &field = *match;
        bool blank = true;
        // Without a buffer this only learns whether the field is blank; the value is fetched
        // further down, once a buffer of the right size exists.
        GetPhysicalField(oldPos, Old, nullptr, blank);
        if (blank) {
            Target.PutField(field.FieldNum, New, nullptr);
            continue;
        }
        if (old.DataType == dtBlob) {
            // A BLOB converts only to a BLOB. For another type the loss is offered and the new
            // field stays as InitRecord left it.
            if (field.DataType != dtBlob) {
                if (!OfferDataLoss(Run, dlFieldConversion, old.FieldName))
                    return false;
                continue;
            }
            // The BLOB calls take a writable record, while Old is const and is still read for the
            // fields that follow.
            std::vector<uint8_t> copy(Old, Old + FRecordSize);
            int32_t size = 0;
            OpenBlob(oldPos, copy.data(), bmReadOnly, true, true, size);
            content.resize(static_cast<size_t>(size));
            int32_t read = 0;
            GetBlob(oldPos, copy.data(), 0, content.data(), size, read, true);
            FreeBlob(oldPos, copy.data(), true, true);
            int32_t newSize = 0;
            // Stays open in New. AlterRecords then appends the record, or frees its BLOBs if the
            // conversion stops or the append fails. Only the bytes really read are put.
            Target.OpenBlob(field.FieldNum, New, bmReadWrite, false, true, newSize);
            Target.PutBlob(field.FieldNum, New, 0, content.data(), read, false);
            continue;
        }
        // The conversion works in place, so the buffer must hold the larger form, plus a spare
        // byte: from 4 bytes to 21, it has 22, all zero at first.
        value.assign(size_t(std::max(old.DataSize, field.DataSize)) + 1, 0);
        GetPhysicalField(oldPos, Old, value.data(), blank);
        if (ConvertFieldValue(old.DataType, old.DataSize, old.DataDecimals, value.data(), value.size(),
                              field.DataDecimals, field.DataSize, field.DataType, rtl::FormatSettings())) {
            // Ends the text inside the new field: with a DataSize of 11, byte 10 becomes zero and
            // at most 10 bytes of text remain.
            if (field.DataType == dtString && field.DataSize > 0)
                value[size_t(field.DataSize) - 1] = 0;
            Target.PutField(field.FieldNum, New, value.data());
        } else if (!OfferDataLoss(Run, dlFieldConversion, old.FieldName)) {
            return false;
        }
    }
    return true;
}

// Builds the new structure as a temporary table in the same directory, fills it slot by slot
// through ConvertRecord, and swaps it in only after both cursors are closed. Until the swap the
// old table is only read, so a stop or an error just deletes the temporary one.
void TDataCursor::AlterRecords(TAlterRun &Run) {
    TDataTable &table = OpenTable();
    TDataDirectory &work = FDataDirectory;
    TDataSession &session = DataSession();
    // Asked before the new table is created, so a password the session already had is kept and a
    // new one is forgotten on every way out. An unencrypted table counts as known, so nothing is
    // deleted.
    const bool knewPassword = !Run.Encrypted || session.CheckForPassword(Run.Password);
    rtl::TAtExit forget([&] {
        if (!knewPassword)
            session.DeletePassword(Run.Password);
    });
    TDataCursor target(work);
    target.SetTableName(work.GetTempDataTableName());
    // Errors raised by the copy then name the table being altered, not the temporary one.
    target.SetErrorTableName(ProperTableName());
    target.SetExclusive(true);
    target.SetTemporary(false);
    target.SetAlteringStructure(true);
    const int32_t lastRecordID = table.GetLastRecordID();
    try {
        MaintenanceStep(TMaintenanceStep::CreateTable);
        target.CreateTable(Run.LocaleID, Run.UserMajorVersion, Run.UserMinorVersion, Run.Encrypted, Run.Password,
                           Run.Description, Run.IndexPageSize, Run.BlobBlockSize, Run.LastAutoInc, &Run.StopWords,
                           Run.SpaceChars, Run.IncludeChars, true, Run.Fields, Run.IndexCount, *Run.Indexes, true);
        // Copied records keep their old IDs, put in by PutRecordID below, and a copy must not fire
        // triggers as an insert would.
        target.SetSuppressRecordIDs(true);
        target.SetSuppressTriggers(true);
        target.SelectIndex(NoIndexPos);
        const int32_t slots = table.PhysicalRecordsUsed();
        // Two buffers, because the old and new record sizes can differ.
        std::vector<uint8_t> old(static_cast<size_t>(FRecordSize));
        std::vector<uint8_t> record(static_cast<size_t>(target.RecordSize()));
        for (int32_t number = 1; Run.Continue && number <= slots; ++number) {
            MaintenanceStep(TMaintenanceStep::CopyRecords);
            if (!CopyLiveSlot(*this, number, old))
                continue;
            target.InitRecord(record.data());
            if (!ConvertRecord(Run, target, old.data(), record.data())) {
                // Frees the BLOBs opened for the unfinished record. Run.Continue is already false
                // here, so the finishing steps after the loop are skipped.
                target.FreeAllBlobs(true, true);
                break;
            }
            PutRecordID(record.data(), GetRecordID(old.data()));
            try {
                target.AppendRecord(record.data(), false, true, false, false, false);
            } catch (const EDUVUZOEngineError &error) {
                // The refused record is left out, and its BLOBs must go before the next record is
                // converted. If the user stops instead, the loop's condition ends the copy.
                target.FreeAllBlobs(true, true);
                std::string context;
                const uint8_t cause = CauseOf(error, context);
                OfferDataLoss(Run, cause, context);
            } catch (const std::exception &) {
                target.FreeAllBlobs(true, true);
                OfferDataLoss(Run, dlUnknown, {});
            }
            FreeAllBlobs(false, true);
            ReportProgress(*this, Run.SendProgress, number, slots, Run.LastReported);
        }
        if (Run.Continue) {
            // Until now the new table's fields carried the old numbers, which ConvertRecord used
            // to address them; numbers 3, 1 can become 1, 2 only after the last record.
            target.RenumberFields();
            // A copied value may exceed the requested one: asked for 100 with 250 among the
            // records, the table continues from 250.
            target.SetLastAutoIncID(std::max(target.LastAutoIncID(), Run.LastAutoInc));
            // IDs were suppressed during the copy, so the old table's last one is carried over for
            // later records to continue from.
            target.SetLastRecordID(lastRecordID);
            target.FlushBuffers(true, false, true, true, true);
        }
        target.CloseCursor(false);
        CloseCursor(false);
    } catch (...) {
        Run.Continue = false;
        // A failure to close must not replace the error being handled, which is thrown on below.
        try {
            target.CloseCursor(false);
        } catch (...) {
        }
        // CreateTable itself may have failed, so there may be no table to delete.
        if (work.DataTableExists(target.TableName(), false, false))
            work.DeleteDataTable(target.TableName());
        throw;
    }
    // The user stopped: both cursors are closed, the partial copy is deleted and the old table
    // stays, without an error.
    if (!Run.Continue) {
        work.DeleteDataTable(target.TableName());
        return;
    }
    // The last argument is true only if backups are wanted and the directory is not in memory.
    SwapInTable(target, FDataDirectory, FTableName, !Run.SuppressBackups && !FDataDirectory.InMemory());
    if (Run.SendProgress && Run.LastReported != 100)
        DoProgress(100);
}

} // namespace engine
