// The service getters of this test program (one set per module) and the
// message-box and exit hooks the tests use.
#include "xkeel.h"

XKEEL_DEFINE_GETTERS()
