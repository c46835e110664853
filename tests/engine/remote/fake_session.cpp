/*
 * Stands in for the session around a real channel: what the channel reports is counted or stored,
 * then passed to the test's own function if one is set. Connect keeps the port and HandleReconnect
 * reads it back, so a reconnect needs an earlier Connect.
 */
#include "fake_session.h"

#include <memory>
#include <stdexcept>

#include "engine/storage/errors/engine_error.h"

namespace engine::testing {

void TFakeSession::Connect(uint16_t Port) {
    FPort = Port;
    auto socket = std::make_unique<net::TTcpClient>();
    socket->Open("127.0.0.1", std::to_string(Port), 5000);
    Channel.SetSocket(std::move(socket));
}

void TFakeSession::DoProcedureProgress(std::string &Status, uint16_t PercentDone, bool &Abort) {
    if (OnProcedureProgress)
        OnProcedureProgress(Status, PercentDone, Abort);
}

bool TFakeSession::DoTimeout(bool &StayConnected) {
    ++TimeoutsAsked;
    // With no handler the answer is false and StayConnected keeps the caller's value, yet the
    // question has been counted.
    if (!OnTimeout)
        return false;
    OnTimeout(StayConnected);
    return true;
}

void TFakeSession::DoReceive(uint32_t NumBytes, uint16_t PercentDone) {
    Received.emplace_back(NumBytes, PercentDone);
    if (OnReceive)
        OnReceive(NumBytes, PercentDone);
}

void TFakeSession::DoTrace(TDataTraceRecord &Record) {
    // Stored before the throw, so a test can still inspect the record whose callback failed.
    Traces.push_back(Record);
    if (TraceThrows)
        throw std::runtime_error("the trace callback failed");
}

void TFakeSession::Disconnect() {
    ++Disconnects;
    Channel.CloseSocket();
}

void TFakeSession::HandleReconnect() {
    ++Reconnects;
    Connect(FPort);
    if (OnReconnected)
        OnReconnected();
}

void PackRequest(TRemoteChannel &Channel, uint16_t Code, const TParams &Params) {
    Channel.SetRequestCode(Code);
    Channel.BeginPack();
    for (const std::string &param : Params)
        Channel.Pack(param.data(), static_cast<uint32_t>(param.size()));
    Channel.EndPack();
}

} // namespace engine::testing
