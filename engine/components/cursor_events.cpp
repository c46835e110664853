/*
 * Passes a cursor's callbacks on to a dataset's events while one operation runs. Each installer
 * returns false for an unassigned event and otherwise registers a lambda with the cursor, handing
 * it the dataset's address as client data, which the lambda turns back into the Sender. A flag per
 * kind records what was installed, and the destructor uses those flags to undo it.
 */
#include "engine/components/cursor_events.h"

namespace engine {

TCursorEvents::~TCursorEvents() {
    // Only the kinds this object installed are cleared, so a callback of another kind already on
    // the cursor stays in place.
    if (FProgress)
        FCursor.SetProgressCallback(0, nullptr);
    if (FStepped)
        FCursor.SetSteppedProgressCallback(0, nullptr);
    if (FLog)
        FCursor.SetLogCallback(0, nullptr);
    if (FDataLost)
        FCursor.SetDataLostCallback(0, nullptr);
}

namespace {

TCallbackClientData ClientDataOf(TDUVUZODataSet &DataSet) {
    return reinterpret_cast<TCallbackClientData>(&DataSet);
}

TDUVUZODataSet &DataSetOf(TCallbackClientData ClientData) {
    return *reinterpret_cast<TDUVUZODataSet *>(ClientData);
}

} // namespace

bool TCursorEvents::Progress(const TDUVUZODataSet::TProgressEvent &Event) {
    if (!Event)
        return false;
    // The lambda holds the event by reference, not a copy, so the event must stay alive until the
    // destructor has removed the callback.
    FCursor.SetProgressCallback(ClientDataOf(FDataSet), [&Event](TCallbackClientData ClientData, uint16_t Percent) {
        Event(DataSetOf(ClientData), Percent);
    });
    FProgress = true;
    return true;
}

bool TCursorEvents::SteppedProgress(const TDUVUZODataSet::TSteppedProgressEvent &Event) {
    if (!Event)
        return false;
    FCursor.SetSteppedProgressCallback(ClientDataOf(FDataSet),
                                       [&Event](TCallbackClientData ClientData, std::string &Step, uint16_t Percent) {
                                           Event(DataSetOf(ClientData), Step, Percent);
                                       });
    FStepped = true;
    return true;
}

bool TCursorEvents::Log(const TDUVUZODataSet::TLogEvent &Event) {
    if (!Event)
        return false;
    FCursor.SetLogCallback(ClientDataOf(FDataSet), [&Event](TCallbackClientData ClientData, std::string &Message) {
        Event(DataSetOf(ClientData), Message);
    });
    FLog = true;
    return true;
}

bool TCursorEvents::DataLost(const TDUVUZODataSet::TDataLostEvent &Event) {
    if (!Event)
        return false;
    FCursor.SetDataLostCallback(ClientDataOf(FDataSet), [&Event](TCallbackClientData ClientData, uint8_t Cause,
                                                                 std::string &Context, bool &Continue,
                                                                 bool &StopAsking) {
        // Continue and StopAsking are passed by reference, so the handler's answers reach the
        // cursor directly.
        Event(DataSetOf(ClientData), static_cast<TDataLossCause>(Cause), Context, Continue, StopAsking);
    });
    FDataLost = true;
    return true;
}

} // namespace engine
