#pragma once
// The file library xleaf as its users reach it: the factory's getter.
#include "ixleaf.h"
#include "xservice.h"

#define XLEAF_PROVIDER "xleaf.dll"

// Defines ixleafFactory::getInstance for the module that expands it (once per
// module). A missing library ends the process with the registry's error box.
#define XLEAF_DEFINE_GETTER() XSERVICE_DEFINE_GETTER(ixleafFactory, XLEAF_PROVIDER, ixleafFactory::buildDate)
