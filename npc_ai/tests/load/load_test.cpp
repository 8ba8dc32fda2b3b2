// NpcMind as the game's scripts load it: a gml script of a runtime window
// loads "NpcMind.dll" from a plug-in folder that is not the program's (the
// program does not link the plug-in). The plug-in still reads the message
// file beside the program, registers "AIConfig" once, and a thread started
// afterwards registers nothing again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "d3d9layer.h"
#include "kitlog.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "scrivoobject.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
namespace fs = std::filesystem;

// Searches the registry of native script classes by name and gives null for an unknown one. The
// returned pointer identifies one registration, so the test can compare it before and after a
// second load.
script::ScrivoObject* Prototype(const char* name)
{
    for (const auto& [className, prototype] : script::ScrivoObject::nativeClasses())
        if (className == name)
            return prototype;
    return nullptr;
}

TEST(NpcMindLoad, AScriptLoadsThePluginFromAnotherFolderAndMakesAIConfig)
{
    D3D9SetBackend(D3D9_BACKEND_NULL);
    auto oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    // mkdtemp writes over the six X characters in place, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/npcmind_pluginsXXXXXX";
    const fs::path plugins = mkdtemp(name);
    fs::copy_file(fs::path(qfxGetProgramFolder()) / "NpcMind.so", plugins / "NpcMind.so");
    ASSERT_FALSE(fs::exists(plugins / "StringRes")) << "no texts beside the plug-in";
    setPluginFolder((plugins.string() + "/").c_str());

    std::vector<std::string> lines;
    // The hook holds a reference to the local lines, so it has to be taken off before they go out
    // of scope.
    SetKitLogHook([&lines](std::string_view line) { lines.emplace_back(line); });
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "npcmind_load";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "npcmind_load", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    script::VREFT<Window> window(new Window());
    window->init(hwnd, "", 1, 0);
    // Without this check the later creation of AIConfig would not prove that the script's load
    // registered the class.
    EXPECT_EQ(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "AIConfig", nullptr), nullptr)
        << "not there before the load";
    window->scripttxt("loaded = load(\"NpcMind.dll\");"
                      "cfg = new AIConfig;"
                      "cfg.DebugPlan(1);");
    SetKitLogHook(nullptr);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("no message texts"), std::string::npos) << line;

    VREF cfg = window->getOwnVar("cfg");
    ASSERT_TRUE(cfg);
    auto* made = dynamic_cast<script::ScrivoObject*>(cfg.get());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getClassName(), "AIConfigGml");
    EXPECT_NE(cfg->QueryInterface("Item").get(), nullptr);
    for (const char* built : {"AI", "AIProxy", "AIMapInfo", "AIEvent", "AIE_World", "AIE_Event", "AIWorldInfo",
                              "DbgStrList", "AITest"})
        EXPECT_TRUE(script::ScrivoObject::hasClass(built)) << built;

    script::ScrivoObject* prototype = Prototype("AIConfig");
    ASSERT_NE(prototype, nullptr);
    Dl_info info{};
    // The first word of a polymorphic object is its vtable pointer on this platform. dladdr names
    // the shared object holding that address, which shows whose code the prototype runs.
    ASSERT_NE(dladdr(*reinterpret_cast<void* const*>(prototype), &info), 0);
    EXPECT_EQ(fs::path(info.dli_fname).parent_path(), plugins) << "the copy in the plug-in folder was loaded";
    std::thread later([] {});
    later.join();
    // A second load gives null here, and the unchanged prototype below shows that it replaced
    // nothing.
    EXPECT_EQ(loadDll("NpcMind.dll"), nullptr) << "already loaded";
    EXPECT_EQ(Prototype("AIConfig"), prototype) << "registered once";

    // The script's variables go first, as they hold objects such as cfg. The children are then
    // deleted from the last index down, so that a removal does not shift those still to be
    // visited.
    window->_tidyVar();
    for (int i = window->node_size(); i-- > 0;)
        if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
            child->del();
    window->del();
    window = nullptr;
    DestroyWindow(hwnd);
    setPluginFolder(nullptr);
    platform_win::SetMessageBoxHook(oldBox);
    fs::remove_all(plugins);
}
} // namespace
