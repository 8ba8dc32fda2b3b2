// ViewRig as the game's scripts load it: a gml script of a runtime window
// loads "ViewRig.dll" (the program does not link the plug-in), which
// registers "MgrCam"; a new one is the camera manager, named as the game
// finds it; loading again runs nothing.
#include "pluginload.h"

namespace
{
using ViewRigLoad = pluginloadtest::PluginLoad;

TEST_F(ViewRigLoad, AScriptLoadsThePluginAndMakesTheManager)
{
    EXPECT_FALSE(Registered("MgrCam")) << "not there before the load";
    window->scripttxt("loaded = load(\"ViewRig.dll\");"
                      "new MgrCam { name = \"MgrCamera\"; };"
                      "mgr = find(\"MgrCamera\");"
                      "mode = mgr.GetMode();"
                      "refused = mgr.SetMode(0, 0, 1, 1, 1, 1);");
    ExpectManager("mgr", "CMgrCam");
    VREF mode = window->getOwnVar("mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->to_long(), 5) << "no mode yet";
    ExpectLoadedOnce("ViewRig.dll", "MgrCam", "CMgrCam");
}
} // namespace
