// A remote session for tests, aimed at a scripted server, with a fake of the
// session it belongs to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/remote/remote_session.h"
#include "scripted_server.h"

namespace engine::testing {

// Plays TDataSession's side: its settings, its password callback and its
// inside-engine flag.
class TFakeOwner : public TRemoteSessionOwner, public TCallbackSession {
public:
    TRemoteSessionParams Params;
    std::function<bool()> OnPassword;
    bool Inside = false;

    TRemoteSessionParams SessionParams() override { return Params; }
    bool AskForPassword() override { return OnPassword ? OnPassword() : false; }
    TCallbackSession *CallbackSession() override { return this; }
    TDataSession *DataSession() override { return nullptr; }
    bool InsideEngine() const override { return Inside; }
    void SetInsideEngine(bool Value) override { Inside = Value; }
};

// A remote session with the user "ana" and the password "pw", a reply
// time-out long enough for the sanitizer build, aimed at Port.
struct TSessionClient {
    explicit TSessionClient(uint16_t Port);
    // Connect and Login.
    void Open();

    TDataEngine Engine;
    TFakeOwner Owner;
    TRemoteSession Session{Engine, Owner};
};

// The threads of this process now (/proc/self/task).
size_t ThreadCount();

} // namespace engine::testing
