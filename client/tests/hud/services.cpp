// The service getters of this test program (one set per module).
#include "tbdata.h"
#include "xkeel.h"
#include "xlumo.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
XLUMO_DEFINE_GETTER()
// The key settings panel test makes its page's input rows.
TBDATA_DEFINE_GETTERS()
