// The plug-in's start-up: when HitSelect is loaded its one prototype is
// registered under the name scripts create it by.
#include "pluginclasses.h"
#include "vahitselect.h"

namespace
{
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<VPicking::CVaHitSelect>("HitSelect"),
};

const lumo2::PluginEntry libraryEntry(kClasses);
} // namespace
