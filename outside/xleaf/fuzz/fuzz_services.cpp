// The service getters the package reader's module needs (traces, and the
// allocator that frees decoded blocks).
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
