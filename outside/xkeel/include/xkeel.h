#pragma once
// The base-services library xkeel ("xkeel.dll" beside the program): it
// publishes ixmalloc, ixkeel, ixerrreport, ixsystemTimer and ixcallbackmgr in
// the service registry when it loads.
#include "ixcallbackmgr.h"
#include "ixerrreport.h"
#include "ixkeel.h"
#include "ixmalloc.h"
#include "ixmem.h"
#include "ixsystemTimer.h"
#include "xservice.h"

#define XKEEL_PROVIDER "xkeel.dll"

// Defines the five getters for the module that expands it (once per module).
#define XKEEL_DEFINE_GETTERS()                                                                                       \
    XSERVICE_DEFINE_GETTER(ixmalloc, XKEEL_PROVIDER, ixmalloc::buildDate)                                            \
    XSERVICE_DEFINE_GETTER(ixkeel, XKEEL_PROVIDER, ixkeel::buildDate)                                                \
    XSERVICE_DEFINE_GETTER(ixerrreport, XKEEL_PROVIDER, ixerrreport::buildDate)                                      \
    XSERVICE_DEFINE_GETTER(ixsystemTimer, XKEEL_PROVIDER, ixsystemTimer::buildDate)                                  \
    XSERVICE_DEFINE_GETTER(ixcallbackmgr, XKEEL_PROVIDER, ixcallbackmgr::buildDate)
