// The remote half of a statement of a remote session. The server holds the
// statement under a numeric id and runs each operation on a local statement
// of its own; this object builds those requests, serves the progress, log
// and data-lost callbacks the server sends while one runs, and mirrors on
// the client's database the transactions the server's statement starts and
// ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class TParamReader;
class TParamWriter;
class TQueryStatement;
class TRemoteCursor;
class TRemoteSession;

class TRemoteStatement {
public:
    explicit TRemoteStatement(TQueryStatement &Statement) : FStatement(Statement) {}
    TRemoteStatement(const TRemoteStatement &) = delete;
    TRemoteStatement &operator=(const TRemoteStatement &) = delete;

    int32_t RemoteID() const { return FRemoteID; }

    // 790: the server makes a statement on the database and names it.
    void CreateStatement();
    // 820: the server frees it. Errors are swallowed: the statement goes
    // whatever the server says.
    void FreeStatement() noexcept;
    // 800: the server parses and prepares the text; the reply gives the
    // statement's kind, result flags, parameter count (servers after 4.03)
    // and, for a kind other than SELECT, its table (servers from 4.01).
    void PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
    // 810: the server runs the statement once. Execution time, rows
    // affected and the plan come back; the client's database follows a
    // transaction the statement started or ended.
    void ExecuteStatement(const std::function<void(TParamWriter &)> &PackParameters, bool GeneratePlan,
                          std::string &PlanText, bool WantProgress, bool WantDataLost, bool WantLog);
    // 830: the server copies the result set into a new table.
    void SaveResultToTable(const std::string &NewDataDirectoryName, const std::string &NewTableName, bool SendProgress);

private:
    TRemoteSession &Session() const;
    // One request with the statement's id first (unless WithID is false),
    // the server's callbacks served until the final reply; Exchange, when
    // given, sends it and reads the replies in its place.
    void Request(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                 const std::function<void(TParamReader &)> &Read = nullptr, bool WithID = true,
                 const std::function<void()> &Exchange = nullptr);
    void Receive();
    // The result cursor whose first read goes with an execution, or nullptr
    // when it must wait for the execution's reply.
    TRemoteCursor *ReadWithExecution(bool WantCallbacks) const;
    // The client's database after START TRANSACTION, ROLLBACK or COMMIT.
    void MirrorTransaction(TParamReader &Reader);

    TQueryStatement &FStatement;
    int32_t FRemoteID = 0;
};

} // namespace engine
