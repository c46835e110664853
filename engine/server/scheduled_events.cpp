/*
 * Decides which configured events are due, runs each on its own thread and records the outcome.
 * CheckScheduledEvents flags a due event as in progress and stores its nominal start, then hands
 * it to a new thread. The thread calls the engine's callback, records the last run if the callback
 * reports completion, and clears the flag. That flag, kept in the configuration, is what stops a
 * second run of the same event from starting meanwhile.
 */
#include "engine/server/scheduled_events.h"

#include <exception>

#include "engine/server/data_server.h"
#include "engine/storage/values/date_arithmetic.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_exit.h"
#include "platform/rtl/stored_dates.h"

namespace engine {

namespace {

// Whole units from the last run to Now reach the interval; a last run after
// Now never does.
template <typename Between> bool IntervalPassed(const TRemoteEvent &Event, rtl::TDateTime Now, Between UnitsBetween) {
    if (rtl::DateTimeToTimestamp(Now) < rtl::DateTimeToTimestamp(Event.LastRun))
        return false;
    // Only whole units count: with an interval of 2 hours and a last run at 10:00, 11:59 gives 1
    // and is too early, while 12:00 gives 2 and is due.
    return UnitsBetween(Event.LastRun, Now) >= Event.Interval;
}

bool MonthlyDayMatches(const TRemoteEvent &Event, rtl::TDateTime Now, rtl::Word Day) {
    // A value from 1 to 31 is a calendar day, so 31 never matches in a shorter month. Other values
    // select a weekday within the month, together with DayOfWeek.
    if (Event.DayOfMonth >= 1 && Event.DayOfMonth <= 31)
        return Day == Event.DayOfMonth;
    return IsNthDayOfWeekInMonth(Event.DayOfMonth, Event.DayOfWeek, Now);
}

} // namespace

bool IsEventDue(const TRemoteEvent &Event, rtl::TDateTime Now) {
    const rtl::DayAndTime now = rtl::SplitDateTime(Now);
    const bool timeWindow =
        now.MSecs >= rtl::SplitDateTime(Event.StartTime).MSecs && now.MSecs <= rtl::SplitDateTime(Event.EndTime).MSecs;
    const bool dateWindow =
        now.Day >= rtl::SplitDateTime(Event.StartDate).Day && now.Day <= rtl::SplitDateTime(Event.EndDate).Day;
    if (!timeWindow || !dateWindow)
        return false;
    switch (Event.RunType) {
    case rtOnce:
        // A last run is recorded only on completion, so 0 also covers runs that failed, and those
        // are tried again.
        return Event.LastRun == 0;
    case rtHourly:
        return IntervalPassed(Event, Now, HoursBetween);
    case rtDaily:
        return IntervalPassed(Event, Now, DaysBetween);
    case rtWeekly: {
        // 0 outside the calendar's years, which have no weekday.
        const int weekday = rtl::DayOfWeek(Now);
        return weekday != 0 && IntervalPassed(Event, Now, WeeksBetween) && Event.Days[weekday - 1];
    }
    case rtMonthly: {
        rtl::Word year, month, day;
        rtl::DecodeDate(Now, year, month, day);
        // Once on its day: a run that completed today is not repeated.
        const bool ranToday = Event.LastRun != 0 && rtl::SplitDateTime(Event.LastRun).Day == now.Day;
        // The month test comes first because month 0 would index Months at -1.
        return month != 0 && Event.Months[month - 1] && MonthlyDayMatches(Event, Now, day) && !ranToday;
    }
    default:
        return false;
    }
}

rtl::TDateTime NominalStart(const TRemoteEvent &Event, rtl::TDateTime Now) {
    if (Event.RunType == rtHourly)
        return Now;
    rtl::DayAndTime start = rtl::SplitDateTime(Now);
    const int32_t startTime = rtl::SplitDateTime(Event.StartTime).MSecs;
    // Keeps the result from lying after Now: with a start time of 22:00, a run beginning at 01:00
    // counts from 22:00 the day before.
    if (start.MSecs < startTime)
        --start.Day;
    // Dropping the delay keeps later runs on time: a daily run that begins at 02:00:40 is recorded
    // as 02:00:00, so the next is due at 02:00:00 and not 40 seconds later.
    start.MSecs = startTime;
    return rtl::JoinDateTime(start);
}

// The run ------------------------------------------------------------------------------------

TScheduledEventThread::TScheduledEventThread(TDataServer &DataServer, std::string EventName)
    : FDataServer(DataServer), FEventName(std::move(EventName)) {
    Priority = rtl::TThreadPriority::tpLower;
}

TScheduledEventThread::~TScheduledEventThread() {
    // Execute uses this object's members, so the run has to end before they are destroyed.
    WaitFor();
}

void TScheduledEventThread::Execute() {
    TConfiguration &configuration = FDataServer.Configuration();
    // Declared first so that it runs last, on success and on failure alike. The last run is then
    // already recorded when the flag clears, and a check in between cannot take the event as still
    // due.
    rtl::TAtExit clearFlag([&] { configuration.ModifyEventInProgress(FEventName, false); });
    const std::string event = "Scheduled event " + FEventName;
    FDataServer.LogServerEvent(lcInformation, leScheduledEvent, event + " started");
    std::string failure;
    try {
        // A callback that leaves this untouched counts as not completed; the last run then stays
        // as it was.
        bool completed = false;
        FDataServer.Engine().ServerCallbacks().ServerScheduledEvent(FEventName, completed);
        if (completed) {
            configuration.ModifyEventLastRun(FEventName);
            FDataServer.LogServerEvent(lcInformation, leScheduledEvent, event + " completed");
        } else {
            FDataServer.LogServerEvent(lcWarning, leScheduledEvent, event + " did not complete");
        }
        return;
    } catch (const std::exception &e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown exception";
    }
    FDataServer.LogServerEvent(lcError, leScheduledEvent, event + " error [" + failure + "]");
}

bool TScheduledEventRuns::Start(std::unique_ptr<TScheduledEventThread> Thread) {
    std::lock_guard guard(FSection);
    if (FStopped)
        return false;
    // Erasing a run joins its thread, which is quick here because only finished ones are chosen.
    std::erase_if(FThreads, [](const std::unique_ptr<TScheduledEventThread> &Run) { return Run->Finished(); });
    Thread->Start();
    FThreads.push_back(std::move(Thread));
    return true;
}

void TScheduledEventRuns::Stop() {
    std::vector<std::unique_ptr<TScheduledEventThread>> running;
    {
        // Setting the flag and taking the list under one lock means no run can be added after the
        // swap. The waiting happens outside the lock, so a concurrent Start returns false instead
        // of blocking until the runs end.
        std::lock_guard guard(FSection);
        FStopped = true;
        running.swap(FThreads);
    }
    // Each thread's destructor waits for its run.
    running.clear();
}

// The server's check ---------------------------------------------------------------------------

void TDataServer::CheckScheduledEvents() {
    const rtl::TDateTime now = rtl::CurrentClock().NowLocal();
    for (const std::string &name : FConfiguration->GetEventList()) {
        {
            // The flag is set before the run's thread exists, under the
            // same lock as the test, so no two checks start one event twice.
            rtl::TCriticalSectionGuard guard(FConfiguration->Section());
            TConfigEvent event;
            // GetEvent can fail if the event was removed after the list of names was taken.
            if (!FConfiguration->GetEvent(name, event) || event.InProgress || !IsEventDue(event, now))
                continue;
            FConfiguration->ModifyEventInProgress(name, true, NominalStart(event, now));
        }
        StartScheduledEvent(name);
    }
}

void TDataServer::StartScheduledEvent(const std::string &EventName) {
    bool started = false;
    try {
        started = FScheduledEventRuns.Start(std::make_unique<TScheduledEventThread>(*this, EventName));
    } catch (const std::exception &e) {
        LogServerEvent(lcError, leScheduledEvent, "Scheduled event " + EventName + " error [" + e.what() + "]");
    }
    // Without a running thread nothing else would clear the flag, and the event would be skipped
    // by later checks.
    if (!started)
        FConfiguration->ModifyEventInProgress(EventName, false);
}

void TDataServer::StopScheduledEvents() {
    // The timer goes first so that it prompts no further checks. A check already under way gets
    // false from Start and clears its event's flag.
    FScheduledEventTimer.SetEnabled(false);
    FScheduledEventRuns.Stop();
}

} // namespace engine
