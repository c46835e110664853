// The table's part of an all-or-nothing change: one undo scope over each of
// its open files, the outermost of nested scopes acting.
#include "engine/sessions/data_table.h"

namespace engine {

template <typename TAction> void TDataTable::ForEachOpenFile(TAction Action) {
    if (FDataFile->IsOpen())
        Action(static_cast<TBufferedFile &>(*FDataFile));
    if (FIndexFile->IsOpen())
        Action(static_cast<TBufferedFile &>(*FIndexFile));
    if (HasBlobs() && FBlobFile->IsOpen())
        Action(static_cast<TBufferedFile &>(*FBlobFile));
}

void TDataTable::StartUndo() {
    if (!Local())
        return;
    if (FUndoDepth++ > 0)
        return;
    ForEachOpenFile([](TBufferedFile &File) { File.StartUndo(); });
}

void TDataTable::CommitUndo() {
    EndUndo(true);
}

void TDataTable::RollbackUndo() {
    EndUndo(false);
}

void TDataTable::EndUndo(bool Keep) {
    if (!Local() || FUndoDepth == 0)
        return;
    if (--FUndoDepth > 0)
        return;
    // Blocks put back change the records without moving a stamp.
    if (!Keep)
        NoteChange();
    ForEachOpenFile([Keep](TBufferedFile &File) {
        if (Keep)
            File.CommitUndo();
        else
            File.RollbackUndo();
    });
}

} // namespace engine
