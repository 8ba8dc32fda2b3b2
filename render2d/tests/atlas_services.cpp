// The service getters of the atlas test program.
#include "xkeel.h"
#include "xleaf.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XLEAF_DEFINE_GETTER()
XPROBE_DEFINE_GETTER()
