#pragma once
// The plug-in's script classes in the order they are registered.
#include <span>
#include "pluginclasses.h"

namespace VMissile
{
std::span<const lumo2::PluginClass> missileryClasses();
}
