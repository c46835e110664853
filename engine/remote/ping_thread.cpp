/*
 * Runs a thread that sleeps on an event and calls PingOnce after a wake-up, until it is
 * terminated.
 */
#include "engine/remote/ping_thread.h"

#include "engine/remote/remote_session.h"

namespace engine {

TPingThread::TPingThread(TRemoteSession &DataSession) : FDataSession(DataSession) {
    Priority = rtl::TThreadPriority::tpLower;
}

TPingThread::~TPingThread() {
    // Terminated first, then woken, so that Execute finds the flag set and ends.
    Terminate();
    Ping();
    WaitFor();
}

void TPingThread::Execute() {
    while (!Terminated()) {
        FEvent.WaitFor(rtl::INFINITE);
        // Reset before the ping, so a wake-up set during it still counts.
        FEvent.ResetEvent();
        if (Terminated())
            break;
        FDataSession.PingOnce(*this);
    }
}

} // namespace engine
