// The file library's getter for this test program (the tests read protected
// files they make, through the process's file library).
#include "xleaf.h"

XLEAF_DEFINE_GETTER()
