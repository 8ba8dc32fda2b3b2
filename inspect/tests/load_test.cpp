// InspectKit as the runtime loads it: through the plug-in loader, its start
// run once; its names registered and made by them ("editormgr" a plain
// item); its exports found by the names the client libraries look up.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "item.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "scrivoobject.h"

namespace
{
TEST(InspectKitLoad, TheLoaderRegistersTheClassesOnceAndTheExportsAnswer)
{
    setPluginFolder(qfxGetProgramFolder().c_str());
    HMODULE module = loadDll("InspectKit.lpl");
    ASSERT_NE(module, nullptr);
    auto starts = reinterpret_cast<int (*)()>(dlsym(module, "InspectKitStartCount"));
    ASSERT_NE(starts, nullptr);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(loadDll("InspectKit.lpl"), nullptr); // already loaded
    EXPECT_EQ(starts(), 1);

    // The service's accessor under the name the physics plug-in looks up:
    // no drawing item, no service.
    using GetInstanceFn = void* (*)();
    auto getInstance = reinterpret_cast<GetInstanceFn>(dlsym(module, "_ZN10InspectKit11GetInstanceEv"));
    ASSERT_NE(getInstance, nullptr);
    EXPECT_EQ(getInstance(), nullptr);
    auto fn = reinterpret_cast<int (*)()>(dlsym(module, "_Z12fnInspectKitv"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(fn(), 42);
    auto* n = static_cast<int*>(dlsym(module, "nInspectKit"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(*n, 0);
    EXPECT_NE(dlsym(module, "_ZN11CInspectKitC1Ev"), nullptr);
    EXPECT_NE(dlsym(module, "_ZN11CInspectKitaSERKS_"), nullptr);

    const std::pair<const char*, const char*> made[] = {
        {"inspectkit", "InspectKitImp"}, {"histchart", "UIHistChart"},
        {"strlist", "UIStrList"},        {"simpcam", "SimpCamera"},
        {"baseeditor", "IDataControl"},  {"DataDefine", "GmlDataDef"},
        {"editormgr", "Item"},           {"InputEventDisp", "InputEventDispObj"},
        {"DataList", "UIListUI"},        {"MyScrollBar", "UIScrollBar"},
        {"cmdexe", "CmdExe"},            {"TimeLine", "TimelineCmd"},
        {"DataEdit", "DataEdit"},        {"StrEvtItem", "StrEvtItem"},
        {"SCamera", "SuperCamera"},      {"RadMap", "LittleMap"},
        {"FileDlg", "FileDialog"}};
    for (auto [name, cls] : made)
    {
        EXPECT_TRUE(script::ScrivoObject::hasClass(name)) << name;
        script::VREFT<script::ScrivoObject> object(
            script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, name, nullptr));
        ASSERT_TRUE(object) << name;
        EXPECT_STREQ(object->getClassName(), cls) << name;
    }
    // Making a drawing item is not creating one: still no service.
    EXPECT_EQ(getInstance(), nullptr);
    setPluginFolder(nullptr);
}
} // namespace
