// A dataset's progress, log and data-lost events lent to a cursor for one
// operation: each callback converts the cursor's texts, calls the event and
// lets the cursor go on. The cursor is given only the kinds whose events are
// assigned, and every callback installed goes when the scope ends.
#pragma once

#include "engine/components/cursor_dataset.h"

namespace engine {

class TCursorEvents {
public:
    TCursorEvents(TDataCursor &Cursor, TDUVUZODataSet &DataSet) : FCursor(Cursor), FDataSet(DataSet) {}
    ~TCursorEvents();
    TCursorEvents(const TCursorEvents &) = delete;
    TCursorEvents &operator=(const TCursorEvents &) = delete;

    // Each returns whether the event is assigned, which is what the cursor's
    // "send" flag for that kind says.
    bool Progress(const TDUVUZODataSet::TProgressEvent &Event);
    bool SteppedProgress(const TDUVUZODataSet::TSteppedProgressEvent &Event);
    bool Log(const TDUVUZODataSet::TLogEvent &Event);
    bool DataLost(const TDUVUZODataSet::TDataLostEvent &Event);

private:
    TDataCursor &FCursor;
    TDUVUZODataSet &FDataSet;
    bool FProgress = false, FStepped = false, FLog = false, FDataLost = false;
};

} // namespace engine
