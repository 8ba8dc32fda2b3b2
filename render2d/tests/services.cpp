// The service getters of this test program (one set per module).
#include "xkeel.h"

XKEEL_DEFINE_GETTERS()
