// The trace service as this library finds it.
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()
