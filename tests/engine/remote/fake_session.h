// Plays the session for tests of its remote half: connects the channel to a
// loopback port and records or scripts every callback the channel makes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../storage/error_of.h"
#include "engine/remote/remote_channel.h"
#include "scripted_server.h"

namespace engine::testing {

class TFakeSession : public TRemoteSessionCallbacks {
public:
    explicit TFakeSession(TDataEngine &Engine, const TRemoteLimits &Limits = {}) : Channel(Engine, *this, Limits) {}

    TRemoteChannel Channel;

    // Opens a new connection to Port (and remembers it for reconnects).
    void Connect(uint16_t Port);

    // Unset callbacks behave as not installed.
    std::function<bool()> OnPassword;
    std::function<void(std::string &, uint16_t, bool &)> OnProcedureProgress;
    std::function<void(bool &StayConnected)> OnTimeout;
    std::function<void(uint32_t, uint16_t)> OnReceive;
    // Runs after a reconnect opened the new connection.
    std::function<void()> OnReconnected;
    bool TracingOn = false;
    bool TraceThrows = false;
    uint16_t Step = 5;

    std::vector<std::pair<uint32_t, uint16_t>> Sent, Received;
    std::vector<TDataTraceRecord> Traces;
    int TimeoutsAsked = 0;
    int Disconnects = 0;
    int Reconnects = 0;

    bool AskForPassword() override { return OnPassword ? OnPassword() : false; }
    void DoProcedureProgress(std::string &Status, uint16_t PercentDone, bool &Abort) override;
    bool DoTimeout(bool &StayConnected) override;
    void DoSend(uint32_t NumBytes, uint16_t PercentDone) override { Sent.emplace_back(NumBytes, PercentDone); }
    void DoReceive(uint32_t NumBytes, uint16_t PercentDone) override;
    uint16_t ProgressPercent() override { return Step; }
    bool Tracing() override { return TracingOn; }
    void DoTrace(TDataTraceRecord &Record) override;
    void Disconnect() override;
    void HandleReconnect() override;
    std::string GetRemoteLocation() override { return "127.0.0.1"; }

private:
    uint16_t FPort = 0;
};

// Sets the request code and packs Params as the request's parameters.
void PackRequest(TRemoteChannel &Channel, uint16_t Code, const TParams &Params = {});

} // namespace engine::testing
