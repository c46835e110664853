// Critical sections and manual-reset events.
#include "engine/storage/os/os_layer.h"
#include "platform/rtl/threads.h"

namespace engine {

// The platform's event, manual-reset and initially clear.
class TOsEvent {
public:
    rtl::TEvent Event;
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
// Must run on the thread that entered, once for each enter, before another thread can get in.
void OsLeaveCriticalSection(TOsCriticalSection *Section) {
    Section->unlock();
}

// No thread may hold the section; a null pointer is fine, as delete ignores it.
void OsFreeCriticalSection(TOsCriticalSection *&Section) {
    delete Section;
    Section = nullptr;
}

TOsEvent *OsCreateEvent() {
    return new TOsEvent;
}

void OsSetEvent(TOsEvent *Event) {
    if (Event != nullptr)
        Event->Event.SetEvent();
}

void OsResetEvent(TOsEvent *Event) {
    if (Event != nullptr)
        Event->Event.ResetEvent();
}

int OsWaitForEvent(TOsEvent *Event, uint32_t Milliseconds) {
    if (Event == nullptr)
        return OsWaitFailed;
    // Milliseconds goes to WaitFor unconverted, so the two infinite values must be the same
    // number.
    static_assert(OsInfiniteWait == rtl::INFINITE);
    // Whatever is not wrSignaled counts as timed out; OsWaitFailed comes only from a null Event.
    return Event->Event.WaitFor(Milliseconds) == rtl::TWaitResult::wrSignaled ? OsWaitSignalled : OsWaitTimedOut;
}

void OsCloseEvent(TOsEvent *&Event) {
    delete Event;
    // A later set or reset through this pointer then does nothing.
    Event = nullptr;
}

} // namespace engine
