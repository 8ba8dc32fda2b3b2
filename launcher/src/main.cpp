// gatehouse, the program the player starts.
#include "gatehouse.h"
#include "enginelsan.h"
#include "traceoutput.h"
#include "webpaint.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

int main(int argc, char** argv)
{
    // The launcher's first object: whatever keeps the process alive after a
    // close, it ends 120 s after the close. Made here, not as a global, so
    // its thread never runs while other files' globals are still being
    // made; a static, so exit() from anywhere stops it before they go.
    static gatehouse::ExitWatchdog watchdog;
    gatehouse::RouteTraceOutput();
    // The program shows its pages with the web engine.
    gatehouse::UseWebEngine();
    const std::string line = gatehouse::JoinArguments(argc, argv);
    return gatehouse::GatehouseMain(nullptr, nullptr, line.c_str(), 5);
}
