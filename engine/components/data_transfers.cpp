// The four transfers of a cursor-backed dataset: delimited text in and out
// and the engine's table stream in and out. The cursor does the work; the
// dataset chooses it, hands it the field list and its events, and shows the
// records again afterwards.
#include <memory>
#include <vector>

#include "engine/components/cursor_dataset.h"
#include "engine/components/cursor_events.h"
#include "platform/db/database_error.h"
#include "platform/rtl/streams.h"

namespace engine {

namespace {

// The most names a field list of a transfer holds: the cursor's list has
// room for no more.
constexpr size_t MaxTransferFields = 1023;

// A null list passes, since it stands for "every field". A list of 1023 names passes and one of
// 1024 raises, which also keeps the count within the uint16_t it is later cast to.
void CheckFieldListSize(const std::vector<std::string> *Names, TDUVUZODataSet &DataSet) {
    if (Names && Names->size() > MaxTransferFields)
        db::DatabaseError("A field list of " + std::to_string(Names->size()) + " names is longer than the " +
                              std::to_string(MaxTransferFields) + " a transfer takes",
                          &DataSet);
}

} // namespace

// Runs Body at once on the dataset's own cursor, so no transfer starts on a closed dataset or one
// without a handle. An exception from Body goes straight to the caller.
void TDUVUZODataSet::WithTransferCursor(const std::function<void(TDataCursor &)> &Body) {
    if (!Active() || !Handle())
        db::DatabaseError("Cannot perform this operation on a closed dataset", this);
    Body(*Handle());
}

// Reread is true after transfers that change records (import, load) and false after those that
// only read them (export, save). In both cases the cursor's position no longer counts as the
// dataset's.
void TDUVUZODataSet::ResyncAfterTransfer(bool Reread) {
    if (!Active())
        return;
    CursorPosChanged();
    if (!Reread)
        return;
    // With no current record there is no place to go back to, so the dataset starts at the first
    // record.
    if (IsEmpty()) {
        First();
        return;
    }
    // Tries to keep the user's place: the cursor goes back to the dataset's record and the buffers
    // are read again around it. An engine error on the way, as when that record is gone, falls
    // back to the first record; other exceptions pass on.
    try {
        UpdateCursorPos();
        Resync(false, false);
    } catch (const EDUVUZOEngineError &) {
        First();
    }
}

void TDUVUZODataSet::ImportTable(const std::string &FileToImport, char Delimiter, bool ReadHeaders,
                                 const std::vector<std::string> *FieldsToImport, const std::string &DateFormat,
                                 const std::string &TimeFormat, char DecSeparator) {
    // With headers the given list is not used at all, so its length does not matter.
    if (!ReadHeaders)
        CheckFieldListSize(FieldsToImport, *this);
    // A pending edit is settled before the cursor's records change beneath it. A closed dataset
    // skips this and gets its error from WithTransferCursor.
    if (Active())
        CheckBrowseMode();
    WithTransferCursor([&](TDataCursor &cursor) {
        // Copies, so that nothing the cursor does to its own definitions
        // reaches the list while it imports.
        std::vector<std::unique_ptr<TFieldDefinition>> copies;
        std::vector<const TFieldDefinition *> fields;
        if (!ReadHeaders) {
            // The copies own the definitions and fields points at them by the same index. Each
            // copy is a separate heap object, so the pointers stay good while the vector grows.
            auto take = [&](const TFieldDefinition *Definition) {
                copies.push_back(Definition ? std::make_unique<TFieldDefinition>(*Definition) : nullptr);
                fields.push_back(copies.back().get());
            };
            if (!FieldsToImport) {
                // Field numbers count from 1, so the last one equals FieldCount.
                for (uint16_t number = 1; number <= cursor.FieldCount(); ++number)
                    take(cursor.GetFieldDefinition(number));
            } else {
                // An unknown name becomes a null entry instead of being dropped, which keeps later
                // names in place: A, X, B without a field X gives A, null, B, and B is still
                // third.
                for (const std::string &name : *FieldsToImport)
                    take(cursor.FieldExists(name) ? cursor.GetFieldDefinitionByName(name) : nullptr);
            }
        }
        TCursorEvents events(cursor, *this);
        const bool progress = events.Progress(OnImportProgress);
        try {
            cursor.ImportTable(FileToImport, Delimiter, static_cast<uint16_t>(fields.size()), fields, DateFormat,
                               TimeFormat, DecSeparator, ReadHeaders, progress);
        } catch (...) {
            // A failed import may already have added records, so the dataset is reread here too
            // before the error goes on.
            ResyncAfterTransfer(true);
            throw;
        }
        ResyncAfterTransfer(true);
    });
}

void TDUVUZODataSet::ExportTable(const std::string &ExportToFile, char Delimiter, bool WriteHeaders,
                                 const std::vector<std::string> *FieldsToExport, const std::string &DateFormat,
                                 const std::string &TimeFormat, char DecSeparator) {
    // Unlike in an import, the list is checked and used whatever the header flag says.
    CheckFieldListSize(FieldsToExport, *this);
    if (Active())
        CheckBrowseMode();
    WithTransferCursor([&](TDataCursor &cursor) {
        std::vector<std::unique_ptr<TFieldDefinition>> copies;
        std::vector<const TFieldDefinition *> fields;
        auto take = [&](const TFieldDefinition &Definition) {
            copies.push_back(std::make_unique<TFieldDefinition>(Definition));
            fields.push_back(copies.back().get());
        };
        // Without a list the fields go out in field number order, otherwise in the order of the
        // list.
        if (!FieldsToExport) {
            for (uint16_t number = 1; number <= cursor.FieldCount(); ++number)
                take(*cursor.GetFieldDefinition(number));
        } else {
            for (const std::string &name : *FieldsToExport)
                take(*cursor.GetFieldDefinitionByName(name));
        }
        TCursorEvents events(cursor, *this);
        const bool progress = events.Progress(OnExportProgress);
        try {
            cursor.ExportTable(ExportToFile, Delimiter, static_cast<uint16_t>(fields.size()), fields, DateFormat,
                               TimeFormat, DecSeparator, WriteHeaders, progress);
        } catch (...) {
            ResyncAfterTransfer(false);
            throw;
        }
        ResyncAfterTransfer(false);
    });
}

// Loads the whole stream from its beginning, wherever it stood. The bytes are read before the
// cursor is touched, so a failed read leaves the records and the dataset's position as they were.
void TDUVUZODataSet::LoadFromStream(rtl::TStream &SourceStream) {
    if (Active())
        CheckBrowseMode();
    WithTransferCursor([&](TDataCursor &cursor) {
        std::vector<uint8_t> buffer(static_cast<size_t>(SourceStream.Size()));
        SourceStream.SetPosition(0);
        SourceStream.ReadBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
        TCursorEvents events(cursor, *this);
        const bool progress = events.Progress(OnLoadFromStreamProgress);
        try {
            cursor.LoadFromStream(buffer, 0, progress, false);
        } catch (...) {
            ResyncAfterTransfer(true);
            throw;
        }
        ResyncAfterTransfer(true);
    });
}

void TDUVUZODataSet::SaveToStream(rtl::TStream &DestStream) {
    if (Active())
        CheckBrowseMode();
    WithTransferCursor([&](TDataCursor &cursor) {
        // The cursor writes into memory first, so an error while saving leaves the destination
        // stream with its old content.
        std::vector<uint8_t> buffer;
        {
            TCursorEvents events(cursor, *this);
            cursor.SaveToStream(buffer, 0, events.Progress(OnSaveToStreamProgress));
        }
        ResyncAfterTransfer(false);
        // Emptying the stream first keeps the tail of a longer old content from staying behind the
        // new bytes.
        DestStream.SetSize(0);
        DestStream.SetPosition(0);
        DestStream.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
    });
}

} // namespace engine
