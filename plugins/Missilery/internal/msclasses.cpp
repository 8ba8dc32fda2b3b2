// The class table: "MsCfg", "MgrMs", "Missilery", "MspTrack", in that order.
#include "msclasses.h"
#include "cfgms.h"
#include "mgrms.h"
#include "missile.h"
#include "msptrack.h"

namespace VMissile
{
namespace
{
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<CCfgMs>("MsCfg"),
    lumo2::pluginClass<CMgrMs>("MgrMs"),
    lumo2::pluginClass<CMissilery>("Missilery"),
    lumo2::pluginClass<CMspTrack>("MspTrack"),
};
} // namespace

std::span<const lumo2::PluginClass> missileryClasses()
{
    return kClasses;
}
} // namespace VMissile
