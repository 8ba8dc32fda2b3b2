// A host that links nothing of the runtime: it loads the library by its file
// name and talks to it through the C exports only, as the launcher does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
void* runtime()
{
    static void* handle = dlopen(LUMO2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class T> T symbol(const char* name)
{
    void* address = runtime() ? dlsym(runtime(), name) : nullptr;
    return reinterpret_cast<T>(address);
}
} // namespace

TEST(RuntimeLoad, WhatExistsRightAfterLoad)
{
    ASSERT_NE(runtime(), nullptr) << dlerror();

    // Nothing else of this process drew an event id: the runtime's first is
    // the focus event, then the exported ids.
    auto* setFocus = symbol<const uint32_t*>("_ZN9ItemEvent14EVENT_SETFOCUSE");
    auto* mouse = symbol<const uint32_t*>("_ZN5Event11EVENT_MOUSEE");
    auto* saveFile = symbol<const uint32_t*>("_ZN5Event15EVENT_SAVE_FILEE");
    ASSERT_NE(setFocus, nullptr);
    ASSERT_NE(mouse, nullptr);
    ASSERT_NE(saveFile, nullptr);
    EXPECT_EQ(*setFocus, 101u);
    EXPECT_EQ(*mouse, 102u);
    EXPECT_EQ(*saveFile, 132u);

    auto* soundMgr = symbol<void* const*>("g_SoundMgr");
    ASSERT_NE(soundMgr, nullptr);
    EXPECT_NE(*soundMgr, nullptr);

    auto basePath = symbol<const char* (*)()>("_ZN4File11getBasePathEv");
    ASSERT_NE(basePath, nullptr);
    EXPECT_STREQ(basePath(), "./");

    auto itemFun = symbol<int (*)(int, const char*, const char**)>("LUMO_ITEM_FUN");
    ASSERT_NE(itemFun, nullptr);
    const char* p = nullptr;
    const std::string atLoad = "初始化系统。";
    EXPECT_EQ(itemFun(0, "startappmsg", &p), static_cast<int>(atLoad.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), atLoad);
}

TEST(RuntimeLoad, TheExportsBeforeAnyStart)
{
    ASSERT_NE(runtime(), nullptr) << dlerror();
    auto itemFun = symbol<int (*)(int, const char*, const char**)>("LUMO_ITEM_FUN");
    auto prc = symbol<const char* (*)(const char*)>("lumodllprc");
    auto lml = symbol<const char* (*)(const char*)>("lml");
    auto getObject = symbol<void* (*)(const char*)>("LUMO_GETOBJECT");
    auto wndPrc = symbol<int32_t (*)(unsigned, uintptr_t, intptr_t)>("LUMO_SCREENWNDPRC");
    auto active = symbol<int (*)()>("LUMO_GETDLLACTIVE");
    auto close = symbol<void (*)()>("LUMO_CLOSE");
    for (void* f : {reinterpret_cast<void*>(itemFun), reinterpret_cast<void*>(prc), reinterpret_cast<void*>(lml),
                    reinterpret_cast<void*>(getObject), reinterpret_cast<void*>(wndPrc),
                    reinterpret_cast<void*>(active), reinterpret_cast<void*>(close), symbol<void*>("startdll"),
                    symbol<void*>("LUMO_MAIN"), symbol<void*>("LUMO_DLLMAIN")})
        ASSERT_NE(f, nullptr);

    const char* p = "kept";
    EXPECT_EQ(itemFun(1, "startappmsg", &p), 0);
    EXPECT_EQ(itemFun(0, "StartAppMsg", &p), -2);
    EXPECT_STREQ(p, "kept");

    EXPECT_STREQ(prc("getprcmsg"), "初始化系统。");
    EXPECT_STREQ(prc("showexe"), "");
    EXPECT_STREQ(prc("anything"), "no");
    EXPECT_STREQ(lml("(((( not a script"), "true");
    EXPECT_EQ(getObject("x"), nullptr);
    EXPECT_EQ(wndPrc(0, 5, 7), 0);
    EXPECT_EQ(active(), 0);
    close();
}
