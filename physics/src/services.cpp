// The process-wide services this plug-in finds through the registry.
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
// The database: projectiles' settings from the client database.
TBDATA_DEFINE_GETTERS()
