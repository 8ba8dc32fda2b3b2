#pragma once
// The plug-in's start: what runs once when InspectKit is loaded.
#include <span>

#include "pluginclasses.h"

// The plug-in's script classes in registration order.
std::span<const lumo2::PluginClass> InspectKitClasses();

// Registers the classes, each prototype handed to add (the engine's
// addClass when the plug-in loads). Making a drawing item's prototype does
// not make it the drawing service; only an item's creation does.
void InspectKitStart(lumo2::PluginAddClass add);
