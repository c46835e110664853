// Feeds raw bytes to a connection of the database server, as a client would
// send them: the connection's thread receives, opens and dispatches them
// and replies until the bytes run out. An input whose first byte is odd
// comes after a sound connect and login, so that the session requests are
// reached too. Sessions mix their handles with FuzzHandleKey, so that an
// input can name what it opened: the first object of a kind a session opens
// is (kind << 28 | 1 << 16) ^ FuzzHandleKey, kind 1 a database, 2 a cursor,
// 3 a statement; the client process is "FUZZPC1", whose "Memory" database
// the inputs work in. Nothing may crash, leak or read past a frame or a buffer,
// and every connection must end with its session settled.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/remote/remote_params.h"
#include "engine/remote/request_codes.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"
#include "platform/net/tcp/tcp_client.h"

using namespace engine;

namespace {

// Inputs past this size add nothing a smaller one cannot reach.
constexpr size_t MaxInput = 256 * 1024;
constexpr uint32_t FuzzHandleKey = 0x51A7E000;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::string Frame(TDataEngine &Engine, uint16_t Code, const std::vector<std::string> &Params) {
    TFrameBuffer buffer;
    TParamWriter writer(buffer);
    for (const std::string &param : Params)
        writer.Pack(param.data(), static_cast<uint32_t>(param.size()));
    TRequestHeader header;
    header.RequestCode = Code;
    header.RequestParamSize = writer.ParamSize();
    EndFrame(Engine, buffer, header, TFrameSettings{}, TRemoteLimits{});
    return std::string(reinterpret_cast<const char *>(buffer.Data()), header.TotalRequestSize);
}

template <typename T> std::string Bytes(T Value) {
    std::string bytes(sizeof Value, '\0');
    std::memcpy(bytes.data(), &Value, sizeof Value);
    return bytes;
}

struct Setup {
    std::string Folder;
    TDataEngine Engine;
    std::unique_ptr<TDataServer> Server;
    // A connect and a login of the user "ana".
    std::string Prefix;

    Setup() {
        char folder[] = "/tmp/server_fuzzer_XXXXXX";
        Check(::mkdtemp(folder) != nullptr);
        Folder = folder;
        Engine.PopulateLocales();
        Engine.Initialize("duvuzo.lck");
        Engine.SetIsServer(true);
        TServerSettings settings;
        settings.ServerConfigFileName = Folder + "/srv";
        Server = std::make_unique<TDataServer>(
            Engine, settings, TServerLimits{.Frames = {1u << 20, 4u << 20}, .LoginDelays = {.FirstMs = 0, .MaxMs = 0}});
        Server->SetHandleKey(FuzzHandleKey);
        TServerConfig config = Server->Configuration().GetServer();
        config.ConnectTimeout = 1;
        config.MaxDeadSessions = 0;
        config.TempDirectory = Folder;
        Server->Configuration().ModifyServer(config);
        Server->Configuration().AddUser("ana", "pw", "", false, 1000);
        Prefix = Frame(Engine, REQUEST_CONNECTPARAMS,
                       {Bytes<int64_t>(42900), Bytes<uint8_t>(0), "FUZZPC1", Bytes<uint32_t>(1)});
        std::string block(8, '\0');
        block[0] = 3;
        std::memcpy(block.data() + 1, "ana", 3);
        block[4] = 2;
        std::memcpy(block.data() + 5, "pw", 2);
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString("quirkmonday"), key);
        void *cipher = nullptr;
        uint32_t size = 0;
        Engine.CryptoInit(key, sizeof key, cipher, size);
        Engine.Encrypt(cipher, block.data(), static_cast<uint32_t>(block.size()));
        TDataEngine::CryptoFree(cipher);
        Prefix += Frame(Engine, REQUEST_LOGIN, {Bytes<uint32_t>(8), block});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Setup setup;
    if (size == 0 || size > MaxInput)
        return 0;
    std::string input = (data[0] & 1) != 0 ? setup.Prefix : std::string();
    input.append(reinterpret_cast<const char *>(data) + 1, size - 1);
    int ends[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < input.size()) {
            ssize_t n = ::send(ends[1], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(ends[1], SHUT_WR);
    });
    std::thread reader([&] {
        char piece[65536];
        while (::recv(ends[1], piece, sizeof piece, 0) > 0) {
        }
    });
    {
        net::TTcpClient connection;
        connection.Adopt(ends[0]);
        TServerThread thread(*setup.Server, connection);
        thread.Run();
    }
    writer.join();
    reader.join();
    ::close(ends[1]);
    // The connection is gone: no session of it stays connected.
    Check(setup.Server->GetServerConnectedSessionCount() == 0);
    setup.Server->RemoveDeadSessions();
    Check(setup.Server->GetServerSessionCount() == 0);
    return 0;
}
