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

// The server's end of one connection.
class TScriptedPeer {
public:
    TScriptedPeer(int Handle, TDataEngine &Engine) : FHandle(Handle), FEngine(Engine) {}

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

    void Write(std::string_view Data);
    // A reply frame, as this end would build it.
    std::string ReplyFrame(uint16_t ResultCode, const TParams &Params);
    void Reply(uint16_t ResultCode, const TParams &Params = {}) { Write(ReplyFrame(ResultCode, Params)); }
    // A callback in the middle of a request: result 11284, the kind, then Params.
    void Callback(uint16_t Type, const TParams &Params = {});
    void Close();

private:
    int FHandle;
    TDataEngine &FEngine;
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

private:
    void Run(std::vector<TScript> Scripts);

    TDataEngine FEngine;
    int FListener = -1;
    uint16_t FPort = 0;
    std::thread FThread;
};

// Bytes from hex, and parameters from hex separated by commas ("-" for none).
std::string FromHex(std::string_view Hex);
TParams ParamsFromHex(std::string_view List);

} // namespace engine::testing
