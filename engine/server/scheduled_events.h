// Scheduled events: when a configured event is due, and the threads that
// run it. The server does not know what an event does: a run hands the
// event's name to the engine's scheduled-event callback, which does the work
// and says whether it completed. The server object checks its events every
// minute (TDataServer::CheckScheduledEvents) on local wall-clock time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/server_admin.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/threads.h"

namespace engine {

class TDataServer;

// Whether Event is due at Now, both local wall-clock date-times. The date
// window compares days only, the time window times of day only, both ends
// included to the millisecond. Hourly, daily and weekly events wait
// Interval whole hours, days or weeks after the last completed run (a last
// run after Now is never far enough); a once event runs until it has
// completed; a monthly event on its day runs once, unless its last run did
// not complete. Whether a run is already going on is the caller's test.
bool IsEventDue(const TRemoteEvent &Event, rtl::TDateTime Now);

// The nominal start of a run that begins at Now: Now itself for an hourly
// event; else the event's start time on Now's date, or on the day before
// when Now is earlier in the day. The last run becomes this on completion,
// so daily and weekly events keep their time of day.
rtl::TDateTime NominalStart(const TRemoteEvent &Event, rtl::TDateTime Now);

// One run of an event, on its own thread, started by the server for an
// event it has already flagged in progress. It logs the start, calls the
// engine's callback, records a completed run, logs the outcome and always
// clears the flag.
class TScheduledEventThread : public rtl::TThread {
public:
    TScheduledEventThread(TDataServer &DataServer, std::string EventName);
    ~TScheduledEventThread() override;

    const std::string &EventName() const { return FEventName; }

protected:
    void Execute() override;

private:
    TDataServer &FDataServer;
    const std::string FEventName;
};

// The run threads of one server. Finished runs are dropped when the next one
// starts; Stop waits for every running one and refuses new ones. A run's
// own callback must not stop its server.
class TScheduledEventRuns {
public:
    TScheduledEventRuns() = default;
    ~TScheduledEventRuns() { Stop(); }
    TScheduledEventRuns(const TScheduledEventRuns &) = delete;
    TScheduledEventRuns &operator=(const TScheduledEventRuns &) = delete;

    // Starts the thread; false (the thread not started) once stopped.
    bool Start(std::unique_ptr<TScheduledEventThread> Thread);
    void Stop();

private:
    std::mutex FSection;
    bool FStopped = false;
    std::vector<std::unique_ptr<TScheduledEventThread>> FThreads;
};

} // namespace engine
