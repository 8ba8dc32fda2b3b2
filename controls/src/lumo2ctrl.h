#pragma once
// The plug-in's start-up: the prototypes it registers with the script engine
// when it is loaded (pluginclasses.h).
#include "lumo2ctrl_api.h"
#include "pluginclasses.h"

// Where the start-up hands each prototype: the script engine's addClass.
using Lumo2CtrlAddClass = lumo2::PluginAddClass;
// Makes a new prototype of every class, in registration order, and hands
// each to add with its script name (null when its allocation failed). The
// start-up calls it once with the engine's addClass; the prototypes it made
// are never freed.
LUMO2CTRL_API void Lumo2CtrlRegisterClasses(Lumo2CtrlAddClass add);
