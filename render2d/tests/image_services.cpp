// The service getters of the image test program.
#include "xkeel.h"
#include "xleaf.h"

XKEEL_DEFINE_GETTERS()
XLEAF_DEFINE_GETTER()
