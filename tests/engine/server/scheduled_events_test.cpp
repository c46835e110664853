// Scheduled events: when an event is due, and its runs on the real server
// with a fixed clock and a callback the test holds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/components/engine_component.h"
#include "engine/server/scheduled_events.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_exit.h"
#include "server_fixture.h"

namespace engine::testing {
namespace {

using rtl::TDateTime;

// Tests the rule for due events on its own first: each case alters one basic event and asks
// IsEventDue about a given moment. The later tests let a server do the runs: CheckScheduledEvents
// starts one, the run calls a callback, and TEventWork holds it there while the test looks at the
// flag, the log and the stored configuration. The server's clock is fixed, so the time of day is
// certain, while waits for other threads take real time.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Min = 0, int Sec = 0, int MSec = 0) {
    return rtl::EncodeDate(rtl::Word(Year), rtl::Word(Month), rtl::Word(Day)) +
           rtl::EncodeTime(rtl::Word(Hour), rtl::Word(Min), rtl::Word(Sec), rtl::Word(MSec));
}

// Runs every day of 2026 from 08:00 to 18:00, every interval of one unit.
TRemoteEvent Event(uint8_t RunType) {
    TRemoteEvent event;
    event.RunType = RunType;
    event.StartDate = At(2026, 1, 1);
    event.EndDate = At(2026, 12, 31);
    // 30 December 1899 is day 0 of a TDateTime, so this is a bare time of day, 8 / 24 of a day.
    event.StartTime = At(1899, 12, 30, 8);
    event.EndTime = At(1899, 12, 30, 18);
    event.Interval = 1;
    // With all weekdays and months set, neither limits an event until a case clears some of them.
    event.Days.fill(true);
    event.Months.fill(true);
    return event;
}

// Change is applied to a fresh Event(RunType), so a row states only how it differs from that
// event.
struct DueCase {
    const char *Name;
    uint8_t RunType;
    std::function<void(TRemoteEvent &)> Change;
    TDateTime Now;
    bool Due;
};

void Keep(TRemoteEvent &) {}

TEST(ScheduledEvents, IsEventDue) {
    // The inner lambda copies Value, because it is called long after the outer call has returned.
    const auto lastRun = [](TDateTime Value) { return [Value](TRemoteEvent &E) { E.LastRun = Value; }; };
    const auto interval = [](uint16_t Value, TDateTime Last) {
        return [Value, Last](TRemoteEvent &E) {
            E.Interval = Value;
            E.LastRun = Last;
        };
    };
    const auto mondays = [](TDateTime Last) {
        return [Last](TRemoteEvent &E) {
            E.Days.fill(false);
            // Days counts from Sunday at 0, so 1 is Monday; 1 June 2026, used in the cases, is
            // one.
            E.Days[1] = true;
            E.LastRun = Last;
        };
    };
    // The cases use days above 31 for a weekday's place in the month: 33 for the second and 36 for
    // the last. Here weekday 2 is Monday and 3 Tuesday, one more than the index in Days.
    const auto monthDay = [](uint8_t Day, uint8_t Weekday = 0) {
        return [Day, Weekday](TRemoteEvent &E) {
            E.DayOfMonth = Day;
            E.DayOfWeek = Weekday;
        };
    };
    // 02:00 to 04:00, every hour or day; the European clock changes of
    // 2026 (29 March 02:00 becomes 03:00, 25 October 03:00 becomes 02:00).
    const auto night = [](TDateTime Last) {
        return [Last](TRemoteEvent &E) {
            E.StartTime = At(1899, 12, 30, 2);
            E.EndTime = At(1899, 12, 30, 4);
            E.LastRun = Last;
        };
    };
    const auto julyOnly = [](TRemoteEvent &E) {
        E.DayOfMonth = 15;
        E.Months.fill(false);
        // Months counts from 0, so 6 is July.
        E.Months[6] = true;
    };
    // Every day and time of day there are, every month and weekday.
    const auto always = [](TRemoteEvent &E) {
        // The dates reach far to both sides of the moment tested, so they cannot be what makes the
        // last two cases not due.
        E.StartDate = -1e7;
        E.EndDate = 1e7;
        E.StartTime = 0;
        E.EndTime = At(1899, 12, 30, 23, 59, 59, 999);
        E.DayOfMonth = 1;
        E.LastRun = -1e7;
    };
    // Intervals count from LastRun. Hourly after 10:00 is not due at 10:59:59.999 and is due at
    // 11:00. The two daily cases show why a run is recorded at its nominal start: from 02:00:00 to
    // 02:00:10 the next day is a full day, but from a real start at 02:00:40 it would be 30 s
    // short. The cases on clock changes go by local time alone, so from 01:30 to 03:00 is an hour
    // and a half although one hour was skipped.
    const DueCase cases[] = {
        {"once at the window's first millisecond", rtOnce, Keep, At(2026, 6, 15, 8), true},
        {"once a millisecond before the window", rtOnce, Keep, At(2026, 6, 15, 7, 59, 59, 999), false},
        {"once at the window's last millisecond", rtOnce, Keep, At(2026, 6, 15, 18), true},
        {"once a millisecond after the window", rtOnce, Keep, At(2026, 6, 15, 18, 0, 0, 1), false},
        {"once after it completed", rtOnce, lastRun(At(2026, 6, 1, 8)), At(2026, 6, 15, 9), false},
        {"the day before the start date", rtOnce, Keep, At(2025, 12, 31, 9), false},
        {"the first day of the dates", rtOnce, Keep, At(2026, 1, 1, 9), true},
        {"the last day of the dates", rtOnce, Keep, At(2026, 12, 31, 17, 59), true},
        {"the day after the end date", rtOnce, Keep, At(2027, 1, 1, 9), false},
        {"a start date's time of day does not count", rtOnce,
         [](TRemoteEvent &E) { E.StartDate = At(2026, 3, 10, 15); }, At(2026, 3, 10, 9), true},
        {"an end date's time of day does not count", rtOnce, [](TRemoteEvent &E) { E.EndDate = At(2026, 3, 10, 1); },
         At(2026, 3, 10, 17), true},
        {"a start time's date does not count", rtOnce, [](TRemoteEvent &E) { E.StartTime = At(2030, 5, 5, 8); },
         At(2026, 6, 1, 8), true},
        {"hourly, never run", rtHourly, Keep, At(2026, 6, 15, 8, 0, 30), true},
        {"hourly, a millisecond short of the hour", rtHourly, lastRun(At(2026, 6, 15, 10)),
         At(2026, 6, 15, 10, 59, 59, 999), false},
        {"hourly, the hour reached", rtHourly, lastRun(At(2026, 6, 15, 10)), At(2026, 6, 15, 11), true},
        {"every 3 hours, 2 passed", rtHourly, interval(3, At(2026, 6, 15, 9)), At(2026, 6, 15, 11, 59), false},
        {"every 3 hours, 3 passed", rtHourly, interval(3, At(2026, 6, 15, 9)), At(2026, 6, 15, 12), true},
        {"a last run after now is never far enough", rtHourly, interval(0, At(2026, 6, 15, 10, 30)),
         At(2026, 6, 15, 10), false},
        {"a last run days ahead, daily", rtDaily, lastRun(At(2026, 6, 20, 9)), At(2026, 6, 15, 9), false},
        {"daily, the nominal start a day back", rtDaily, night(At(2026, 6, 1, 2)), At(2026, 6, 2, 2, 0, 10), true},
        {"daily, had the last run been the real start", rtDaily, night(At(2026, 6, 1, 2, 0, 40)),
         At(2026, 6, 2, 2, 0, 10), false},
        {"every 2 days, one passed", rtDaily, interval(2, At(2026, 6, 1, 8)), At(2026, 6, 2, 12), false},
        {"every 2 days, two passed", rtDaily, interval(2, At(2026, 6, 1, 8)), At(2026, 6, 3, 8), true},
        {"the hour the clocks skip counts on the wall clock", rtHourly, night(At(2026, 3, 29, 1, 30)),
         At(2026, 3, 29, 3), true},
        {"the hour the clocks repeat counts on the wall clock", rtHourly, night(At(2026, 10, 25, 2, 30)),
         At(2026, 10, 25, 2, 45), false},
        {"daily on the morning the clocks go forward", rtDaily, night(At(2026, 3, 28, 2)), At(2026, 3, 29, 3), true},
        {"daily on the morning the clocks go back", rtDaily, night(At(2026, 10, 24, 2)), At(2026, 10, 25, 2), true},
        {"daily, the repeated hour after its run", rtDaily, night(At(2026, 10, 25, 2)), At(2026, 10, 25, 2, 30),
         false},
        {"weekly on Mondays, a Monday a week on", rtWeekly, mondays(At(2026, 6, 1, 9)), At(2026, 6, 8, 9), true},
        {"weekly on Mondays, the Tuesday after", rtWeekly, mondays(At(2026, 6, 1, 9)), At(2026, 6, 9, 9), false},
        {"weekly on Mondays, the Sunday before", rtWeekly, mondays(At(2026, 6, 1, 9)), At(2026, 6, 7, 9), false},
        {"weekly on Mondays, the same Monday again", rtWeekly, mondays(At(2026, 6, 1, 9)), At(2026, 6, 1, 10),
         false},
        {"weekly on Mondays, never run, a Monday", rtWeekly, mondays(0), At(2026, 6, 1, 9), true},
        {"weekly on Mondays, never run, a Tuesday", rtWeekly, mondays(0), At(2026, 6, 2, 9), false},
        {"monthly on the 15th, the 15th", rtMonthly, monthDay(15), At(2026, 6, 15, 9), true},
        {"monthly on the 15th, the 16th", rtMonthly, monthDay(15), At(2026, 6, 16, 9), false},
        {"monthly on the 31st, the end of June", rtMonthly, monthDay(31), At(2026, 6, 30, 9), false},
        {"monthly on the 31st, the end of July", rtMonthly, monthDay(31), At(2026, 7, 31, 9), true},
        {"monthly in July only, June", rtMonthly, julyOnly, At(2026, 6, 15, 9), false},
        {"monthly in July only, July", rtMonthly, julyOnly, At(2026, 7, 15, 9), true},
        {"the second Monday", rtMonthly, monthDay(33, 2), At(2026, 6, 8, 9), true},
        {"the first Monday for the second", rtMonthly, monthDay(33, 2), At(2026, 6, 1, 9), false},
        {"the third Monday for the second", rtMonthly, monthDay(33, 2), At(2026, 6, 15, 9), false},
        {"the second Tuesday for the second Monday", rtMonthly, monthDay(33, 2), At(2026, 6, 9, 9), false},
        {"the last Tuesday", rtMonthly, monthDay(36, 3), At(2026, 6, 30, 9), true},
        {"the fourth Tuesday that is not the last", rtMonthly, monthDay(36, 3), At(2026, 6, 23, 9), false},
        {"day 37 is never due", rtMonthly, monthDay(37, 2), At(2026, 6, 8, 9), false},
        {"day 0 is never due", rtMonthly, monthDay(0, 2), At(2026, 6, 8, 9), false},
        {"monthly, completed earlier today", rtMonthly,
         [](TRemoteEvent &E) {
             E.DayOfMonth = 15;
             // One hour before the moment tested and on the same date, so the 15th has had its
             // run.
             E.LastRun = At(2026, 6, 15, 8);
         },
         At(2026, 6, 15, 9), false},
        {"monthly, completed a month ago", rtMonthly,
         [](TRemoteEvent &E) {
             E.DayOfMonth = 15;
             // The day of the month is the same but the month is not, so the earlier run does not
             // count for June.
             E.LastRun = At(2026, 5, 15, 8);
         },
         At(2026, 6, 15, 9), true},
        {"an unknown run type", 5, Keep, At(2026, 6, 15, 9), false},
        {"weekly, a moment before the calendar", rtWeekly, always, -693600.5, false},
        {"monthly, a moment before the calendar", rtMonthly, always, -693600.5, false},
    };
    for (const DueCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Made anew for each case, so that no change carries over to the next.
        TRemoteEvent event = Event(c.RunType);
        c.Change(event);
        EXPECT_EQ(IsEventDue(event, c.Now), c.Due);
    }
}

TEST(ScheduledEvents, NominalStart) {
    // An hourly run counts from the moment itself, the other types from the latest start time at
    // or before it. With a start at 08:00, 07:59:59.999 on the 15th belongs to the 14th at 08:00,
    // and midnight on 1 January to 31 December of the year before.
    struct Case {
        uint8_t RunType;
        TDateTime Now;
        TDateTime Start;
    } cases[] = {{rtHourly, At(2026, 6, 15, 9, 17, 3, 5), At(2026, 6, 15, 9, 17, 3, 5)},
                 {rtDaily, At(2026, 6, 15, 9, 17), At(2026, 6, 15, 8)},
                 {rtDaily, At(2026, 6, 15, 8), At(2026, 6, 15, 8)},
                 {rtWeekly, At(2026, 6, 15, 7, 59, 59, 999), At(2026, 6, 14, 8)},
                 {rtOnce, At(2026, 1, 1, 0), At(2025, 12, 31, 8)},
                 {rtMonthly, At(2026, 6, 15, 18), At(2026, 6, 15, 8)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.RunType) << " at " << c.Now);
        TRemoteEvent event = Event(c.RunType);
        // The date in the start time is far from the cases, so a result that took it in would be
        // years off.
        event.StartTime = At(2001, 2, 3, 8);
        // Dates are sums of days and fractions of a day, so the last bits may differ between two
        // ways of reaching the same moment.
        EXPECT_DOUBLE_EQ(NominalStart(event, c.Now), c.Start);
    }
}

// The callback of a run as the test scripts it: it waits while held, then
// completes, does not complete or raises.
enum class TOutcome { Completes, DoesNotComplete, Raises };

// Two sides meet here: the server's run inside Run and the test that holds, releases and counts.
// FSection guards FHeld and FCalls. Outcome is set without the lock, so it must be set before a
// run starts.
class TEventWork {
public:
    void Install(TDataEngine &Engine) {
        // The callback keeps a pointer to this object, which therefore has to outlive the server's
        // runs.
        Engine.ServerCallbacks().SetServerScheduledEventCallback(
            0, [this](TCallbackClientData, const std::string &Name, bool &Completed) { Run(Name, Completed); });
    }
    // Must come before the check that starts the run, or the run may pass before it is held.
    void Hold() {
        std::lock_guard guard(FSection);
        FHeld = true;
    }
    void Release() {
        {
            std::lock_guard guard(FSection);
            FHeld = false;
        }
        // Wakes the waiting run after the lock is given up, so that it can go on at once.
        FChanged.notify_all();
    }
    bool WaitEntered() {
        std::unique_lock lock(FSection);
        // Waits on the count and not on the signal alone, so a run that entered earlier is seen
        // too. False after 20 seconds without a call.
        return FChanged.wait_for(lock, std::chrono::seconds(20), [&] { return FCalls > 0; });
    }
    int Calls() {
        std::lock_guard guard(FSection);
        return FCalls;
    }
    TOutcome Outcome = TOutcome::Completes;

private:
    void Run(const std::string &Name, bool &Completed) {
        std::unique_lock lock(FSection);
        // Counted before the wait below, so WaitEntered can return while the run is still held.
        ++FCalls;
        // WaitEntered and the held run wait on the same condition, so all are woken and each looks
        // at its own state.
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return !FHeld; });
        // Raised only after the release, so a held run can end in an error as well. The server
        // puts the message into its log record.
        if (Outcome == TOutcome::Raises)
            throw std::runtime_error("disk full while running " + Name);
        Completed = Outcome == TOutcome::Completes;
    }

    std::mutex FSection;
    std::condition_variable FChanged;
    bool FHeld = false;
    int FCalls = 0;
};

// A server whose clock stands at 15 June 2026 09:00:40 in a zone three hours
// behind UTC, with the daily event "Backup" (08:00 to 18:00 local time: at
// 12:00:40 UTC only the local time is inside it).
struct TScheduleFixture {
    TScheduleFixture() {
        rtl::SetCurrentClock(&Clock);
        TConfigEvent backup;
        // Fills the part shared with TRemoteEvent; what TConfigEvent adds keeps its initial
        // values.
        static_cast<TRemoteEvent &>(backup) = Event(rtDaily);
        f.Server->Configuration().AddEvent("Backup", backup);
    }
    ~TScheduleFixture() {
        // The server goes first and waits for its runs, which may still ask for the time; only
        // then is the clock withdrawn.
        f.Server.reset();
        rtl::SetCurrentClock(nullptr);
    }

    TConfigEvent Backup() {
        TConfigEvent event;
        EXPECT_TRUE(f.Server->Configuration().GetEvent("Backup", event));
        return event;
    }
    std::vector<TDataLogRecord> EventRecords() {
        std::vector<TDataLogRecord> records;
        // Other records of the server stand in the same log and would upset the counts. The log is
        // read through the fixture, so this works after the server is destroyed as well.
        for (const TDataLogRecord &record : f.Records())
            if (record.EventType == leScheduledEvent)
                records.push_back(record);
        return records;
    }
    int Started() {
        int started = 0;
        for (const TDataLogRecord &record : EventRecords())
            started += record.Text == "Scheduled event Backup started";
        return started;
    }
    // The run ended: its last record is written and its flag cleared.
    bool RunEnded(size_t Records) {
        // The server writes the record and clears the flag one after the other, so seeing one of
        // them does not prove the other.
        return TServerFixture::WaitFor([&] { return EventRecords().size() >= Records && !Backup().InProgress; });
    }

    // The offset is in minutes: 12:00:40 UTC less 180 gives 09:00:40 local time.
    rtl::FixedClock Clock{rtl::DateTimeToUnixMs(At(2026, 6, 15, 12, 0, 40)), -180};
    // Before the server, which its runs call.
    TEventWork Work;
    TServerFixture f;
};

TEST(ScheduledEvents, ARunLogsItsOutcomeAndRecordsOnlyACompletedRun) {
    struct Case {
        const char *Name;
        bool Callback;
        TOutcome Outcome;
        uint8_t Category;
        const char *Text;
    } cases[] = {
        {"completes", true, TOutcome::Completes, lcInformation, "Scheduled event Backup completed"},
        {"does not complete", true, TOutcome::DoesNotComplete, lcWarning, "Scheduled event Backup did not complete"},
        {"raises", true, TOutcome::Raises, lcError, "Scheduled event Backup error [disk full while running Backup]"},
        {"no callback", false, TOutcome::Completes, lcWarning, "Scheduled event Backup did not complete"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new server for each case, so the log and the last run start empty.
        TScheduleFixture s;
        s.Work.Outcome = c.Outcome;
        // Without a callback the run still takes place and is logged, as one that did not
        // complete.
        if (c.Callback)
            s.Work.Install(s.f.Engine);
        s.f.Server->CheckScheduledEvents();
        // Two records: one for the start and one for the outcome.
        ASSERT_TRUE(s.RunEnded(2));
        std::vector<TDataLogRecord> records = s.EventRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].Text, "Scheduled event Backup started");
        EXPECT_EQ(records[0].Category, lcInformation);
        EXPECT_EQ(records[1].Text, c.Text);
        EXPECT_EQ(records[1].Category, c.Category);
        for (const TDataLogRecord &record : records) {
            EXPECT_EQ(record.ServerVersion.Raw(), 42900);
            // No client asked for the run, so the fields about a client stay at zero or empty.
            EXPECT_EQ(record.ClientSession, 0);
            EXPECT_EQ(record.ClientThread, 0u);
            EXPECT_EQ(record.ClientRequest, 0);
            EXPECT_EQ(record.ClientUser, "");
            EXPECT_EQ(record.ClientAddress, "");
        }
        const bool completed = c.Callback && c.Outcome == TOutcome::Completes;
        // The last run is the nominal start, 08:00 local, written at once.
        TConfiguration reread(s.f.Engine);
        // A second configuration reads the server's file, which shows that the last run was saved
        // and does not stand in memory only.
        reread.SetFileName(s.f.Server->Configuration().FileName());
        reread.ReadFromFile();
        TConfigEvent stored;
        ASSERT_TRUE(reread.GetEvent("Backup", stored));
        // 08:00 and not 09:00:40, when the run really began; 0 stands for an event without a
        // completed run.
        EXPECT_DOUBLE_EQ(stored.LastRun, completed ? At(2026, 6, 15, 8) : 0);
        EXPECT_DOUBLE_EQ(s.Backup().LastRun, stored.LastRun);
        // A completed daily run waits for tomorrow; any other stays due.
        s.f.Server->CheckScheduledEvents();
        // Waits for a run the second check may have started, so its start record is in the log
        // before the count.
        s.f.Server->StopScheduledEvents();
        EXPECT_EQ(s.Started(), completed ? 1 : 2);
    }
}

TEST(ScheduledEvents, ChecksBeforeTheRunBeginsStartItOnce) {
    TScheduleFixture s;
    s.Work.Install(s.f.Engine);
    // A held run cannot end, so the flag stays set through all the checks and one that missed it
    // would start a second run.
    s.Work.Hold();
    std::vector<std::thread> checks;
    // Four threads with two checks each make eight chances to start the same event.
    for (int i = 0; i < 4; ++i)
        checks.emplace_back([&] {
            s.f.Server->CheckScheduledEvents();
            s.f.Server->CheckScheduledEvents();
        });
    for (std::thread &check : checks)
        check.join();
    // Every check has returned: the flag was set before any thread ran.
    EXPECT_TRUE(s.Backup().InProgress);
    s.Work.Release();
    ASSERT_TRUE(s.RunEnded(2));
    s.f.Server->StopScheduledEvents();
    EXPECT_EQ(s.Work.Calls(), 1);
    EXPECT_EQ(s.Started(), 1);
}

TEST(ScheduledEvents, AnEventDeletedDuringItsRunStaysDeleted) {
    TScheduleFixture s;
    s.Work.Install(s.f.Engine);
    s.Work.Hold();
    s.f.Server->CheckScheduledEvents();
    // Puts the deletion in the middle of the run, after its start was logged and before its
    // outcome is recorded.
    ASSERT_TRUE(s.Work.WaitEntered());
    ASSERT_TRUE(s.f.Server->Configuration().DeleteEvent("Backup"));
    s.Work.Release();
    // After the stop the run has done all its recording, so what follows needs no waiting.
    s.f.Server->StopScheduledEvents();
    std::vector<std::string> texts;
    for (const TDataLogRecord &record : s.EventRecords())
        texts.push_back(record.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Scheduled event Backup started", "Scheduled event Backup completed"}));
    // Recording a completed run must not bring the event back into the list.
    EXPECT_TRUE(s.f.Server->Configuration().GetEventList().empty());
    // Nothing is left unsaved either, so the file read next holds the final state.
    EXPECT_FALSE(s.f.Server->Configuration().IsDirty());
    TConfiguration reread(s.f.Engine);
    reread.SetFileName(s.f.Server->Configuration().FileName());
    reread.ReadFromFile();
    EXPECT_TRUE(reread.GetEventList().empty());
}

TEST(ScheduledEvents, StoppingOrDestroyingTheServerWaitsForItsRuns) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        TScheduleFixture s;
        s.Work.Install(s.f.Engine);
        s.Work.Hold();
        s.f.Server->CheckScheduledEvents();
        // The callback is entered and held, so the stop below meets a run that is certainly under
        // way.
        ASSERT_TRUE(s.Work.WaitEntered());
        // Released a while after the stop began (a real pause: the fixed
        // clock would not wait).
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            s.Work.Release();
        });
        if (destroy) {
            // Returns only after the releaser let the run go, as the records checked below show.
            s.f.Server.reset();
        } else {
            s.f.Server->StopScheduledEvents();
            EXPECT_FALSE(s.Backup().InProgress);
            // No run starts once stopped, and none is left flagged.
            TConfigEvent again;
            // A once-only event that has not run is due at 09:00:40, so the check would start it
            // if the server still took any.
            static_cast<TRemoteEvent &>(again) = Event(rtOnce);
            s.f.Server->Configuration().AddEvent("Again", again);
            s.f.Server->CheckScheduledEvents();
            TConfigEvent stored;
            ASSERT_TRUE(s.f.Server->Configuration().GetEvent("Again", stored));
            EXPECT_FALSE(stored.InProgress);
        }
        // Read once without waiting: the outcome must be in the log by the time the stop or the
        // destruction has returned.
        std::vector<TDataLogRecord> records = s.EventRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].Text, "Scheduled event Backup completed");
        // The thread refers to the fixture, so it is joined before the fixture goes at the end of
        // the round.
        releaser.join();
    }
}

TEST(ScheduledEvents, TheEngineComponentDoesTheWorkOfItsServersEvents) {
    testsupport::TempFolder folder;
    rtl::FixedClock clock(rtl::DateTimeToUnixMs(At(2026, 6, 15, 9, 0, 40)));
    rtl::SetCurrentClock(&clock);
    // Made before the engine and so run after the engine is gone, which keeps the fixed clock in
    // place for the whole life of the server.
    rtl::TAtExit systemClock([] { rtl::SetCurrentClock(nullptr); });
    TEngineReference engine;
    std::mutex section;
    std::vector<std::string> names;
    engine->OnServerScheduledEvent = [&](TDUVUZOEngine &Sender, const std::string &Name, bool &Completed) {
        // The handler runs on a thread of the server, while the test reads names at the end.
        std::lock_guard guard(section);
        // The sender must be the very component the handler was set on; another would leave a
        // different text in the list.
        names.push_back(&Sender == &*engine ? Name : "another sender");
        Completed = true;
    };
    InstallDataServer(*engine->Handle());
    engine->SetEngineType(etServer);
    engine->SetServerMainAddress("127.0.0.1");
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    engine->SetServerMainPort(0);
    engine->SetServerAdminAddress("127.0.0.1");
    engine->SetServerAdminPort(0);
    engine->SetServerConfigFileName(folder.File("srv"));
    engine->SetActive(true);
    // Made after names and section, so it runs before they go and no run can reach the handler's
    // variables too late.
    rtl::TAtExit inactive([&] { engine->SetActive(false); });
    // CheckScheduledEvents and the configuration are reached through TDataServer, so the engine's
    // server must be of that type.
    auto *server = dynamic_cast<TDataServer *>(engine->Handle()->Server());
    ASSERT_NE(server, nullptr);
    TConfigEvent backup;
    static_cast<TRemoteEvent &>(backup) = Event(rtDaily);
    server->Configuration().AddEvent("Backup", backup);
    server->CheckScheduledEvents();
    ASSERT_TRUE(TServerFixture::WaitFor([&] {
        TConfigEvent event;
        // A last run other than 0 shows that the handler's Completed was taken over, and the
        // cleared flag that the run is over.
        return server->Configuration().GetEvent("Backup", event) && event.LastRun != 0 && !event.InProgress;
    }));
    std::lock_guard guard(section);
    // Exactly one call, with the event's name and from the right sender.
    EXPECT_EQ(names, std::vector<std::string>{"Backup"});
}

} // namespace
} // namespace engine::testing
