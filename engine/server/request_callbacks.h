// The callbacks a long request installs on the engine object it drives (a
// database, a cursor or a statement), so that the engine's progress, log lines and
// questions reach the client as callback messages while the request is still
// open. Each kind is installed only when the client asked for it; every kind
// the object has is removed again when the request ends, however it ends.
#pragma once

#include <string>

#include "engine/remote/remote_params.h"
#include "engine/remote/request_codes.h"
#include "engine/server/request_context.h"
#include "engine/server/server_thread.h"

namespace engine {

template <typename Owner> class TRequestCallbacks {
public:
    TRequestCallbacks(TServerRequest &Request, Owner &Object) : FThread(Request.Thread()), FObject(Object) {}
    ~TRequestCallbacks() {
        FObject.SetSteppedProgressCallback(0, nullptr);
        FObject.SetLogCallback(0, nullptr);
        if constexpr (requires { FObject.SetProgressCallback(0, nullptr); })
            FObject.SetProgressCallback(0, nullptr);
        if constexpr (requires { FObject.SetDataLostCallback(0, nullptr); })
            FObject.SetDataLostCallback(0, nullptr);
        if constexpr (requires { FObject.SetAbortProgressCallback(0, nullptr); })
            FObject.SetAbortProgressCallback(0, nullptr);
        if constexpr (requires { FObject.SetCacheErrorCallback(0, nullptr); })
            FObject.SetCacheErrorCallback(0, nullptr);
    }
    TRequestCallbacks(const TRequestCallbacks &) = delete;
    TRequestCallbacks &operator=(const TRequestCallbacks &) = delete;

    // Kind 2: the percentage done; nothing is awaited.
    void Progress(bool Wanted) {
        if (!Wanted)
            return;
        TServerThread &thread = FThread;
        FObject.SetProgressCallback(0, [&thread](TCallbackClientData, uint16_t PercentDone) {
            thread.SendCallback(
                CallbackProgress, [&](TParamWriter &Writer) { Writer.PackValue(PercentDone); }, false);
        });
    }

    // Kind 3: the percentage done and the abort flag; the client's answer
    // replaces the flag, a missing answer leaves it.
    void AbortProgress(bool Wanted) {
        if (!Wanted)
            return;
        TServerThread &thread = FThread;
        FObject.SetAbortProgressCallback(0, [&thread](TCallbackClientData, uint16_t PercentDone, bool &Abort) {
            if (thread.Terminated()) {
                Abort = true;
                return;
            }
            thread.SendCallback(
                CallbackAbortProgress,
                [&](TParamWriter &Writer) {
                    Writer.PackValue(PercentDone);
                    Writer.PackValue<uint8_t>(Abort ? 1 : 0);
                },
                true, [&](TParamReader &Answer) { Abort = Answer.UnpackBoolean(); });
        });
    }

    // Kind 4: the step's name and its percentage; nothing is awaited.
    void SteppedProgress(bool Wanted) {
        if (!Wanted)
            return;
        TServerThread &thread = FThread;
        FObject.SetSteppedProgressCallback(0, [&thread](TCallbackClientData, std::string &Step, uint16_t Percent) {
            thread.SendCallback(
                CallbackSteppedProgress,
                [&](TParamWriter &Writer) {
                    Writer.PackString(CutParam(Step));
                    Writer.PackValue(Percent);
                },
                false);
        });
    }

    // Kind 5: one log line; nothing is awaited.
    void Log(bool Wanted) {
        if (!Wanted)
            return;
        TServerThread &thread = FThread;
        FObject.SetLogCallback(0, [&thread](TCallbackClientData, std::string &Line) {
            thread.SendCallback(
                CallbackLog, [&](TParamWriter &Writer) { Writer.PackString(CutParam(Line)); }, false);
        });
    }

    // Kind 6: what would be lost; the client decides whether the change
    // goes on, and a missing answer stops it.
    void DataLost(bool Wanted) {
        if (!Wanted)
            return;
        TServerThread &thread = FThread;
        FObject.SetDataLostCallback(
            0, [&thread](TCallbackClientData, uint8_t Cause, std::string &ContextInfo, bool &GoOn, bool &StopAsking) {
                if (thread.Terminated()) {
                    GoOn = false;
                    return;
                }
                bool answered = thread.SendCallback(
                    CallbackDataLost,
                    [&](TParamWriter &Writer) {
                        Writer.PackValue(Cause);
                        Writer.PackString(CutParam(ContextInfo));
                        Writer.PackValue<uint8_t>(GoOn ? 1 : 0);
                        Writer.PackValue<uint8_t>(StopAsking ? 1 : 0);
                    },
                    true,
                    [&](TParamReader &Answer) {
                        GoOn = Answer.UnpackBoolean();
                        StopAsking = Answer.UnpackBoolean();
                    });
                if (!answered)
                    GoOn = false;
            });
    }

    // Kind 8: a change that failed, with the new and old record, the
    // record number, the operation and the error; the client's response
    // decides what the engine does, a missing answer leaves 0.
    void CacheError(bool Wanted) {
        if (!Wanted)
            return;
        TServerThread &thread = FThread;
        FObject.SetCacheErrorCallback(0, [&thread](TCallbackClientData, int32_t RecordNumber, uint16_t RecordSize,
                                                   const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer,
                                                   const std::exception &Error, uint8_t OperationType, bool Retrying,
                                                   uint8_t &Response) {
            Response = 0;
            if (thread.Terminated())
                return;
            thread.SendCallback(
                CallbackCacheError,
                [&](TParamWriter &Writer) {
                    Writer.Pack(RecordBuffer, RecordSize);
                    Writer.Pack(OldRecordBuffer, RecordSize);
                    Writer.PackValue(RecordNumber);
                    Writer.PackValue(OperationType);
                    if (thread.ClientVersion() >= CacheRetryingVersion)
                        Writer.PackValue<uint8_t>(Retrying ? 1 : 0);
                    thread.PackException(Error);
                },
                true, [&](TParamReader &Answer) { Response = Answer.UnpackValue<uint8_t>(); });
        });
    }

private:
    TServerThread &FThread;
    Owner &FObject;
};

} // namespace engine
