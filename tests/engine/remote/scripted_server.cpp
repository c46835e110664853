/*
 * Plays the server's side of the protocol for tests, on a thread of its own and with one script
 * for each connection. The constructor listens before it starts the thread, so a client may
 * connect at once; Run then accepts connections in the order of the scripts and hands each script
 * a peer. Requests pass from ReadBytes through ReadFrame to ReadRequest, and replies from
 * ReplyFrame to Write. The peer keeps the client's compression, version and cipher between calls,
 * and replies are framed with them. A script that throws becomes a test failure, and the next one
 * still runs.
 */
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/remote/remote_params.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/errors/engine_error.h"

namespace engine::testing {

namespace {

// No script waits longer than this for its client: a broken test fails
// instead of hanging.
constexpr int ScriptWaitMs = 20000;

// Also true when the client has closed, so the recv that follows tells data from an end.
bool WaitReadable(int Handle, int TimeoutMs) {
    pollfd entry{Handle, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, TimeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace

// Returns fewer bytes than asked if the client closes, and throws if it stays silent, so callers
// must check the size.
std::string TScriptedPeer::ReadBytes(size_t Count) {
    std::string data;
    while (data.size() < Count && FHandle >= 0) {
        if (!WaitReadable(FHandle, ScriptWaitMs))
            throw std::runtime_error("the client sent nothing");
        char piece[65536];
        ssize_t got = ::recv(FHandle, piece, std::min(sizeof piece, Count - data.size()), 0);
        if (got <= 0)
            break;
        data.append(piece, static_cast<size_t>(got));
    }
    return data;
}

// An empty result means that the client closed, be it between frames or in the middle of one.
std::string TScriptedPeer::ReadFrame() {
    std::string frame = ReadBytes(FrameEncryptedOffset);
    if (frame.size() < FrameEncryptedOffset)
        return {};
    uint32_t total = 0;
    std::memcpy(&total, frame.data() + FrameTotalOffset, 4);
    // Without this check the unsigned subtraction below would wrap to nearly 4 GiB.
    if (total < FrameEncryptedOffset)
        throw std::runtime_error("the client announced a frame shorter than its header");
    frame += ReadBytes(total - FrameEncryptedOffset);
    return frame.size() == total ? frame : std::string();
}

TScriptedRequest TScriptedPeer::ReadRequest() {
    std::string frame = ReadFrame();
    if (frame.empty())
        throw std::runtime_error("the client closed instead of sending a request");
    TFrameBuffer buffer;
    buffer.Reserve(frame.size());
    std::memcpy(buffer.Data(), frame.data(), frame.size());
    TScriptedRequest request;
    OpenFrame(FEngine, buffer, static_cast<uint32_t>(frame.size()), request.Header, CryptoData, TRemoteLimits{});
    // Replies follow the compression of the latest request unless the script sets another.
    ClientCompression = ConfiguredCompressionOf(request.Header.RequestCompression);
    TParamReader reader(buffer.Data(), request.Header.TotalRequestSize);
    while (reader.RemainingSize() > 0) {
        // Sized for all that remains, the most one parameter can hold, then cut to the length
        // Unpack returns.
        std::string param(reader.RemainingSize(), '\0');
        param.resize(reader.Unpack(param.data(), static_cast<uint32_t>(param.size())));
        request.Params.push_back(param);
    }
    return request;
}

// Discards whatever still arrives. The time-out starts anew after each piece, so it limits the
// silence and not the whole wait.
bool TScriptedPeer::WaitForClose(int TimeoutMs) {
    while (FHandle >= 0 && WaitReadable(FHandle, TimeoutMs)) {
        char piece[65536];
        if (::recv(FHandle, piece, sizeof piece, 0) <= 0)
            return true;
    }
    return false;
}

// A closed connection counts as readable, so a client that has left is not quiet.
bool TScriptedPeer::Quiet(int Ms) {
    return FHandle >= 0 && !WaitReadable(FHandle, Ms);
}

void TScriptedPeer::Write(std::string_view Data) {
    size_t sent = 0;
    while (sent < Data.size()) {
        // Without MSG_NOSIGNAL a send to a closed client would raise SIGPIPE and end the whole
        // test process.
        ssize_t n = ::send(FHandle, Data.data() + sent, Data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("the client is gone");
        sent += static_cast<size_t>(n);
    }
}

// Builds the frame without sending it, so a script can damage, double or join frames first. The
// size is taken once all parameters are packed, and the total is read after EndFrame.
std::string TScriptedPeer::ReplyFrame(uint16_t ResultCode, const TParams &Params) {
    TFrameBuffer buffer;
    TParamWriter writer(buffer);
    for (const std::string &param : Params)
        writer.Pack(param.data(), static_cast<uint32_t>(param.size()));
    TReplyHeader header;
    header.ResultCode = ResultCode;
    header.ResultSize = writer.ParamSize();
    EndFrame(FEngine, buffer, header, TFrameSettings{ClientCompression, ClientVersion, CryptoData}, TRemoteLimits{});
    return std::string(reinterpret_cast<const char *>(buffer.Data()), header.TotalReplySize);
}

void TScriptedPeer::Callback(uint16_t Type, const TParams &Params) {
    TParams all{Bytes(Type)};
    all.insert(all.end(), Params.begin(), Params.end());
    Reply(DUVUZO_REMOTECALLBACK, all);
}

TScriptedPeer::~TScriptedPeer() {
    TDataEngine::CryptoFree(FCipher);
}

void TScriptedPeer::Close() {
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
}

TScriptedRequest TScriptedPeer::AcceptConnect(const TServerIdentity &Server) {
    TScriptedRequest request = ReadRequest();
    if (request.Header.RequestCode != REQUEST_CONNECTPARAMS || request.Params.size() != 4 ||
        request.Params[0].size() != 8)
        throw std::runtime_error("the client did not open with a connect request");
    int64_t version = 0;
    std::memcpy(&version, request.Params[0].data(), 8);
    // Set before the reply, which is already framed for this version.
    ClientVersion = rtl::Currency::FromRaw(version);
    TParams reply{Bytes(Server.SessionID), Bytes(Server.Version.Raw())};
    if (Server.Version >= EngineVersion(423))
        reply.push_back(Bytes(Server.BuildNumber));
    Reply(0, reply);
    return request;
}

std::pair<std::string, std::string> TScriptedPeer::ReadLogin(std::string_view Password) {
    TScriptedRequest request = ReadRequestSkippingPings();
    if (request.Header.RequestCode != REQUEST_LOGIN || request.Params.size() != 2)
        throw std::runtime_error("the client sent no login request");
    std::string block = request.Params[1];
    if (block.empty() || block.size() % 8 != 0)
        throw std::runtime_error("a credentials block comes in whole cipher blocks");
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(Password), key);
    void *cipher = nullptr;
    uint32_t size = 0;
    FEngine.CryptoInit(key, sizeof key, cipher, size);
    FEngine.Decrypt(cipher, block.data(), static_cast<uint32_t>(block.size()));
    TDataEngine::CryptoFree(cipher);
    // Each text is a length byte followed by its characters, so "abc" takes four bytes and the
    // next text starts at 4. The cast keeps lengths above 127 from turning negative, and padding
    // after the second text is ignored.
    auto text = [&](size_t &At) {
        size_t length = static_cast<uint8_t>(block[At]);
        if (At + 1 + length > block.size())
            throw std::runtime_error("a credentials block that does not hold its texts");
        std::string value = block.substr(At + 1, length);
        At += 1 + length;
        return value;
    };
    size_t at = 0;
    std::string userName = text(at);
    std::string password = text(at);
    return {userName, password};
}

void TScriptedPeer::AcceptSession(const TServerIdentity &Server) {
    AcceptConnect(Server);
    ReadLogin();
    Reply(0);
}

// Pings are dropped without a reply, as the client reads none for them.
TScriptedRequest TScriptedPeer::ReadRequestSkippingPings() {
    for (;;) {
        TScriptedRequest request = ReadRequest();
        if (request.Header.RequestCode != REQUEST_PING)
            return request;
    }
}

// Applies to later replies and to requests read by ReadRequest alike. FCipher owns the cipher and
// CryptoData only points to it, so both change together.
void TScriptedPeer::EncryptWith(std::string_view Password) {
    uint8_t key[16];
    MD5DigestToBytes(MD5DigestOfString(Password), key);
    TDataEngine::CryptoFree(FCipher);
    uint32_t size = 0;
    FEngine.CryptoInit(key, sizeof key, FCipher, size);
    CryptoData = FCipher;
}

// Sends the error body with eight empty names, followed by two zero numbers for clients whose
// version knows them.
void TScriptedPeer::Refuse(uint16_t ErrorCode) {
    TParams names(8);
    if (ClientVersion >= ErrorPositionVersion) {
        names.push_back(Bytes<uint32_t>(0));
        names.push_back(Bytes<uint32_t>(0));
    }
    Reply(ErrorCode, names);
}

TScriptedServer::TScriptedServer(std::vector<TScript> Scripts, std::string_view Signature) {
    FEngine.SetSignature(Signature);
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener < 0)
        throw std::runtime_error("cannot make a listening socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one, and getsockname reads it back for the
    // client.
    if (::bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || ::listen(FListener, 4) < 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length) < 0) {
        ::close(FListener);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    FPort = ntohs(address.sin_port);
    // Started last, because Run uses the listener and the engine set up above.
    FThread = std::thread([this, scripts = std::move(Scripts)]() mutable { Run(std::move(scripts)); });
}

TScriptedServer::~TScriptedServer() {
    // The thread must be done before the listener it polls is closed.
    Join();
    ::close(FListener);
}

void TScriptedServer::Join() {
    if (FThread.joinable())
        FThread.join();
}

// Joins first, so a connection found waiting is one beyond those the scripts accepted.
bool TScriptedServer::PendingConnection() {
    Join();
    return WaitReadable(FListener, 100);
}

void TScriptedServer::Run(std::vector<TScript> Scripts) {
    for (size_t i = 0; i < Scripts.size(); ++i) {
        if (!WaitReadable(FListener, ScriptWaitMs)) {
            ADD_FAILURE() << "connection " << i + 1 << " never came";
            return;
        }
        int handle = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (handle < 0) {
            ADD_FAILURE() << "accept failed";
            return;
        }
        TScriptedPeer peer(handle, FEngine);
        try {
            Scripts[i](peer);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "script " << i + 1 << ": " << e.what();
        }
        peer.Close();
    }
}

std::string AreaBeyondTheFrame(TScriptedPeer &Peer) {
    std::string frame = Peer.ReplyFrame(0, {Bytes<uint32_t>(1)});
    uint32_t size = 1000;
    // Changed in the finished frame, since ReplyFrame would write the true size: one four-byte
    // parameter is sent, but 1000 bytes are announced.
    std::memcpy(frame.data() + 23, &size, 4);
    return frame;
}

// A single digit left at the end is ignored, and stoi throws on a pair that does not start with a
// hex digit.
std::string FromHex(std::string_view Hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < Hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(Hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// "-" stands for no parameters, while an empty list gives one empty parameter: "41,,42" becomes
// "A", an empty text and "B".
TParams ParamsFromHex(std::string_view List) {
    TParams params;
    if (List == "-")
        return params;
    size_t start = 0;
    for (;;) {
        size_t comma = List.find(',', start);
        params.push_back(FromHex(List.substr(start, comma - start)));
        if (comma == std::string_view::npos)
            return params;
        start = comma + 1;
    }
}

} // namespace engine::testing
