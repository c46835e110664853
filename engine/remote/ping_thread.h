// The thread that sends a remote session's pings. The session's ping timer
// wakes it; it sends one ping and sleeps until woken again.
#pragma once

#include "platform/rtl/threads.h"

namespace engine {

class TRemoteSession;

class TPingThread : public rtl::TThread {
public:
    explicit TPingThread(TRemoteSession &DataSession);
    ~TPingThread() override;

    TRemoteSession &DataSession() const { return FDataSession; }
    // Wakes the thread: for a ping, or to see that it is terminated.
    void Ping() { FEvent.SetEvent(); }
    // Sleeps up to Milliseconds unless woken meanwhile.
    void Doze(uint32_t Milliseconds) { FEvent.WaitFor(Milliseconds); }

protected:
    void Execute() override;

private:
    TRemoteSession &FDataSession;
    rtl::TEvent FEvent{true, false};
};

} // namespace engine
