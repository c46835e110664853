// Critical sections and manual-reset events.
#include <chrono>
#include <condition_variable>

#include "engine/storage/os_layer.h"

namespace engine {

class TOsEvent {
public:
    std::mutex Section;
    std::condition_variable Changed;
    // Stays true until a reset, so one set releases current and later waits alike.
    bool Signalled = false;
};

TOsCriticalSection *OsAllocCriticalSection() {
    return new TOsCriticalSection;
}

// A std::recursive_mutex is ready when constructed and needs no teardown.
void OsInitCriticalSection(TOsCriticalSection *) {}
void OsDeleteCriticalSection(TOsCriticalSection *) {}

void OsEnterCriticalSection(TOsCriticalSection *Section) {
    Section->lock();
}
void OsLeaveCriticalSection(TOsCriticalSection *Section) {
    Section->unlock();
}

void OsFreeCriticalSection(TOsCriticalSection *&Section) {
    delete Section;
    Section = nullptr;
}

TOsEvent *OsCreateEvent() {
    return new TOsEvent;
}

void OsSetEvent(TOsEvent *Event) {
    if (Event == nullptr)
        return;
    // Changing the flag under the lock keeps a waiter from missing the set between its check and
    // its sleep.
    std::lock_guard guard(Event->Section);
    Event->Signalled = true;
    Event->Changed.notify_all();
}

void OsResetEvent(TOsEvent *Event) {
    if (Event == nullptr)
        return;
    std::lock_guard guard(Event->Section);
    // A notified waiter that has not yet retaken Section finds the flag clear and waits on.
    Event->Signalled = false;
}

int OsWaitForEvent(TOsEvent *Event, uint32_t Milliseconds) {
    if (Event == nullptr)
        return OsWaitFailed;
    std::unique_lock lock(Event->Section);
    auto signalled = [Event] { return Event->Signalled; };
    // Taken as a number, 0xFFFFFFFF would end the wait after about 49.7 days.
    if (Milliseconds == OsInfiniteWait) {
        Event->Changed.wait(lock, signalled);
        return OsWaitSignalled;
    }
    // The result is the flag's value at the end of the wait, so 0 milliseconds just polls it.
    return Event->Changed.wait_for(lock, std::chrono::milliseconds(Milliseconds), signalled) ? OsWaitSignalled
                                                                                             : OsWaitTimedOut;
}

// No thread may still be using the event.
void OsCloseEvent(TOsEvent *&Event) {
    delete Event;
    Event = nullptr;
}

} // namespace engine
