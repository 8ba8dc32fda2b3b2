// The plug-in's start. Everything MotionKit2 builds at load runs here, in one
// order: the angle constants first (collide-and-slide and the movement
// control read them), then the process-wide objects (the body registry, then
// the physics manager), then the classes, whose prototypes may use all of it.
#include "start.h"

#include <array>
#include <cmath>

#include "body/hitbody.h"
#include "body/objectpose.h"
#include "body/testbody.h"
#include "collision/vacollisionsys.h"
#include "movcontrol/bodyregistry.h"
#include "movcontrol/movcontrol.h"
#include "phyworld/hbxrec.h"
#include "phyworld/phyhitworld.h"
#include "phyworld/phymgrobj.h"
#include "phyworld/thephymgr.h"
#include "primitives.h"

float kCos120 = 0;
float kCos30 = 0;

namespace
{
// The script classes in their registration order.
// clang-format off
const std::array<lumo2::PluginClass, 8> kClasses{
    lumo2::pluginClass<CTestBody>("PhyBody"),
    lumo2::pluginClass<MovControl>("MovControl"),
    lumo2::pluginClass<CPhyHitWorld>("HitBoxMgr"),
    lumo2::pluginClass<CHBxRec>("HitBoxRec"),
    lumo2::pluginClass<HitBody>("HitBody"),
    lumo2::pluginClass<CPhyMgrObj>("Physics"),
    lumo2::pluginClass<ObjectPose>("modelpose"),
    lumo2::pluginClass<CVaCollisionSys>("PhysVaCollisionSys"),
};
// clang-format on
} // namespace

std::span<const lumo2::PluginClass> MotionKit2Classes()
{
    return kClasses;
}

void MotionKit2Start(lumo2::PluginAddClass add)
{
    // Single precision, from the float literals: -0.50000026 and 0.86602528,
    // the thresholds the game's slopes were tuned against.
    kCos120 = std::cos(2.0943954f);
    kCos30 = std::cos(0.5235990f);
    // Made before the manager, so it is destroyed after it.
    TheBodyRegistry();
    ThePhyMgr();
    lumo2::registerPluginClasses(kClasses, add);
}
