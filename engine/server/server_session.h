// A remote client session as the server keeps it: who the client is (user,
// address, process, thread, encryption), which connection serves it now,
// and the engine session in which everything the client opens lives. The
// session outlives its connection: a logged-in client that loses it keeps
// the session, dead, until it reconnects or the server removes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/server/handle_table.h"
#include "engine/storage/server_callbacks.h"
#include "platform/rtl/date_time.h"

namespace engine {

class TDataServer;
class TBaseThread;
class TDataSession;

class TBaseSession {
public:
    explicit TBaseSession(TDataServer &Server);
    virtual ~TBaseSession() = default;
    TBaseSession(const TBaseSession &) = delete;
    TBaseSession &operator=(const TBaseSession &) = delete;

    // The identifier clients and log records name the session by: random,
    // not 0, unique among the server's sessions.
    uint32_t ID() const { return FID; }
    void SetID(uint32_t Value) { FID = Value; }

    // The fields below are guarded by the server's session-list lock, except
    // that the thread bound to the session reads them freely. The binding is
    // changed only under that lock but read without it too: a connection
    // checks at each request that its session is still its own.
    rtl::TDateTime Created() const { return FCreated; }
    rtl::TDateTime LastConnected() const { return FLastConnected; }
    TBaseThread *Thread() const { return FThread.load(std::memory_order_acquire); }
    const std::string &UserName() const { return FUserName; }
    void SetUserName(const std::string &Value) { FUserName = Value; }
    const std::string &UserAddress() const { return FUserAddress; }
    const std::string &LastAddress() const { return FLastAddress; }
    const std::string &UserProcess() const { return FUserProcess; }
    uint32_t UserThread() const { return FUserThread; }
    bool IsEncrypted() const { return FIsEncrypted; }
    bool Connected() const { return Thread() != nullptr; }

    // Binds the session to the connection thread and takes the client's
    // identity from it.
    virtual void Connect(TBaseThread &Thread);
    // A session without a user: the logout notification, then unbinding.
    // A logged-in one with a thread: the disconnect notification, then
    // unbinding (which closes the connection). A dead one stays as it is.
    virtual void Disconnect();

    virtual void DisplayConnect() {}
    virtual void DisplayReconnect() {}
    virtual void DisplayLogin() {}
    virtual void DisplayLogout() {}
    virtual void DisplayDisconnect() {}

protected:
    TDataServer &FDataServer;

private:
    void Unbind();

    uint32_t FID = 0;
    rtl::TDateTime FCreated;
    rtl::TDateTime FLastConnected;
    std::atomic<TBaseThread *> FThread{nullptr};
    std::string FUserName;
    std::string FUserAddress;
    std::string FLastAddress;
    std::string FUserProcess;
    uint32_t FUserThread = 0;
    bool FIsEncrypted = false;
};

class TServerSession : public TBaseSession {
public:
    // Starts the engine session whose private folder is the configured
    // temporary folder.
    explicit TServerSession(TDataServer &Server);
    // Closes the engine session with everything the client left open.
    ~TServerSession() override;

    TDataSession *DataSession() const { return FDataSession; }
    // The handles the client names its databases, cursors and statements by.
    THandleTable &Handles() { return FHandles; }

    // Whether another session has waited for a lock of this session's
    // databases since it lost its connection, as the server's looks at the
    // lock waits on them tell (under the session-list lock). A connect
    // starts the watch again.
    bool WaitedFor() const { return FWaitedFor; }
    // Takes the waits on the databases in: any under way, or any begun
    // since the last look, means the session was waited for.
    void NoteLockWaits(uint32_t Waiting, uint64_t Begun);

    void Connect(TBaseThread &Thread) override;
    void Disconnect() override;
    void DisplayConnect() override;
    void DisplayReconnect() override;
    void DisplayLogin() override;
    void DisplayLogout() override;
    void DisplayDisconnect() override;

private:
    TDataSession *FDataSession = nullptr;
    TServerUserData FUserData = nullptr;
    THandleTable FHandles;
    bool FLockWaitsLooked = false;
    uint64_t FLockWaitsBegun = 0;
    bool FWaitedFor = false;
};

} // namespace engine
