#pragma once
// The effect manager's tests: a window with a 3D device (the null device),
// the effect tests' world over this program's own databases
// (tests/fixtures/effmgr*.sql), and a body item with an "EffectManager"
// child named "eff" made by a page, so that scripts reach it as the body's
// variable. Traces are kept (the program's trace service); the effect
// level is 1, the debug switches off and the record caches empty at the
// start of every test.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "effect/effectgroup.h"
#include "effect/effectmanager.h"
#include "effect/efftools.h"
#include "effectworld.h"
#include "gamelib/config/myconfig.h"
#include "keeping_probe.h"
#include "kscdebug.h"
#include "lm3dscene.h"
#include "lm3dtestwindow.h"
#include "window.h"

namespace effmgrtest
{
// The kept trace lines that hold part, oldest first.
inline std::vector<std::string> TracedLines(const std::string& part)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    std::vector<std::string> found;
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}
inline void ClearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

class EffMgrTest : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override
    {
        effectworld::world();
        Open();
        static const bool registered = []
        {
            script::ScrivoObject::addClass("Item", new Item());
            script::ScrivoObject::addClass("EffectManager", new EffectManager());
            return true;
        }();
        (void)registered;
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetRowKey(effectworld::kServerDb, "rolessvp", 0, DBUSETYPE_BUF);
        EffTools::ClearCaches();
        ksc::DebugSwitches() = ksc::DebugSwitchRecord{};
        Myconfig::GetInstance()->m_iEffectLv = 1;
        EffectManager::sm_nPeace = 0;
        EffectManager::sm_nUpdateEnvByPos = 1;
        ClearTraces();
        window->scripttxt("<Item name=body><EffectManager name=eff/></Item>", "body.lml");
        body = window->find("body", 0);
        ASSERT_NE(body, nullptr);
        eff = dynamic_cast<EffectManager*>(body->find("eff", 0));
        ASSERT_NE(eff, nullptr);
    }
    void TearDown() override
    {
        if (window)
        {
            window->_tidyVar();
            for (int i = window->node_size(); i-- > 0;)
                if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                    if (child != first.get() && child != window->getD3D())
                        child->del();
        }
        EffectGroup::spPickColor = nullptr;
        lm3dtest::DeviceWindow::TearDown();
    }

    // Runs gml on the body, whose variable "eff" is the manager.
    void Run(const std::string& text) { body->scripttxt(text.c_str()); }
    VREF Var(const char* name) { return body->getOwnVar(name); }
    long Long(const std::string& expression)
    {
        Run("var r = " + expression + ";");
        VREF r = Var("r");
        return r ? r->to_long() : -12345;
    }
    std::string Text(const std::string& expression)
    {
        Run("var r = " + expression + ";");
        VREF r = Var("r");
        return r ? std::string(r->to_string()) : "(none)";
    }

    static std::vector<std::string> Traced(const std::string& part) { return TracedLines(part); }

    // The users of that kind and key (kind -1: all).
    int Users(int kind = -1, int key = 0) const
    {
        int n = 0;
        for (EffUserInterface* u : eff->GetUsers())
            n += kind < 0 || (u->m_nKind == kind && u->m_nKey == key);
        return n;
    }
    static void SetRoleInt(const char* table, int role, int column, int value)
    {
        const int32_t key = role;
        TBDATA::CDBRow row(effectworld::kServerDb, table, 0, &key, 0);
        ASSERT_TRUE(row.IsValid());
        row.SetInt(column, value);
    }

    Item* body = nullptr;
    EffectManager* eff = nullptr;
};
} // namespace effmgrtest
