// Cached updates: a cursor's records copied into a private temporary table,
// edited there, and the changed records applied to the real table later
// through a mode-2 table stream.
#include <vector>

#include "engine/cursors/copy_layout.h"
#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_session.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

void TDataCursor::CreateCachedUpdatesCopy() {
    try {
        if (FCacheDataSession == nullptr)
            FCacheDataSession = StartDataSession(DataEngine());
        FCacheDataDirectory = FCacheDataSession->OpenDataDirectory("", FCacheDataSession->GetPrivateDirectory(), false);
        FCacheDataCursor = std::make_unique<TDataCursor>(*FCacheDataDirectory);
        TDataCursor &copy = *FCacheDataCursor;
        TCopyLayout layout;
        const bool mapped = MapsItsOwnTable();
        if (mapped)
            MappedFieldsLayout(layout);
        else
            VisibleFieldsLayout(layout, true);
        copy.SetTableName(FCacheDataDirectory->GetTempDataTableName());
        // The private session holds an encrypted table's password only
        // while the copy is made and opened.
        const std::string password = Encrypted() ? Password() : std::string();
        const bool lent = !password.empty() && !FCacheDataSession->CheckForPassword(password);
        if (lent)
            FCacheDataSession->AddPassword(password);
        rtl::TAtExit takeBack([&] {
            if (lent)
                FCacheDataSession->DeletePassword(password);
        });
        CreateCopyTarget(copy, layout);
        // Nothing of the copy is written back when it closes.
        copy.SetTemporary(true);
        copy.DataTable()->SetTemporary(true);
        copy.SetSuppressRecordIDs(false);
        copy.SetCachedUpdates(true);
        if (IsPhysicalNavigation()) {
            copy.SetIndexPos(NoIndexPos);
        } else {
            try {
                copy.SetIndexName(IndexName());
            } catch (const EDUVUZOEngineError &e) {
                // An index over a hidden field has no copy: the copy keeps
                // its primary order.
                if (e.ErrorCode() != DUVUZO_INVALIDINDEXNAME)
                    throw;
                copy.SetIndexPos(PrimaryIndexPos);
            }
        }
        if (mapped)
            copy.TakeFieldMapping(*this);
    } catch (...) {
        CloseCachedUpdates();
        throw;
    }
}

void TDataCursor::MappedFieldsLayout(TCopyLayout &Layout) {
    const uint16_t physicalCount = GetPhysicalFieldCount();
    // Map takes a table field's number to the copy's field over it.
    std::vector<uint16_t> map(size_t(physicalCount) + 1, 0);
    for (uint16_t number = 1; number <= FieldCount(); ++number) {
        TFieldDefinition field = *GetFieldDefinition(number);
        if (field.ExpressionField)
            continue;
        field.Hidden = false;
        const uint16_t added = Layout.AddPlainField(field, number);
        // A stored field of the mapping reads the table's field at its offset.
        for (uint16_t physical = 1; physical <= physicalCount; ++physical)
            if (map[physical] == 0 && GetPhysicalFieldDefinition(physical)->Offset == field.Offset)
                map[physical] = added;
    }
    MapLayoutIndexes(Layout, map);
}

void TDataCursor::TakeFieldMapping(TDataCursor &Source) {
    std::vector<TFieldDefinition> fields;
    std::vector<TExpTree> trees;
    // The copy's table holds the stored fields of the mapping in its order.
    uint16_t stored = 0;
    for (uint16_t number = 1; number <= Source.FieldCount(); ++number) {
        TFieldDefinition field = *Source.GetFieldDefinition(number);
        if (field.ExpressionField) {
            trees.emplace_back(CopyExpression(field.ExpressionTokens));
            field.ExpressionTokens = trees.back().get();
        } else {
            field.Offset = GetPhysicalFieldDefinition(++stored)->Offset;
        }
        fields.push_back(std::move(field));
    }
    SetFieldMapping(fields);
    FMappedExpressionTrees = std::move(trees);
}

TDataCursor *TDataCursor::GetCachedUpdatesCursor() {
    if (!FCacheDataCursor)
        CreateCachedUpdatesCopy();
    PopulateCachedUpdates();
    return FCacheDataCursor.get();
}

void TDataCursor::PopulateCachedUpdates() {
    TDataCursor &copy = *FCacheDataCursor;
    // Loaded as the copy's original records, not as its changes.
    copy.SetCachedUpdates(false);
    rtl::TAtExit settle([&] {
        copy.SetCachedUpdates(true);
        try {
            copy.ForceRefresh();
        } catch (...) {
            // The fill's own error is the one to report.
        }
    });
    std::vector<uint8_t> stream;
    // The hidden columns of a mapping are what its calculated fields read.
    if (MapsItsOwnTable())
        WriteStream(stream, 1, false, true);
    else
        SaveToStream(stream, 1, false);
    copy.EmptyTable();
    copy.LoadFromStream(stream, 1, false, false);
    copy.SetLastAutoIncID(LastAutoIncID());
}

void TDataCursor::ApplyCachedUpdatesToCursor(TDataCursor &DestCursor, [[maybe_unused]] bool SendErrors) {
    if (!FCachedUpdates)
        return;
    std::vector<uint8_t> stream;
    SaveToStream(stream, 2, false);
    DestCursor.LoadFromStream(stream, 2, false, false);
}

void TDataCursor::CloseCachedUpdates() {
    if (FCacheDataCursor) {
        std::unique_ptr<TDataCursor> copy = std::move(FCacheDataCursor);
        copy->CloseCursor(true);
        // A temporary table is only left unwritten by its close: its
        // files go here.
        if (FCacheDataDirectory != nullptr && FCacheDataDirectory->DataTableExists(copy->TableName(), false, false))
            FCacheDataDirectory->DeleteDataTable(copy->TableName());
    }
    if (FCacheDataDirectory != nullptr) {
        TDataDirectory *directory = FCacheDataDirectory;
        FCacheDataDirectory = nullptr;
        FCacheDataSession->CloseDataDirectory(directory);
    }
    if (FCacheDataSession != nullptr) {
        TDataSession *session = FCacheDataSession;
        FCacheDataSession = nullptr;
        DataEngine().CloseDataSession(session);
    }
}

} // namespace engine
