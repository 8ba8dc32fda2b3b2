// OrvaneCore's own getters of the base services.
#include "xkeel.h"

XKEEL_DEFINE_GETTERS()
