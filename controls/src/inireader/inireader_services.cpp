// The services the INI reader's own library finds through the registry: the
// allocator it reads files into.
#include "xkeel.h"

XKEEL_DEFINE_GETTERS()
