// A loopback server for tests of the remote protocol's client side. It
// listens on 127.0.0.1 at a free port and plays one script per connection it
// accepts, in order, on a thread of its own. A script reads and writes raw
// bytes, or whole requests and replies through the frame codec, so that it
// can answer as a server would or break the protocol on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/remote/remote_frame.h"
#include "engine/storage/data_engine.h"

namespace engine::testing {

// Parameters as their bytes.
using TParams = std::vector<std::string>;

template <typename T> std::string Bytes(T Value) {
    std::string bytes(sizeof Value, '\0');
    std::memcpy(bytes.data(), &Value, sizeof Value);
    return bytes;
}

struct TScriptedRequest {
    TRequestHeader Header;
    TParams Params;
};

// What a scripted server tells a client that connects: its session id, its
// engine version and (a server of 4.23 or later) its build number.
struct TServerIdentity {
    int32_t SessionID = 7;
    rtl::Currency Version = EngineVersion(429);
    int32_t BuildNumber = 3;
};

// The key both ends use unless a test sets another.
inline constexpr std::string_view DefaultSessionPassword = "quirkmonday";

// The server's end of one connection.
class TScriptedPeer {
public:
    TScriptedPeer(int Handle, TDataEngine &Engine) : FHandle(Handle), FEngine(Engine) {}
    ~TScriptedPeer();
    TScriptedPeer(const TScriptedPeer &) = delete;
    TScriptedPeer &operator=(const TScriptedPeer &) = delete;

    // How this end writes and reads frames. The client's compression level
    // is taken from each request it reads.
    rtl::Currency ClientVersion = EngineVersion(429);
    uint8_t ClientCompression = 0;
    void *CryptoData = nullptr;

    // Exactly Count bytes, or what came before the client closed.
    std::string ReadBytes(size_t Count);
    // One whole raw frame as its header announces it; empty when the
    // client closed first.
    std::string ReadFrame();
    // The next request, opened; raises (failing the script) when none comes.
    TScriptedRequest ReadRequest();
    // True when the client closes within TimeoutMs (what it sends is dropped).
    bool WaitForClose(int TimeoutMs);
    // True when the client sends nothing (and does not close) for Ms.
    bool Quiet(int Ms);

    void Write(std::string_view Data);
    // A reply frame, as this end would build it.
    std::string ReplyFrame(uint16_t ResultCode, const TParams &Params);
    void Reply(uint16_t ResultCode, const TParams &Params = {}) { Write(ReplyFrame(ResultCode, Params)); }
    // A callback in the middle of a request: result 11284, the kind, then Params.
    void Callback(uint16_t Type, const TParams &Params = {});
    void Close();

    // A server's side of sessions --------------------------------------------------
    // Reads the connect request (0), takes the client's version from it and
    // accepts it as Server: the session id, the version and, from a 4.23
    // server, the build number.
    TScriptedRequest AcceptConnect(const TServerIdentity &Server = {});
    // Reads a login request (20): the user name and the password of its
    // block, deciphered with the key of Password as a server does.
    std::pair<std::string, std::string> ReadLogin(std::string_view Password = DefaultSessionPassword);
    // AcceptConnect, then ReadLogin answered with 0.
    void AcceptSession(const TServerIdentity &Server = {});
    // The next request that is not a ping.
    TScriptedRequest ReadRequestSkippingPings();
    // This end's frames are enciphered with the key of Password from now on.
    void EncryptWith(std::string_view Password = DefaultSessionPassword);
    // An error reply without names, as a server refuses a request.
    void Refuse(uint16_t ErrorCode);

private:
    int FHandle;
    TDataEngine &FEngine;
    void *FCipher = nullptr;
};

class TScriptedServer {
public:
    using TScript = std::function<void(TScriptedPeer &)>;
    // The server signs its frames with the digest of Signature.
    explicit TScriptedServer(std::vector<TScript> Scripts, std::string_view Signature = DefaultEngineSignature);
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer &) = delete;
    TScriptedServer &operator=(const TScriptedServer &) = delete;

    uint16_t Port() const { return FPort; }
    // Waits until every script has run.
    void Join();
    // Whether a client connected that no script took (after Join).
    bool PendingConnection();

private:
    void Run(std::vector<TScript> Scripts);

    TDataEngine FEngine;
    int FListener = -1;
    uint16_t FPort = 0;
    std::thread FThread;
};

// A reply whose header announces a parameter area longer than the frame.
std::string AreaBeyondTheFrame(TScriptedPeer &Peer);

// Bytes from hex, and parameters from hex separated by commas ("-" for none).
std::string FromHex(std::string_view Hex);
TParams ParamsFromHex(std::string_view List);

} // namespace engine::testing
