#pragma once
// The system timer: sixteen timer lists of callbacks, run by the main loop.
//
// Times are 64-bit milliseconds of the timer's clock (the system's monotonic
// clock; tests install their own).
//
// Firing rule of an entry scheduled with (start, interval, count):
//  - it first runs at the first update whose time is at or after start;
//  - then it is due every interval milliseconds after start (start +
//    interval, start + 2 * interval ...). An update that comes late runs it
//    once, and the next run is the first of those times after the update's
//    time: missed periods are skipped, never run in a burst;
//  - an interval of 0 or less makes it due at every update;
//  - it runs count times and is dropped; count 0 means without end;
//  - a callback whose release flag is set is dropped without running (checked
//    before each run and again after it).
// An entry holds one reference to its callback, so the caller may drop its
// own after scheduling. Callbacks run on the thread that calls update (the
// main thread), outside the list's lock: a callback may schedule or remove
// entries; entries added during an update first run at the next one.
#include <cstddef>
#include <cstdint>

class ixcallback;

class ixtimerlist
{
public:
    virtual void schedule(ixcallback* callback, int64_t start, int64_t interval, uint64_t count) = 0;
    // Drops every entry of the callback; false when it had none.
    virtual bool remove(ixcallback* callback) = 0;
    // Runs the callbacks due at now; returns how many ran.
    virtual size_t update(int64_t now) = 0;
    virtual size_t size() = 0;

protected:
    virtual ~ixtimerlist() = default;
};

class ixsystemTimer
{
public:
    static constexpr char buildDate[] = "2010年2月9日9:48:24";
    static constexpr int kListCount = 16;

    // Drops every entry of every list (shutdown, renderer unload). The lists
    // stay usable.
    virtual void stop() = 0;
    // List index 0 to 15 (the runtime uses 1 and 2); null for any other.
    // Lists live as long as the process.
    virtual ixtimerlist* timerList(int index) = 0;
    // Updates every list in index order; returns how many callbacks ran.
    virtual size_t pump(int64_t now) = 0;
    // The clock's time now.
    virtual int64_t now() = 0;
    // Replaces the clock (null restores the monotonic one).
    virtual void setClock(int64_t (*clock)()) = 0;

    // Found through the service registry; provider "xkeel.dll".
    static ixsystemTimer* getInstance();

protected:
    virtual ~ixsystemTimer() = default;
};
