// The file factory's getter of this library (its folder listing serves the
// effect folders), compiled with its classes so that every program holding
// them finds the service.
#include "xleaf.h"

XLEAF_DEFINE_GETTER()
