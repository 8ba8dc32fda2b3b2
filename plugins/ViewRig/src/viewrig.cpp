// The plug-in's start-up: when ViewRig is loaded its one prototype is
// registered under the name scripts create the camera manager by.
#include "mgrcam.h"
#include "pluginclasses.h"

namespace
{
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<VViewRig::CMgrCam>("MgrCam"),
};

const lumo2::PluginEntry libraryEntry(kClasses);
} // namespace
