// The process-wide services this library finds through the registry.
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()
