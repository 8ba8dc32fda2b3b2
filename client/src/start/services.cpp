// The process-wide services this library finds through the registry.
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()
