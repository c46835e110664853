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
    } catch (...) {
        CloseCachedUpdates();
        throw;
    }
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
