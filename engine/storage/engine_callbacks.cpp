// The engine object's side of the application's callbacks: full-text
// filters, custom functions, triggers, record errors and server procedures.
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/storage/data_engine.h"
#include "platform/rtl/case_map.h"

namespace engine {

// The pair is assigned here without a lock, as in the other plain setters below, so installing a
// callback must not overlap a call that reads the same pair. SetServerProcedureCallback is the one
// setter that can run beside its caller.
void TDataEngine::SetTextIndexFilterCallback(TCallbackClientData ClientData, TTextIndexFilterCallback Callback) {
    FTextIndexFilterCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetTextIndexTokenFilterCallback(TCallbackClientData ClientData,
                                                  TTextIndexTokenFilterCallback Callback) {
    FTextIndexTokenFilterCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetTriggerCallback(TCallbackClientData ClientData, TTriggerCallback Callback) {
    FTriggerCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetErrorCallback(TCallbackClientData ClientData, TErrorCallback Callback) {
    FErrorCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetGetCustomFunctionsCallback(TCallbackClientData ClientData, TGetCustomFunctionsCallback Callback) {
    FGetCustomFunctionsCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetCustomFunctionCallback(TCallbackClientData ClientData, TCustomFunctionCallback Callback) {
    FCustomFunctionCallback = {ClientData, std::move(Callback)};
}

// The result is a view into either Text or Filtered, so the caller must keep both alive and
// unchanged while using it. With a callback that turns "a-b" into "ab", Filtered becomes "ab" and
// the view points there; without a callback Filtered is not touched and the view is Text itself.
std::string_view TDataEngine::TextIndexFilter(const std::string &TableName, const std::string &FieldName,
                                              std::string_view Text, std::string &Filtered) {
    if (!FTextIndexFilterCallback)
        return Text;
    // The application's filter only ever changes what gets indexed: when it
    // fails, the text is indexed as it stands.
    try {
        // The callback edits a private copy, which is moved to Filtered only after it returns. A
        // callback that throws halfway leaves no partly edited text behind.
        std::string text(Text);
        FTextIndexFilterCallback.Function(FTextIndexFilterCallback.ClientData, TableName, FieldName, text);
        Filtered = std::move(text);
        return Filtered;
    } catch (...) {
        return Text;
    }
}

bool TDataEngine::TextIndexTokenFilter(const std::string &TableName, const std::string &FieldName,
                                       std::string_view TextIndexToken) {
    if (!FTextIndexTokenFilterCallback)
        return true;
    // Tokens are kept by default: a callback that never sets the flag leaves the token in the
    // index.
    bool include = true;
    try {
        std::string token(TextIndexToken);
        FTextIndexTokenFilterCallback.Function(FTextIndexTokenFilterCallback.ClientData, TableName, FieldName, token,
                                               include);
    } catch (...) {
        // The callback may have set the flag to false before it threw, so it is put back and the
        // token is kept.
        include = true;
    }
    return include;
}

void TDataEngine::Trigger(uint8_t TriggerType, TCallbackSession *Session, TDataDirectory *DataDirectory,
                          TDataCursor *DataCursor, int32_t RecordNumber, uint8_t *RecordBuffer,
                          uint8_t *OldRecordBuffer) {
    if (!FTriggerCallback)
        return;
    // The guard covers the whole callback and is released on an exception too. Unlike the text
    // filters, nothing is caught here: what a trigger throws reaches the code that fired it.
    TInsideEngineGuard inside(Session);
    FTriggerCallback.Function(FTriggerCallback.ClientData, TriggerType,
                              Session != nullptr ? Session->DataSession() : nullptr, DataDirectory, DataCursor,
                              RecordNumber, RecordBuffer, OldRecordBuffer);
}

// Response belongs to the caller and is written only by the callback. With no callback installed
// it comes back as it was passed in, so the caller must give it a meaningful value first.
void TDataEngine::Error(uint8_t ErrorType, TCallbackSession *Session, TDataDirectory *DataDirectory,
                        TDataCursor *DataCursor, int32_t RecordNumber, uint8_t *RecordBuffer, const std::exception &E,
                        uint8_t &Response) {
    if (!FErrorCallback)
        return;
    TInsideEngineGuard inside(Session);
    FErrorCallback.Function(FErrorCallback.ClientData, ErrorType, Session != nullptr ? Session->DataSession() : nullptr,
                            DataDirectory, DataCursor, RecordNumber, RecordBuffer, E, Response);
}

namespace {

// The procedure callback may be installed while the server's sessions call
// it: the setter swaps the pair and a caller copies it under this lock.
std::mutex &ProcedurePairSection() {
    // A local static is built on first use, and the language makes that step thread-safe. There is
    // one mutex for the process, shared by all engine objects.
    static std::mutex section;
    return section;
}

} // namespace

void TDataEngine::SetServerProcedureCallback(TCallbackClientData ClientData, TServerProcedureCallback Callback) {
    // Declared before the guard, so it is destroyed after the guard. The replaced callable, with
    // whatever it captured, is thus torn down once the lock is free, and a destructor that calls
    // back into these methods cannot deadlock.
    TCallbackPair<TServerProcedureCallback> old;
    std::lock_guard guard(ProcedurePairSection());
    old = std::exchange(FServerProcedureCallback, {ClientData, std::move(Callback)});
}

void TDataEngine::ServerProcedure(TCallbackSession *Session, const std::string &ProcedureName,
                                  const TProcedureParams &Params, TProcedureParams &Results) {
    // The copy keeps the callable alive for this call even when another thread installs a new one
    // meanwhile. The lock is held only for copying, so procedures can run at the same time and may
    // themselves replace the callback.
    TCallbackPair<TServerProcedureCallback> procedure;
    {
        std::lock_guard guard(ProcedurePairSection());
        procedure = FServerProcedureCallback;
    }
    if (!FIsServer || !procedure)
        return;
    TInsideEngineGuard inside(Session);
    procedure.Function(procedure.ClientData, Session != nullptr ? Session->DataSession() : nullptr, ProcedureName,
                       Params, Results);
}

void TDataEngine::LoadFunctionDefinitions() {
    // The old list goes first, so a missing callback, a callback that throws or a count that is
    // too large all leave the engine with no functions rather than with outdated ones.
    FreeFunctionDefinitions();
    if (!FGetCustomFunctionsCallback)
        return;
    std::vector<TFunctionDefinition> definitions(MaxFunctionDefinitions, TFunctionDefinition{});
    uint16_t count = 0;
    // The callback fills the array from index 0 and reports the number of entries in count. The
    // last argument is the highest usable index, not the size: for an array of 10 entries it would
    // be 9.
    FGetCustomFunctionsCallback.Function(FGetCustomFunctionsCallback.ClientData, count, definitions.data(),
                                         static_cast<uint16_t>(MaxFunctionDefinitions - 1));
    // Only the array's entries are ever read; a larger count is a fault of
    // the application, which learns of it instead of losing functions.
    if (count > MaxFunctionDefinitions)
        throw std::length_error("The application registers " + std::to_string(count) + " custom functions; at most " +
                                std::to_string(MaxFunctionDefinitions) + " can be registered");
    // The unused tail is cut off, so that the size of the list equals the number of registered
    // functions. Both lookups below rely on that.
    definitions.resize(count);
    definitions.shrink_to_fit();
    FFunctionDefinitions = std::move(definitions);
}

void TDataEngine::FreeFunctionDefinitions() {
    // Swapping with an empty temporary gives the memory back as well, which clear() would not do.
    // Pointers handed out by the lookups are invalid from here on.
    std::vector<TFunctionDefinition>().swap(FFunctionDefinitions);
}

const TFunctionDefinition *TDataEngine::GetFunctionDefinitionByPos(uint16_t FunctionIndex) const {
    // Positions count from 1. With three functions, 1 to 3 give entries 0 to 2, while 0 and 4 give
    // null.
    if (FunctionIndex == 0 || FunctionIndex > FFunctionDefinitions.size())
        return nullptr;
    return &FFunctionDefinitions[FunctionIndex - 1];
}

const TFunctionDefinition *TDataEngine::GetFunctionDefinitionByName(std::string_view NameOfFunction) const {
    // The list is searched in the order of registration, so of two entries with a matching name
    // the earlier one is found.
    for (const TFunctionDefinition &definition : FFunctionDefinitions)
        if (rtl::SameTextCp1252(definition.Name(), NameOfFunction))
            return &definition;
    return nullptr;
}

void TDataEngine::CustomFunction(const std::string &FunctionName, uint16_t ParamCount,
                                 std::span<const TFieldDefinition *const> ParamDefinitions, const uint8_t *ParamBuffer,
                                 uint8_t ResultType, uint32_t &ResultSize, std::unique_ptr<uint8_t[]> &ResultBuffer) {
    // Cleared before the callback test, so that without a callback the caller sees an empty buffer
    // and not the result of an earlier call. ResultSize is left alone in that case.
    ResultBuffer.reset();
    if (!FCustomFunctionCallback)
        return;
    FCustomFunctionCallback.Function(FCustomFunctionCallback.ClientData, FunctionName, ParamCount, ParamDefinitions,
                                     ParamBuffer, ResultType, ResultSize, ResultBuffer);
}

} // namespace engine
