// gatehouse, the program the player starts.
#include "gatehouse.h"
#include "traceoutput.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

namespace
{
// Made before main runs, as the launcher's first object: whatever keeps the
// process alive after a close, it ends 120 s after the close.
gatehouse::ExitWatchdog g_watchdog;
} // namespace

int main(int argc, char** argv)
{
    gatehouse::RouteTraceOutput();
    const std::string line = gatehouse::JoinArguments(argc, argv);
    return gatehouse::GatehouseMain(nullptr, nullptr, line.c_str(), 5);
}
