// Missilery as the game's scripts load it: a gml script of a runtime window
// loads "Missilery.dll" (the program does not link the plug-in), which
// registers its four classes; each makes an object of its own class; loading
// again runs nothing.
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
// Sets up the process-wide state first, then the window, then runs the script; the teardown goes
// the other way, since the script's objects depend on the window.
TEST(MissileryLoad, AScriptLoadsThePluginAndMakesEachClass)
{
    D3D9SetBackend(D3D9_BACKEND_NULL);
    // Answers each message box with OK, so that none can hold up the test waiting for a click. The
    // former hook is kept and put back at the end.
    auto oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    setPluginFolder(qfxGetProgramFolder().c_str());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "missilery_load";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "missilery_load", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    script::VREFT<Window> window(new Window());
    window->init(hwnd, "", 1, 0);
    // No object can be made yet, so the later success of "new Missilery" must come from the load.
    EXPECT_EQ(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "Missilery", nullptr), nullptr)
        << "not there before the load";
    window->scripttxt("loaded = load(\"Missilery.dll\");"
                      "cfg = new MsCfg;"
                      "mgr = new MgrMs;"
                      "ms = new Missilery;"
                      "trk = new MspTrack;");
    // Pairs each script variable with the name its object reports, which differs from the name
    // after "new": "MsCfg" gives "CCfgMs".
    const struct
    {
        const char* var;
        const char* className;
    } made[] = {{"cfg", "CCfgMs"}, {"mgr", "CMgrMs"}, {"ms", "CMissilery"}, {"trk", "CMspTrack"}};
    for (const auto& m : made)
    {
        VREF v = window->getOwnVar(m.var);
        ASSERT_TRUE(v) << m.var;
        auto* object = dynamic_cast<script::ScrivoObject*>(v.get());
        ASSERT_NE(object, nullptr) << m.var;
        EXPECT_STREQ(object->getClassName(), m.className);
        EXPECT_NE(v->QueryInterface("Item").get(), nullptr) << m.var;
    }
    EXPECT_EQ(loadDll("Missilery.dll"), nullptr) << "already loaded";

    window->_tidyVar();
    // Runs from the last child down, so a child that leaves the list does not shift those still to
    // be visited.
    for (int i = window->node_size(); i-- > 0;)
        if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
            child->del();
    window->del();
    // Drops the last reference held here before the native window it was initialised with is
    // destroyed.
    window = nullptr;
    DestroyWindow(hwnd);
    setPluginFolder(nullptr);
    platform_win::SetMessageBoxHook(oldBox);
}
} // namespace
