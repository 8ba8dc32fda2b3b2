#pragma once
// A plug-in as the game's scripts load it, for a program that does not link
// it: a runtime window on the null device whose scripts load plug-ins from
// the program's folder, message boxes answered OK; and the checks every
// plug-in's manager passes.
#include <gtest/gtest.h>

#include <string>

#include "d3d9layer.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "scrivoobject.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace pluginloadtest
{
class PluginLoad : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_NULL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        setPluginFolder(qfxGetProgramFolder().c_str());
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "plugin_load";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "plugin_load", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
    }
    void TearDown() override
    {
        if (window)
        {
            window->_tidyVar();
            for (int i = window->node_size(); i-- > 0;)
                if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                    child->del();
            window->del();
        }
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        setPluginFolder(nullptr);
        platform_win::SetMessageBoxHook(m_oldBox);
        D3D9SetBackend(m_oldBackend);
    }

    // The script's variable name holds an item of the class className.
    void ExpectManager(const char* name, const char* className)
    {
        VREF mgr = window->getOwnVar(name);
        ASSERT_TRUE(mgr) << name;
        auto* manager = dynamic_cast<script::ScrivoObject*>(mgr.get());
        ASSERT_NE(manager, nullptr);
        EXPECT_STREQ(manager->getClassName(), className);
        EXPECT_EQ(std::string(manager->type_name()), className);
        EXPECT_NE(mgr->QueryInterface(className).get(), nullptr);
        EXPECT_NE(mgr->QueryInterface("Item").get(), nullptr);
    }
    // Loading the plug-in again runs nothing; the script name it registered
    // still makes one of the class className.
    void ExpectLoadedOnce(const char* dll, const char* scriptName, const char* className)
    {
        EXPECT_EQ(loadDll(dll), nullptr) << "already loaded";
        script::VREFT<script::ScrivoObject> made(
            script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, scriptName, nullptr));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->getClassName(), className);
    }
    // Whether the script name makes anything yet.
    static bool Registered(const char* scriptName)
    {
        script::VREFT<script::ScrivoObject> made(
            script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, scriptName, nullptr));
        return made.get() != nullptr;
    }

    script::VREFT<Window> window;
    HWND hwnd = nullptr;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace pluginloadtest
