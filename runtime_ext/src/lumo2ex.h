#pragma once
// The plug-in's start-up: its module instance and the prototypes it
// registers with the script engine when it is loaded (pluginclasses.h).
#include "pluginclasses.h"
#include "wintypes.h"

// The module instance the entry received; the table editor's dialog template
// is registered under it.
extern HINSTANCE g_hLumo2exInstance;
