// An in-process database server on 127.0.0.1 at a free port, with its log
// records kept for the test, and a raw client built on the frame codec that
// claims any version and breaks the protocol on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/remote/log_record.h"
#include "engine/server/data_server.h"
#include "platform/net/tcp/tcp_client.h"
#include "scripted_server.h"
#include "temp_folder.h"

namespace engine::testing {

// Small limits, so that a compressed bomb is cheap to build.
inline constexpr TRemoteLimits TestLimits{1u << 20, 4u << 20};
// The server's limits in tests: TestLimits, and pauses after failed logins
// of a few milliseconds.
TServerLimits TestServerLimits();

// A 4-byte reply parameter as a number (a failure unless it has 4 bytes).
uint32_t U32(const std::string &Bytes);

// A right as the configuration stores it.
constexpr uint32_t Right(TDatabaseRight Value) {
    return 1u << Value;
}

class TServerFixture {
public:
    // Timeout: the configured seconds a connection may stay silent.
    explicit TServerFixture(uint16_t Timeout = 20, const TServerLimits &Limits = TestServerLimits());
    ~TServerFixture();

    TDataEngine Engine;
    testsupport::TempFolder Folder;
    std::unique_ptr<TDataServer> Server;

    uint16_t Port() const { return Server->MainPort(); }
    std::vector<TDataLogRecord> Records();
    std::vector<std::string> Texts();
    // Polls Condition until it holds or 20 seconds passed.
    static bool WaitFor(const std::function<bool()> &Condition);
    void SetSettings(const std::function<void(TServerConfig &)> &Change);

private:
    std::mutex FLogSection;
    std::vector<TDataLogRecord> FRecords;
};

struct TRawReply {
    uint16_t Code = 0;
    uint8_t Compression = 0;
    TParams Params;
};

class TRawClient {
public:
    // Connected to 127.0.0.1 at Port (0: not connected).
    explicit TRawClient(uint16_t Port);
    // Connected from the loopback address From (127.0.0.2: another address
    // of this machine, which the server sees as the client's).
    TRawClient(uint16_t Port, const std::string &From);
    ~TRawClient() { TDataEngine::CryptoFree(FCipher); }
    TRawClient(const TRawClient &) = delete;
    TRawClient &operator=(const TRawClient &) = delete;

    rtl::Currency Version = EngineVersion(429);
    bool Encrypted = false;
    std::string Process = "RAWPC4242";
    uint32_t ClientThread = 77;
    uint8_t Compression = 0;

    // A request frame as a client builds it (enciphered once connected
    // when Encrypted).
    std::string Frame(uint16_t Code, const TParams &Params);
    void Send(std::string_view Bytes);
    // The next reply, nullopt when the connection closed (or nothing came
    // for 20 seconds).
    std::optional<TRawReply> Read();
    TRawReply Request(uint16_t Code, const TParams &Params = {});
    // True when the server closes the connection within 20 seconds without
    // sending anything more.
    bool ClosedWithoutReply();

    // Request 0; the session id.
    uint32_t Connect();
    // Request 20 with a block enciphered with Key's digest.
    uint16_t Login(std::string_view User, std::string_view Password, std::string_view Key = "quirkmonday");
    static std::string LoginBlock(std::string_view User, std::string_view Password, std::string_view Key);

    net::TTcpClient Socket;

private:
    TDataEngine FEngine;
    void *FCipher = nullptr;
    bool FConnected = false;
};

// A's parameters followed by B's.
TParams Join(TParams A, const TParams &B);
// The parameters of a prepare as a client of that version sends them.
TParams PrepareParams(const TRawClient &Client, uint32_t Statement, const std::string &Text);
// The flags that end an execution as a client of that version sends them.
TParams ExecuteFlags(const TRawClient &Client, bool WantPlan);
// Creates, prepares, executes and frees a statement of Text on the
// database handle: the rows it affected, or -1 when a step failed.
int32_t ExecuteSQL(TRawClient &Client, uint32_t Database, const std::string &Text);

// Gives User the rights on the database Name, adding the entry when it is
// missing.
void SetDatabaseRights(TDataServer &Server, const std::string &Name, const std::string &User, uint32_t Rights);
// Request 60 on Name as the client's version sends it; the database handle
// (a failure unless the reply is 0).
uint32_t OpenDatabase(TRawClient &Client, const std::string &Name);

// The open descriptors of this process.
size_t DescriptorCount();

} // namespace engine::testing
