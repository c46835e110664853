// The session an application callback runs on. While the engine runs the
// application's code for a session (a trigger, an error callback, a server
// procedure), the session is flagged as inside the engine; the session layer
// implements this seam and the engine object sets the flag through the guard.
#pragma once

namespace engine {

class TDataSession;

class TCallbackSession {
public:
    // The session handed to the application's callback.
    virtual TDataSession *DataSession() = 0;
    virtual bool InsideEngine() const = 0;
    virtual void SetInsideEngine(bool Value) = 0;

protected:
    ~TCallbackSession() = default;
};

// Sets the session's flag for its lifetime and, on every way out, clears it
// again unless it was already set when the guard began. A null session is
// left alone.
class TInsideEngineGuard {
public:
    explicit TInsideEngineGuard(TCallbackSession *Session)
        : FSession(Session), FWasInside(Session != nullptr && Session->InsideEngine()) {
        if (FSession != nullptr && !FWasInside)
            FSession->SetInsideEngine(true);
    }
    ~TInsideEngineGuard() {
        if (FSession != nullptr && !FWasInside)
            FSession->SetInsideEngine(false);
    }
    TInsideEngineGuard(const TInsideEngineGuard &) = delete;
    TInsideEngineGuard &operator=(const TInsideEngineGuard &) = delete;

private:
    TCallbackSession *FSession;
    bool FWasInside;
};

} // namespace engine
