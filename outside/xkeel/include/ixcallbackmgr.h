#pragma once
// The callback manager: hands work from any thread to the main thread.
//
// Posting queues the callback (with one reference held by the queue); the
// main loop's pump runs each queued callback once, in posting order, on the
// pumping thread. A callback whose release flag is set by the time of the
// pump is dropped without running. Callbacks posted while a pump runs wait
// for the next pump.
#include <cstddef>

class ixcallback;

class ixcallbackmgr
{
public:
    static constexpr char buildDate[] = "2010年2月9日9:49:07";

    // Any thread. A null callback is ignored.
    virtual void post(ixcallback* callback) = 0;
    // As post; the two words are accepted and not interpreted (no caller
    // gives them a meaning).
    virtual void postWith(ixcallback* callback, int a, int b) = 0;
    // The main thread: runs what is queued; returns how many ran.
    virtual size_t pump() = 0;
    // Callbacks waiting for a pump.
    virtual size_t pending() = 0;

    // Found through the service registry; provider "xkeel.dll".
    static ixcallbackmgr* getInstance();

protected:
    virtual ~ixcallbackmgr() = default;
};
