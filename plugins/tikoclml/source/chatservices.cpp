// The process-wide services the chat connection finds through the registry.
#include "ixprobe.h"
#include "xlumo.h"
#include "xprobenull.h"

XLUMO_DEFINE_GETTER()
XPROBE_DEFINE_GETTER()
