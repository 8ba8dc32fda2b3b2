// lumo3d as the runtime loads it: through the plug-in loader, from a
// program that does not link it and has no string file beside it. The start
// runs once, on the thread that loads the plug-in, writes its banner once,
// and leaves the dictionary empty; a second load by name runs nothing.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>

#include "item.h"
#include "keeping_probe.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "stringresmgr.h"

namespace
{
size_t Banners()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return static_cast<size_t>(std::count_if(keepingprobe::g_traced.begin(), keepingprobe::g_traced.end(),
                                             [](const std::string& line)
                                             { return line.rfind("Lumo3D 编译日期：", 0) == 0; }));
}

bool BannerHasBuildStamp()
{
    static const std::regex stamp("Lumo3D 编译日期：[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} 时间：[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return std::any_of(keepingprobe::g_traced.begin(), keepingprobe::g_traced.end(),
                       [](const std::string& line) { return std::regex_match(line, stamp); });
}

TEST(Lumo3DLoad, TheLoaderRunsTheStartOnceOnItsThread)
{
    // The plug-in lies in the folder above this program's.
    const std::string folder = qfxGetProgramFolder() + "../";
    setPluginFolder(folder.c_str());
    HMODULE module = nullptr;
    long loadingThread = 0;
    std::thread loader(
        [&]
        {
            loadingThread = static_cast<long>(gettid());
            module = loadDll("lumo3d.lpl");
        });
    loader.join();
    ASSERT_NE(module, nullptr);

    auto starts = reinterpret_cast<int (*)()>(dlsym(module, "Lumo3DStartCount"));
    auto startThread = reinterpret_cast<long (*)()>(dlsym(module, "Lumo3DStartThread"));
    ASSERT_NE(starts, nullptr);
    ASSERT_NE(startThread, nullptr);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(startThread(), loadingThread);
    EXPECT_NE(startThread(), static_cast<long>(gettid()));

    // The banner, with the build's date and time in the compiler's form
    // ("Dec 20 2026", "03:41:07"). The plug-in may have been built on another
    // day than this test, so the shape is checked, not this file's date.
    EXPECT_EQ(Banners(), 1u);
    EXPECT_TRUE(BannerHasBuildStamp());

    // No "StringRes/Lumo3D.txt" beside this program: the dictionary is empty.
    auto strings = reinterpret_cast<StringResMgr& (*)()>(dlsym(module, "_Z13Lumo3DStringsv"));
    ASSERT_NE(strings, nullptr);
    EXPECT_STREQ(strings().GetStringRes(6), "");

    EXPECT_EQ(loadDll("lumo3d.lpl"), nullptr); // already loaded
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(Banners(), 1u);

    // The conversions are found by their names, as the libraries that link
    // the plug-in find them.
    const char* const exported[] = {
        "_Z17_FromScriptObjectPN6script12ScriptObjectER11D3DXVECTOR2",
        "_Z17_FromScriptObjectPN6script12ScriptObjectER9D3DVECTOR",
        "_Z17_FromScriptObjectPN6script12ScriptObjectER11D3DXVECTOR4",
        "_Z17_FromScriptObjectPN6script12ScriptObjectER9D3DMATRIX",
        "_Z15_ToScriptObjectRK4SIZE",
        "_Z15_ToScriptObjectRK5POINT",
        "_Z15_ToScriptObjectRK11D3DXVECTOR2",
        "_Z15_ToScriptObjectRK9D3DVECTOR",
        "_Z15_ToScriptObjectRK11D3DXVECTOR4",
        "_Z15_ToScriptObjectRK13D3DCOLORVALUE",
        "_Z15_ToScriptObjectRK9D3DMATRIX",
    };
    for (const char* name : exported)
        EXPECT_NE(dlsym(module, name), nullptr) << name;

    // A page naming a class nobody registered gets the engine's usual
    // report.
    script::VREFT<Item> host(new Item());
    host->scripttxt("<lm3dnoclass/>", "load.lml");
    EXPECT_EQ(host->node_size(), 0);
    EXPECT_NE(script::ScrivoObject::lastReport().find("no class lm3dnoclass"), std::string::npos);
    host->del();

    // The classes the plug-in registered, as a page names them. Without a
    // window there is no 3D device: nothing is drawn, but the objects are
    // made and answer their members.
    script::VREFT<Item> page(new Item());
    page->scripttxt("<scene name=s FogEnable=1><item3d name=m/></scene><rtexture name=r rtfmt=r5g6b5/>"
                    "<layer3d name=l ClearZ=1/><PostRenderEff name=p/><DispConf name=c/>"
                    "<DisplayCardChk name=k/><StopScrScale name=t/><DefScrScale name=d/>"
                    "<skinmodel name=sk/><SoftLine name=sl/><particle name=pa/><blade name=bl/>"
                    "<sound3d name=so AutoDelete=0/><BoneParticle name=bp/><BoneAnimation name=ba/>"
                    "<BoneController name=bc/>",
                    "load.lml");
    const char* const classes[] = {"LM3D_Scene",         "LM3D_RenderTexture", "LM3D_Layer",    "LM3D_PostRenderEff",
                                   "LM3D_DisplayConfig", "LM3D_HwChecker",     "StopScale",     "DefScale",
                                   "LM3D_SkinModel",     "SoftLine",           "LM3D_Particle", "LM3D_Blade",
                                   "LM3D_Sound",         "LM3D_BoneParticle",  "LM3D_BoneAnimationScript",
                                   "LM3D_BoneControllerScript"};
    ASSERT_EQ(page->node_size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_STREQ(page->node_getChild(i)->getClassName(), classes[i]) << i;
    page->scripttxt("var fog = find(\"s\").FogEnable; var format = find(\"r\").rtfmt;"
                    "var clear = find(\"l\").ClearZ; var none = find(\"k\").GetInfo(\"id\");"
                    "var bones = find(\"sk\").BoneCount; var empty = find(\"pa\").IsEmpty;"
                    "var kept = find(\"so\").AutoDelete;"
                    "var nofx = find(\"bp\").AddBone(1, \"a\", 0, 0, 0, 1, 1, 1, 0, 0, 0);"
                    "find(\"bc\").CreateAnimation(3, 1); find(\"ba\").SetEditMode(1);"
                    "var noset = find(\"ba\").AddBoneController(find(\"bc\"));");
    // Without a device the bone particle has no effect and the animation no
    // set to take a controller.
    EXPECT_EQ(page->getOwnVar("nofx")->to_long(), -1);
    EXPECT_EQ(page->getOwnVar("noset")->to_long(), -1);
    EXPECT_EQ(page->getOwnVar("empty")->to_long(), 1) << "no device, no particle model";
    EXPECT_EQ(page->getOwnVar("kept")->to_long(), 0);
    EXPECT_DOUBLE_EQ(page->getOwnVar("bones")->to_double(), 0);
    EXPECT_EQ(page->getOwnVar("fog")->to_long(), 1);
    EXPECT_EQ(page->getOwnVar("format")->to_long(), 23);
    EXPECT_EQ(page->getOwnVar("clear")->to_long(), 1);
    page->del();
    setPluginFolder(nullptr);
}
} // namespace
