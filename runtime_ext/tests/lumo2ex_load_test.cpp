// Loading the built plug-in: the classes it registers, in order, with the
// change ids interned before the first one.
//
// The program links lumo2ex.lpl, so the plug-in's start-up runs before main.
// This program's own ScrivoObject::addClass stands in front of the engine's
// (the dynamic linker looks in the program first): it writes every
// registration down and hands it on to the engine.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbmanage.h"
#include "item.h"
#include "qfxmodule.h"
#include "scrivomembers.h"

namespace
{
// Filled during the libraries' start-up, before this program's own static
// objects are built: plain zero-initialised storage only.
constexpr int kMaxAdded = 256;
const char* g_added[kMaxAdded];
script::ScrivoObject* g_prototypes[kMaxAdded];
int g_addedCount;
// The change id as it stood when "DbManage" was registered.
int g_rowChangeIdAtRegistration;
} // namespace

void script::ScrivoObject::addClass(const char* name, ScrivoObject* prototype)
{
    if (g_addedCount < kMaxAdded)
    {
        g_prototypes[g_addedCount] = prototype;
        g_added[g_addedCount++] = name;
    }
    if (name && std::strcmp(name, "DbManage") == 0)
        g_rowChangeIdAtRegistration = DbManage::FUN_DBROWCHANG;
    using AddClass = void (*)(const char*, ScrivoObject*);
    static AddClass engine =
        reinterpret_cast<AddClass>(dlsym(RTLD_NEXT, "_ZN6script12ScrivoObject8addClassEPKcPS0_"));
    if (engine)
        engine(name, prototype);
}

TEST(Lumo2exLoad, ThePluginRegistersItsClassesInOrderDbManageFirst)
{
    // The built library, as the runtime's loader finds it beside the program.
    void* module = dlopen((qfxGetProgramFolder() + "lumo2ex.lpl").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << dlerror();
    dlclose(module);

    // The plug-in's six classes, each registered once, in the order of its
    // start-up table.
    const std::vector<std::string> order = {"DbManage",     "DBViewList",    "DBWorkSpaceItem",
                                            "EthernetInFo", "LM2TimePrcCtr", "ReadIni"};
    std::vector<std::string> seen;
    for (int i = 0; i < g_addedCount; ++i)
        if (g_added[i] && std::find(order.begin(), order.end(), g_added[i]) != order.end())
        {
            seen.push_back(g_added[i]);
            EXPECT_NE(g_prototypes[i], nullptr) << g_added[i];
        }
    EXPECT_EQ(seen, order);

    EXPECT_EQ(g_rowChangeIdAtRegistration, script::idOf("DbRowChang"));
    EXPECT_EQ(DbManage::FUN_DBTABLECHANG, script::idOf("DbTableChang"));
    EXPECT_EQ(DbManage::FUN_REGDBTABLEOK, script::idOf("RegDbTableOK"));
    EXPECT_EQ(DbManage::FUN_SELECTEND, script::idOf("SelectEnd"));
    EXPECT_TRUE(script::ScrivoObject::hasClass("DbManage"));
    EXPECT_TRUE(script::ScrivoObject::hasClass("DBWorkSpaceItem"));
}

TEST(Lumo2exLoad, ScriptsCreateTheRegisteredClassesByName)
{
    const char* const classes[][2] = {{"DbManage", "DbManage"},          {"DBViewList", "CDBViewList"},
                                      {"DBWorkSpaceItem", "DBWorkSpaceItem"}, {"EthernetInFo", "CEthernetInFo"},
                                      {"LM2TimePrcCtr", "LM2TimePrcCtr"},   {"ReadIni", "CReadIni"}};
    for (const auto& names : classes)
    {
        // Three classes answer to a class name of their own once created.
        const char* name = names[0];
        const char* className = names[1];
        SCOPED_TRACE(name);
        script::VREF made(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, name, nullptr, false));
        auto* object = dynamic_cast<Item*>(made.get());
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->getClassName(), className);
        EXPECT_TRUE(object->ISTHISCLASS(script::ScrivoObject::hascord(className, -1)));
        EXPECT_NE(object->QueryInterface(className).get(), nullptr);
        EXPECT_NE(object->QueryInterface("Item").get(), nullptr);
        object->del();
    }
}
