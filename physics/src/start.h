#pragma once
// The plug-in's start: what runs once when MotionKit2 is loaded.
#include <span>

#include "pluginclasses.h"

// The plug-in's script classes in registration order.
std::span<const lumo2::PluginClass> MotionKit2Classes();

// The static start, in its fixed order: the two angle constants, the physics
// manager with its SDK and scene, then the class registration, each
// prototype handed to add (the engine's addClass when the plug-in loads).
void MotionKit2Start(lumo2::PluginAddClass add);
