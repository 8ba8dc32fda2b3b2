// The service getters of the package writer's test program: the base
// services (xleaf allocates through them) and a trace service that keeps
// every line, so tests can see the writer's traces.
#include <string>
#include <vector>

#include "tracerecorder.h"
#include "xkeel.h"

XKEEL_DEFINE_GETTERS()

ixprobe* ixprobe::getInstance() { return &launchertest::traceRecorder(); }

std::vector<std::string> Lpk3TraceLines()
{
    return launchertest::traceRecorder().copy();
}
