// ViewRig as the game's scripts load it: a gml script of a runtime window
// loads "ViewRig.dll" (the program does not link the plug-in), which
// registers "MgrCam"; a new one is the camera manager, named as the game
// finds it; loading again runs nothing.
#include <gtest/gtest.h>

#include <string>

#include "d3d9layer.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "scrivoobject.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
TEST(ViewRigLoad, AScriptLoadsThePluginAndMakesTheManager)
{
    D3D9SetBackend(D3D9_BACKEND_NULL);
    auto oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    setPluginFolder(qfxGetProgramFolder().c_str());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "viewrig_load";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "viewrig_load", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    script::VREFT<Window> window(new Window());
    window->init(hwnd, "", 1, 0);
    EXPECT_EQ(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "MgrCam", nullptr), nullptr)
        << "not there before the load";
    window->scripttxt("loaded = load(\"ViewRig.dll\");"
                      "new MgrCam { name = \"MgrCamera\"; };"
                      "mgr = find(\"MgrCamera\");"
                      "mode = mgr.GetMode();"
                      "refused = mgr.SetMode(0, 0, 1, 1, 1, 1);");
    VREF mgr = window->getOwnVar("mgr");
    ASSERT_TRUE(mgr);
    auto* manager = dynamic_cast<script::ScrivoObject*>(mgr.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_STREQ(manager->getClassName(), "CMgrCam");
    EXPECT_EQ(std::string(manager->type_name()), "CMgrCam");
    EXPECT_NE(mgr->QueryInterface("CMgrCam").get(), nullptr);
    EXPECT_NE(mgr->QueryInterface("Item").get(), nullptr);
    VREF mode = window->getOwnVar("mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->to_long(), 5) << "no mode yet";
    EXPECT_EQ(loadDll("ViewRig.dll"), nullptr) << "already loaded";
    script::VREFT<script::ScrivoObject> made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "MgrCam", nullptr));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->getClassName(), "CMgrCam");

    window->_tidyVar();
    for (int i = window->node_size(); i-- > 0;)
        if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
            child->del();
    window->del();
    window = nullptr;
    DestroyWindow(hwnd);
    setPluginFolder(nullptr);
    platform_win::SetMessageBoxHook(oldBox);
}
} // namespace
