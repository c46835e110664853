/*
 * Turns each operation of a statement into one request to the server and hands the reply back to
 * the owning statement. The server's id for the statement comes from the creation request and
 * leads every later one, so creation has to run first. While a request runs, a receive loop passes
 * the server's callbacks to those installed on the statement and stops at the final reply. Replies
 * are read by position, and the server's engine version decides which values they hold, so packing
 * and unpacking must keep their order. An execution can carry the first read of a canned result
 * with it, and then has two replies to account for.
 */
#include "engine/sql/remote_statement.h"

#include <exception>

#include "engine/cursors/remote_cursor.h"
#include "engine/remote/remote_channel.h"
#include "engine/remote/remote_params.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/request_codes.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"

namespace engine {

namespace {

// Servers from this version send a prepared statement's table name.
constexpr rtl::Currency TableNameVersion = EngineVersion(401);
// Servers from this version place a canned result at its start with each
// execution and answer a request that came behind it after it, whole.
constexpr rtl::Currency ReadWithExecutionVersion = EngineVersion(429);

} // namespace

TRemoteSession &TRemoteStatement::Session() const {
    return FStatement.DataSession().RemoteSession();
}

// Puts the statement's id in front of what Pack writes; without a Pack, as when freeing, the id
// travels alone. Without an Exchange the request is sent and answered through Receive.
void TRemoteStatement::Request(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                               const std::function<void(TParamReader &)> &Read, bool WithID,
                               const std::function<void()> &Exchange) {
    Session().RunRequest(
        Code,
        [&](TParamWriter &Writer) {
            // Creation passes false here: the id is what its reply is going to bring.
            if (WithID)
                Writer.PackValue(FRemoteID);
            if (Pack)
                Pack(Writer);
        },
        Read, Exchange ? Exchange : [this] { Session().Channel().SendReceive([this] { Receive(); }); });
}

// Takes one message per turn. A result code other than DUVUZO_REMOTECALLBACK, success or failure,
// marks the final reply and is left in the channel for the caller. Each callback's values are
// unpacked before the installed function is looked up, so a message is consumed in the same way
// when nobody listens.
void TRemoteStatement::Receive() {
    TRemoteChannel &channel = Session().Channel();
    for (;;) {
        uint16_t callbackType = 0;
        channel.Receive(callbackType);
        if (channel.GetResultCode() != DUVUZO_REMOTECALLBACK)
            return;
        switch (callbackType) {
        case CallbackProgress: {
            const auto percentDone = channel.UnpackValue<uint16_t>();
            if (auto &callback = FStatement.FProgressCallback)
                callback.Function(callback.ClientData, percentDone);
            break;
        }
        case CallbackAbortProgress: {
            const auto percentDone = channel.UnpackValue<uint16_t>();
            // The server sends its own value for the answer; it goes back unchanged when no
            // callback is installed or the callback leaves it alone.
            bool abort = channel.UnpackBoolean();
            if (auto &callback = FStatement.FAbortProgressCallback)
                callback.Function(callback.ClientData, percentDone, abort);
            // Unlike the progress, stepped progress and log messages, this one is answered before
            // the loop receives again.
            channel.BeginCallbackResponse().PackValue<uint8_t>(abort ? 1 : 0);
            channel.SendCallbackResponse();
            break;
        }
        case CallbackSteppedProgress: {
            std::string step = channel.UnpackString();
            const auto percentDone = channel.UnpackValue<uint16_t>();
            if (auto &callback = FStatement.FSteppedProgressCallback)
                callback.Function(callback.ClientData, step, percentDone);
            break;
        }
        case CallbackLog: {
            std::string message = channel.UnpackString();
            if (auto &callback = FStatement.FLogCallback)
                callback.Function(callback.ClientData, message);
            break;
        }
        case CallbackDataLost:
            // Without an installed callback the answers stay as the channel handed them in.
            channel.AnswerDataLost([&](uint8_t Cause, std::string &ContextInfo, bool &GoOn, bool &StopAsking) {
                if (auto &callback = FStatement.FDataLostCallback)
                    callback.Function(callback.ClientData, Cause, ContextInfo, GoOn, StopAsking);
            });
            break;
        default:
            return;
        }
    }
}

void TRemoteStatement::CreateStatement() {
    const int32_t databaseID = FStatement.DataDirectory().RemoteID();
    int32_t remoteID = 0;
    Request(
        REQUEST_CREATESTMT, [&](TParamWriter &Writer) { Writer.PackValue(databaseID); },
        [&](TParamReader &Reader) { remoteID = Reader.UnpackValue<int32_t>(); }, false);
    // Assigned once the request has returned, so a creation that raises leaves the id at its
    // earlier value.
    FRemoteID = remoteID;
}

void TRemoteStatement::FreeStatement() noexcept {
    try {
        Request(REQUEST_FREESTMT, nullptr);
    } catch (...) {
        // The client's half goes whatever the server says.
    }
}

void TRemoteStatement::PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset) {
    // These flags fix the layout of both messages. A value packed for a server that does not
    // expect it, or read from one that did not send it, would shift everything behind it.
    const bool withOffsets = Session().RemoteEngineVersion() >= TextOffsetsVersion;
    const bool withCount = Session().RemoteEngineVersion() > ParameterCountAfterVersion;
    const bool withTableName = Session().RemoteEngineVersion() >= TableNameVersion;
    Request(
        REQUEST_PREPARESTMT,
        [&](TParamWriter &Writer) {
            // The text goes as its byte count and then the bytes, with no terminator.
            Writer.PackValue(static_cast<int32_t>(SQLText.size()));
            Writer.Pack(SQLText.data(), static_cast<uint32_t>(SQLText.size()));
            Writer.PackValue<uint8_t>(FStatement.WantLiveResult() ? 1 : 0);
            Writer.PackValue(FStatement.MaxNumOfRows());
            if (withOffsets) {
                Writer.PackValue(SQLLineOffset);
                Writer.PackValue(SQLColumnOffset);
            }
        },
        [&](TParamReader &Reader) {
            TRemotePrepared prepared;
            prepared.StatementType = Reader.UnpackValue<uint8_t>();
            prepared.IsLiveResult = Reader.UnpackBoolean();
            prepared.InplaceResult = Reader.UnpackBoolean();
            prepared.SelectAllColumns = Reader.UnpackBoolean();
            if (withCount)
                prepared.ParametersCount = Reader.UnpackValue<int32_t>();
            // The rest of the reply depends on the kind: a SELECT goes on with what its result
            // cursor is opened from, other kinds with the table name. TableName therefore stays
            // empty for a SELECT and for servers before TableNameVersion.
            if (prepared.StatementType == stSelect)
                FStatement.OpenRemoteResult(Reader, prepared.IsLiveResult, prepared.SelectAllColumns);
            else if (withTableName)
                prepared.TableName = Reader.UnpackString();
            // Comes last, so a result that fails to open leaves the statement without the new kind
            // and flags.
            FStatement.TakeRemotePrepared(prepared);
        });
}

TRemoteCursor *TRemoteStatement::ReadWithExecution(bool WantCallbacks) const {
    // Callbacks would have the server read their answers from the
    // connection, where the read would stand in the way.
    if (WantCallbacks || FStatement.StatementType() != stSelect ||
        Session().RemoteEngineVersion() < ReadWithExecutionVersion)
        return nullptr;
    TDataCursor *result = FStatement.ResultTable();
    // With no result cursor, or one that has no remote half or cannot take part now, the execution
    // goes alone.
    if (result == nullptr || result->Remote() == nullptr || !result->Remote()->CanReadWithExecution())
        return nullptr;
    return result->Remote();
}

void TRemoteStatement::ExecuteStatement(const std::function<void(TParamWriter &)> &PackParameters, bool GeneratePlan,
                                        std::string &PlanText, bool WantProgress, bool WantDataLost, bool WantLog) {
    // Decides twice: whether the plan flag is packed, and whether a plan may be looked for in the
    // reply.
    const bool planSent = Session().RemoteEngineVersion() >= StatementPlanVersion;
    // A canned result's first read goes in the same write: both replies
    // come in one wait.
    TRemoteCursor *reader = ReadWithExecution(WantProgress || WantDataLost || WantLog);
    Request(
        REQUEST_EXECUTESTMT,
        [&](TParamWriter &Writer) {
            PackParameters(Writer);
            if (planSent)
                Writer.PackValue<uint8_t>(GeneratePlan ? 1 : 0);
            Writer.PackValue<uint8_t>(WantProgress ? 1 : 0);
            Writer.PackValue<uint8_t>(WantDataLost ? 1 : 0);
            Writer.PackValue<uint8_t>(WantLog ? 1 : 0);
        },
        [&](TParamReader &Reader) {
            const double executionTime = Reader.UnpackValue<double>();
            const int32_t rowsAffected = Reader.UnpackValue<int32_t>();
            std::string plan;
            if (planSent && GeneratePlan) {
                const auto length = Reader.UnpackValue<int32_t>();
                // The length arrives signed; a negative one would turn into an enormous size in
                // the resize below.
                if (length < 0)
                    throw EDUVUZOEngineError(DUVUZO_UNCOMPRESS);
                plan.resize(static_cast<size_t>(length));
                Reader.UnpackExactly(plan.data(), static_cast<uint32_t>(length));
            }
            // The reply's fixed part ends here. What is left belongs to the refreshed result of a
            // SELECT or to the transaction being mirrored, so the kind taken at preparation picks
            // the reader.
            FStatement.TakeRemoteExecution(executionTime, rowsAffected);
            if (FStatement.StatementType() == stSelect)
                FStatement.RefreshRemoteResult(Reader);
            else
                MirrorTransaction(Reader);
            // Set after everything that may raise while reading the execution's reply, so the
            // caller's text changes only when that reply was taken in full; it becomes empty when
            // no plan was sent.
            PlanText = std::move(plan);
            if (reader != nullptr)
                reader->TakeReadWithExecution();
        },
        true,
        [&] {
            TRemoteChannel &channel = Session().Channel();
            if (reader != nullptr)
                channel.PackFollower(REQUEST_GETNEXTRECORD,
                                     [&](TParamWriter &Writer) { reader->PackReadWithExecution(Writer); });
            channel.SendReceive([this] { Receive(); });
            // On success the function above takes the read's reply, after the execution's own.
            if (reader == nullptr || channel.GetResultCode() == 0)
                return;
            // A failed execution: the read's reply still comes, and goes,
            // before the execution's error is raised.
            std::exception_ptr error;
            try {
                channel.CheckForException();
            } catch (...) {
                error = std::current_exception();
            }
            // Left unread, the read's reply would be the next thing received and be taken for the
            // answer to a later request.
            reader->DropReadWithExecution();
            if (error)
                std::rethrow_exception(error);
        });
}

// Called while an execution's reply is read, for kinds other than SELECT. Kinds that neither start
// nor end a transaction change nothing and read nothing.
void TRemoteStatement::MirrorTransaction(TParamReader &Reader) {
    TDataDirectory &database = FStatement.DataDirectory();
    switch (FStatement.StatementType()) {
    case stStartTransaction: {
        // Stays empty for servers before TransactionTablesVersion, whose reply has no list to
        // unpack.
        std::vector<std::string> tables;
        if (Session().RemoteEngineVersion() >= TransactionTablesVersion)
            tables = Reader.UnpackStringList();
        database.StartTransaction(true, tables);
        break;
    }
    case stRollbackTransaction:
        database.RollbackTransaction(true);
        break;
    case stCommitTransaction:
        database.CommitTransaction(false, true, true);
        break;
    default:
        break;
    }
}

void TRemoteStatement::SaveResultToTable(const std::string &NewDataDirectoryName, const std::string &NewTableName,
                                         bool SendProgress) {
    // No function reads the reply, so the names stay as the caller gave them. Progress messages
    // reach the installed callback through Receive while the copy runs.
    Request(REQUEST_SAVERESULT, [&](TParamWriter &Writer) {
        Writer.PackString(NewDataDirectoryName);
        Writer.PackString(NewTableName);
        Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
    });
}

} // namespace engine
