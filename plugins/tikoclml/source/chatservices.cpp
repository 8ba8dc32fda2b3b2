// The process-wide services the chat connection finds through the registry
// (the trace getter is defined with the plug-in's other getters).
#include "xlumo.h"

XLUMO_DEFINE_GETTER()
