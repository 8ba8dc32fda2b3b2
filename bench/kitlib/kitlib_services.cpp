// The service getters of the benchmark program.
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
