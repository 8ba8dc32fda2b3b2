// The services this library fetches, each with the build date it expects.
#include "ixerrreport.h"
#include "ixmalloc.h"
#include "ixsystemTimer.h"
#include "xkeel.h"
#include "xleaf.h"
#include "xprobenull.h"

XSERVICE_DEFINE_GETTER(ixmalloc, XKEEL_PROVIDER, "2010/2/11")
XSERVICE_DEFINE_GETTER(ixerrreport, XKEEL_PROVIDER, "2010年2月9日9:47:05")
XSERVICE_DEFINE_GETTER(ixsystemTimer, XKEEL_PROVIDER, "2010年2月9日9:48:24")
XPROBE_DEFINE_GETTER()
XSERVICE_DEFINE_GETTER(ixleafFactory, XLEAF_PROVIDER, "2/20")
