#pragma once
// The base-services interface: named process values and the main loop's
// control calls.
#include <cstdint>

class ixkeel
{
public:
    static constexpr char buildDate[] = "2010年2月9日9:49:43";

    // The main loop leaves when this answers non-zero: once the process has
    // received SIGINT or SIGTERM after the first call (the first call puts
    // the handlers in; a second signal then acts as usual).
    virtual int isStopping() = 0;
    // A setting of the base services: the value of the key name in the
    // section [xkeel] of "xkeel.ini" beside the program (read at every call;
    // keys without case), null when the key is missing. A missing
    // "processname" is the program's file name (its folder left out). The
    // text lives for the process.
    virtual const char* lookup(const char* name) = 0;
    // Control commands of the runtime (2 once on its third frame, 3 to switch
    // an allocation log on or off). Accepted and ignored: the allocator keeps
    // its records all the time. Answers 0.
    virtual int control(int code, int64_t value, int a, int b) = 0;
    // Called by the runtime's windows with (0, 0). Accepted and ignored;
    // answers 0.
    virtual int notify(int a, int b) = 0;

    // Found through the service registry; provider "xkeel.dll".
    static ixkeel* getInstance();

protected:
    virtual ~ixkeel() = default;
};
