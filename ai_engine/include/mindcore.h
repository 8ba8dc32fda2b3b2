#pragma once
// The AI engine core in one include.
#include "aiengevent.h"
#include "aienginetypes.h"
#include "ailog.h"
#include "aimanager.h"
#include "ainpcinfo.h"
#include "airefptr.h"
