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

bool WaitReadable(int Handle, int TimeoutMs) {
    pollfd entry{Handle, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, TimeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace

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

std::string TScriptedPeer::ReadFrame() {
    std::string frame = ReadBytes(FrameEncryptedOffset);
    if (frame.size() < FrameEncryptedOffset)
        return {};
    uint32_t total = 0;
    std::memcpy(&total, frame.data() + FrameTotalOffset, 4);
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
    ClientCompression = ConfiguredCompressionOf(request.Header.RequestCompression);
    TParamReader reader(buffer.Data(), request.Header.TotalRequestSize);
    while (reader.RemainingSize() > 0) {
        std::string param(reader.RemainingSize(), '\0');
        param.resize(reader.Unpack(param.data(), static_cast<uint32_t>(param.size())));
        request.Params.push_back(param);
    }
    return request;
}

bool TScriptedPeer::WaitForClose(int TimeoutMs) {
    while (FHandle >= 0 && WaitReadable(FHandle, TimeoutMs)) {
        char piece[65536];
        if (::recv(FHandle, piece, sizeof piece, 0) <= 0)
            return true;
    }
    return false;
}

void TScriptedPeer::Write(std::string_view Data) {
    size_t sent = 0;
    while (sent < Data.size()) {
        ssize_t n = ::send(FHandle, Data.data() + sent, Data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("the client is gone");
        sent += static_cast<size_t>(n);
    }
}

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

void TScriptedPeer::Close() {
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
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
    if (::bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || ::listen(FListener, 4) < 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length) < 0) {
        ::close(FListener);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this, scripts = std::move(Scripts)]() mutable { Run(std::move(scripts)); });
}

TScriptedServer::~TScriptedServer() {
    Join();
    ::close(FListener);
}

void TScriptedServer::Join() {
    if (FThread.joinable())
        FThread.join();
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

std::string FromHex(std::string_view Hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < Hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(Hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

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
