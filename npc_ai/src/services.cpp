// The process-wide services this plug-in finds through the registry.
#include "tbdata.h"
#include "xkeel.h"
#include "tbdata.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()
