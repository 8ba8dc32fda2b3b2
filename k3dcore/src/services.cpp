// The process-wide services this library finds through the registry.
#include "ixmalloc.h"
#include "xkeel.h"

XSERVICE_DEFINE_GETTER(ixmalloc, XKEEL_PROVIDER, ixmalloc::buildDate)
