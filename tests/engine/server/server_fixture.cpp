/*
 * Runs a real data server inside the test process and talks to it over loopback sockets, frame by
 * frame. The fixture's constructor configures and starts the server, whose log callback appends to
 * a mutex-guarded list that tests read as copies. On the client side a request is packed into a
 * frame, sent whole, and its reply read back and split into parameters; the connect, login and
 * statement helpers all go through that one exchange. Frames are enciphered only after a
 * successful Connect, so Connect has to come before any other request on an encrypted client.
 */
#include "server_fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/remote/remote_params.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/errors/engine_error.h"

namespace engine::testing {

// EXPECT_EQ records a failure but does not stop the function, so the copy is capped at the real
// size. Two bytes fail the test, fill the first two bytes of value and leave the rest zero.
uint32_t U32(const std::string &Bytes) {
    uint32_t value = 0;
    EXPECT_EQ(Bytes.size(), 4u);
    std::memcpy(&value, Bytes.data(), std::min<size_t>(4, Bytes.size()));
    return value;
}

namespace {

constexpr int ReadWaitMs = 20000;

} // namespace

TServerLimits TestServerLimits() {
    TServerLimits limits;
    limits.Frames = TestLimits;
    limits.PreLoginDeadlineMs = 20000;
    limits.LoginDelays.FirstMs = 20;
    limits.LoginDelays.MaxMs = 80;
    return limits;
}

TServerFixture::TServerFixture(uint16_t Timeout, const TServerLimits &Limits) {
    // The engine's limits and locales, as a server process starts it (the
    // server object is made below, not by the engine).
    Engine.PopulateLocales();
    Engine.Initialize("duvuzo.lck");
    Engine.SetIsServer(true);
    // The callback captures this and may run on a server thread, hence the lock. Decoding happens
    // before the lock is taken, so it is held only for the append.
    Engine.ServerCallbacks().SetServerLogEventCallback(0, [this](TCallbackClientData, const uint8_t *Image) {
        TDataLogRecord record;
        DecodeLogRecord(Image, record);
        std::lock_guard guard(FLogSection);
        FRecords.push_back(record);
    });
    TServerSettings settings;
    settings.ServerName = "TESTSRV";
    settings.ServerMainAddress = "127.0.0.1";
    settings.ServerMainThreadCacheSize = 2;
    settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerConfigFileName = Folder.File("srv");
    Server = std::make_unique<TDataServer>(Engine, settings, Limits);
    // Where the sessions make their statements' result tables.
    std::filesystem::create_directories(Folder.File("tmp"));
    // Applied before StartMainServer, so the first session already finds the timeout and the
    // temporary folder.
    SetSettings([&](TServerConfig &Config) {
        Config.ConnectTimeout = Timeout;
        Config.TempDirectory = Folder.File("tmp");
    });
    Server->Configuration().AddUser("ana", "pw", "", false, 60);
    Server->StartMainServer();
}

TServerFixture::~TServerFixture() {
    // Members are destroyed in reverse order of declaration, which would end the log list and its
    // mutex before Server. Resetting here ends the server while the callback's targets still
    // exist.
    Server.reset();
}

void TServerFixture::SetSettings(const std::function<void(TServerConfig &)> &Change) {
    TServerConfig config = Server->Configuration().GetServer();
    Change(config);
    Server->Configuration().ModifyServer(config);
}

std::vector<TDataLogRecord> TServerFixture::Records() {
    std::lock_guard guard(FLogSection);
    return FRecords;
}

std::vector<std::string> TServerFixture::Texts() {
    std::vector<std::string> texts;
    // Records() returns a copy, so the lock is not held during the loop and the server can go on
    // logging.
    for (const TDataLogRecord &record : Records())
        texts.push_back(record.Text);
    return texts;
}

bool TServerFixture::WaitFor(const std::function<bool()> &Condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping. One that turns true after 25 ms is seen on about the fourth call, near 30 ms.
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Delegating to TRawClient(0) sets up the cipher and leaves Socket unopened. As the delegated
// constructor has then finished, a throw from this body still runs the destructor, which frees the
// cipher.
TRawClient::TRawClient(uint16_t Port, const std::string &From) : TRawClient(0) {
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, From.c_str(), &address.sin_addr);
    // The port is still zero here, so the system picks a free local one. The same structure is
    // refilled with the server's address only after the bind.
    bool bound = handle >= 0 && ::bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    address.sin_port = htons(Port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (!bound || ::connect(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // Socket has not adopted the handle yet, so it must be closed by hand.
        if (handle >= 0)
            ::close(handle);
        throw std::runtime_error("cannot connect from " + From);
    }
    Socket.Adopt(handle);
}

TRawClient::TRawClient(uint16_t Port) {
    if (Port != 0)
        Socket.Open("127.0.0.1", std::to_string(Port), 5000);
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString("quirkmonday"), key);
    uint32_t size = 0;
    // The cipher is made even while Encrypted is false, so a test can set that flag after
    // construction.
    FEngine.CryptoInit(key, sizeof key, FCipher, size);
}

std::string TRawClient::Frame(uint16_t Code, const TParams &Params) {
    TFrameBuffer buffer;
    TParamWriter writer(buffer);
    for (const std::string &param : Params)
        writer.Pack(param.data(), static_cast<uint32_t>(param.size()));
    TRequestHeader header;
    header.RequestCode = Code;
    header.RequestParamSize = writer.ParamSize();
    // Parameters are packed first because the header needs their size; TotalRequestSize is read
    // only after EndFrame. The settings take a fixed 429, while Version reaches the server through
    // Connect's parameters.
    EndFrame(FEngine, buffer, header,
             TFrameSettings{Compression, EngineVersion(429), Encrypted && FConnected ? FCipher : nullptr},
             TRemoteLimits{});
    return std::string(reinterpret_cast<const char *>(buffer.Data()), header.TotalRequestSize);
}

void TRawClient::Send(std::string_view Bytes) {
    size_t sent = 0;
    while (sent < Bytes.size()) {
        // A send may take only part: if 6 of 10 bytes go out, the next pass starts at offset 6
        // with 4 left. A result of zero throws too, or the loop could spin.
        ssize_t n = Socket.SendBuf(Bytes.data() + sent, Bytes.size() - sent, ReadWaitMs);
        if (n <= 0)
            throw std::runtime_error("the server is gone");
        sent += static_cast<size_t>(n);
    }
}

std::optional<TRawReply> TRawClient::Read() {
    std::string frame;
    // Count is the total wanted in frame, not an increment. The wait limit applies to each piece,
    // so a slow frame may take longer overall.
    auto need = [&](size_t Count) {
        while (frame.size() < Count) {
            if (Socket.WaitForData(ReadWaitMs) != net::TTcpClient::TWaitResult::Ready)
                return false;
            char piece[65536];
            // Asks for no more than is missing, leaving the bytes of a following reply in the
            // socket for the next Read.
            ssize_t got = Socket.ReceiveBuf(piece, std::min(sizeof piece, Count - frame.size()));
            if (got <= 0)
                return false;
            frame.append(piece, static_cast<size_t>(got));
        }
        return true;
    };
    if (!need(FrameEncryptedOffset))
        return std::nullopt;
    uint32_t total = 0;
    std::memcpy(&total, frame.data() + FrameTotalOffset, 4);
    // A total below the smallest frame also gives nullopt, before OpenFrame sees a truncated
    // header.
    if (total < SmallestFrameSize || !need(total))
        return std::nullopt;
    TFrameBuffer buffer;
    buffer.Reserve(total);
    std::memcpy(buffer.Data(), frame.data(), total);
    TReplyHeader header;
    OpenFrame(FEngine, buffer, total, header, Encrypted && FConnected ? FCipher : nullptr, TRemoteLimits{});
    TRawReply reply;
    reply.Code = header.ResultCode;
    reply.Compression = header.ReplyCompression;
    TParamReader reader(buffer.Data(), header.TotalReplySize);
    while (reader.RemainingSize() > 0) {
        // The remaining size is an upper bound for one parameter. With 12 bytes left the string
        // starts at 12 and shrinks to 4 if Unpack returns 4.
        std::string param(reader.RemainingSize(), '\0');
        param.resize(reader.Unpack(param.data(), static_cast<uint32_t>(param.size())));
        reply.Params.push_back(param);
    }
    return reply;
}

// Throws only when no reply comes; an error code is returned to the caller. A reply left unread
// from an earlier Send would be taken for this one's.
TRawReply TRawClient::Request(uint16_t Code, const TParams &Params) {
    Send(Frame(Code, Params));
    std::optional<TRawReply> reply = Read();
    if (!reply)
        throw std::runtime_error("no reply to request " + std::to_string(Code));
    return *reply;
}

bool TRawClient::ClosedWithoutReply() {
    if (Socket.WaitForData(ReadWaitMs) != net::TTcpClient::TWaitResult::Ready)
        return false;
    char byte;
    // A closed connection reads as ready with no bytes. A byte that does arrive is consumed, so
    // Read can't be used on that reply afterwards.
    return Socket.ReceiveBuf(&byte, 1) <= 0;
}

uint32_t TRawClient::Connect() {
    TRawReply reply = Request(REQUEST_CONNECTPARAMS,
                              {Bytes(Version.Raw()), Bytes<uint8_t>(Encrypted ? 1 : 0), Process, Bytes(ClientThread)});
    if (reply.Code != 0 || reply.Params.empty() || reply.Params[0].size() != 4)
        throw std::runtime_error("connect refused with " + std::to_string(reply.Code));
    // Set only after the reply is accepted, so the connect request and its reply travel
    // unenciphered even when Encrypted is set.
    FConnected = true;
    uint32_t id = 0;
    std::memcpy(&id, reply.Params[0].data(), 4);
    return id;
}

std::string TRawClient::LoginBlock(std::string_view User, std::string_view Password, std::string_view Key) {
    // Holds a length byte and the text for user and password, zero-padded to a multiple of 8.
    // Lengths 3 and 2 give (3 + 2 + 2 + 7) / 8 * 8 = 8, with one byte of padding. Each length must
    // fit in one byte.
    std::string block((User.size() + Password.size() + 2 + 7) / 8 * 8, '\0');
    block[0] = static_cast<char>(User.size());
    std::memcpy(block.data() + 1, User.data(), User.size());
    block[1 + User.size()] = static_cast<char>(Password.size());
    std::memcpy(block.data() + 2 + User.size(), Password.data(), Password.size());
    // Being static, this makes its own engine and cipher from Key, so a test can encipher a block
    // with a key other than the client's.
    TDataEngine engine;
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(Key), key);
    void *cipher = nullptr;
    uint32_t size = 0;
    engine.CryptoInit(key, sizeof key, cipher, size);
    engine.Encrypt(cipher, block.data(), static_cast<uint32_t>(block.size()));
    TDataEngine::CryptoFree(cipher);
    return block;
}

uint16_t TRawClient::Login(std::string_view User, std::string_view Password, std::string_view Key) {
    std::string block = LoginBlock(User, Password, Key);
    return Request(REQUEST_LOGIN, {Bytes(static_cast<uint32_t>(block.size())), block}).Code;
}

size_t DescriptorCount() {
    size_t count = 0;
    // The iterator holds a descriptor on the directory while it runs and counts it too, so compare
    // two results rather than read one as exact.
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TParams Join(TParams A, const TParams &B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

TParams PrepareParams(const TRawClient &Client, uint32_t Statement, const std::string &Text) {
    TParams params = {Bytes(Statement), Bytes(static_cast<int32_t>(Text.size())), Text, Bytes<uint8_t>(0),
                      Bytes<int32_t>(-1)};
    // From 409 on a prepare carries seven parameters, before that five.
    if (Client.Version >= EngineVersion(409))
        params = Join(params, {Bytes<int32_t>(1), Bytes<int32_t>(1)});
    return params;
}

TParams ExecuteFlags(const TRawClient &Client, bool WantPlan) {
    TParams flags;
    // The plan flag goes first and exists only from 411 on; for older versions WantPlan has no
    // effect.
    if (Client.Version >= EngineVersion(411))
        flags.push_back(Bytes<uint8_t>(WantPlan ? 1 : 0));
    return Join(flags, {Bytes<uint8_t>(0), Bytes<uint8_t>(0), Bytes<uint8_t>(0)});
}

int32_t ExecuteSQL(TRawClient &Client, uint32_t Database, const std::string &Text) {
    TRawReply created = Client.Request(REQUEST_CREATESTMT, {Bytes(Database)});
    if (created.Code != 0 || created.Params.empty())
        return -1;
    std::string statement = created.Params[0];
    int32_t rows = -1;
    if (Client.Request(REQUEST_PREPARESTMT, PrepareParams(Client, U32(statement), Text)).Code == 0) {
        TRawReply executed =
            Client.Request(REQUEST_EXECUTESTMT, Join({statement, Bytes<uint16_t>(0)}, ExecuteFlags(Client, false)));
        if (executed.Code == 0 && executed.Params.size() > 1)
            rows = static_cast<int32_t>(U32(executed.Params[1]));
    }
    // Reached after a failed prepare or execute as well, so the statement is not left behind. The
    // result of the free does not change rows.
    Client.Request(REQUEST_FREESTMT, {statement});
    return rows;
}

void SetDatabaseRights(TDataServer &Server, const std::string &Name, const std::string &User, uint32_t Rights) {
    TConfiguration &configuration = Server.Configuration();
    if (!configuration.ModifyDatabaseUser(Name, User, Rights))
        configuration.AddDatabaseUser(Name, User, Rights);
}

uint32_t OpenDatabase(TRawClient &Client, const std::string &Name) {
    TParams open = {Name};
    if (Client.Version >= KeepTablesOpenVersion)
        open.push_back(Bytes<uint8_t>(0));
    TRawReply reply = Client.Request(REQUEST_OPENDATADIR, open);
    // A refused open fails the test but does not stop it; without parameters in the reply the
    // handle returned is 0.
    EXPECT_EQ(reply.Code, 0);
    return reply.Params.empty() ? 0 : U32(reply.Params[0]);
}

} // namespace engine::testing
