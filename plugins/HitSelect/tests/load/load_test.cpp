// HitSelect as the game's scripts load it: a gml script of a runtime window
// loads "HitSelect.dll" (the program does not link the plug-in), which
// registers "HitSelect"; a new one is the picking manager; loading again
// runs nothing.
#include "pluginload.h"

namespace
{
using HitSelectLoad = pluginloadtest::PluginLoad;

TEST_F(HitSelectLoad, AScriptLoadsThePluginAndMakesTheManager)
{
    EXPECT_FALSE(Registered("HitSelect")) << "not there before the load";
    window->scripttxt("loaded = load(\"HitSelect.dll\");"
                      "new HitSelect { name = \"MgrPicking\"; };"
                      "mgr = find(\"MgrPicking\");"
                      "mgr.PickSwitchState(1);");
    ExpectManager("mgr", "CVaHitSelect");
    ExpectLoadedOnce("HitSelect.dll", "HitSelect", "CVaHitSelect");
}
} // namespace
