#pragma once
// An NPC brain ("AI") driven by its AI script for the tests of the brain's
// script methods: a group with a proxy on a test pose and a brain whose
// body is the test's gml, bound to the proxy, on the fake clock. Further
// NPCs (proxies with their own pose) join the world registry on demand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "aiswitches.h"
#include "aiworld/aiworldinfo.h"
#include "brain/newai4.h"
#include "ixprobe.h"
#include "npcscript.h"
#include "system.h"
#include "testpose.h"

class BrainScript : public NpcScript
{
protected:
    static int64_t& Now()
    {
        static int64_t now = 100000;
        return now;
    }
    static int64_t Clock() { return Now(); }

    void SetUp() override
    {
        NpcScript::SetUp();
        saved = AISwitches();
        Now() = 100000;
        xsetClockSource(&Clock);
    }
    void TearDown() override
    {
        Run("band = null; p = null; ai = null; registry = null; _aiworld = null;");
        for (int i = 0; i < int(others.size()); ++i)
            Run("npc" + std::to_string(i) + " = null;");
        NpcScript::TearDown();
        xsetClockSource(nullptr);
        AISwitches() = saved;
    }
    // The group with the proxy (uid 42) and the brain; script is the
    // brain's body. With world the registry exists first, so that the
    // proxy and later NPCs join it.
    NewAI4* MakeBrain(const std::string& script = "", bool world = true)
    {
        if (world)
            Run("registry = new AIWorldInfo; _aiworld = registry;");
        Run("band = new Item { setgroup(1); p = new AIProxy; ai = new AI {" + script +
            "}; }; p = band.p; ai = band.ai;");
        window->update();
        proxy = Var<CAIProxy>("p");
        NewAI4* ai = Var<NewAI4>("ai");
        if (!proxy || !ai)
            return nullptr;
        proxy->GetContext()->poseMgr = &pose;
        proxy->gameData.SetUid(42);
        proxy->gameData.SetHp(10);
        EXPECT_TRUE(ai->SetAIProxy(proxy));
        brain = ai;
        Tick();
        return ai;
    }
    // Another NPC of the world at (x, y, z), with its user id and type.
    CAIProxy* AddNpc(int uid, int type, float x, float y, float z)
    {
        const std::string name = "npc" + std::to_string(others.size());
        Run(name + " = new Item { setgroup(1); p = new AIProxy; }; " + name + " = " + name + ".p;");
        window->update();
        CAIProxy* other = Var<CAIProxy>(name.c_str());
        if (!other)
            return nullptr;
        others.push_back(std::make_unique<TestPose>(x, y, z));
        other->GetContext()->poseMgr = others.back().get();
        other->gameData.SetUid(uid);
        other->gameData.SetType(type);
        other->gameData.SetHp(10);
        return other;
    }
    TestPose& PoseOf(size_t i) { return *others[i]; }
    // The brain's update on the fake clock: its clock follows.
    void Tick(int ms = 0)
    {
        Now() += ms;
        if (brain)
            brain->OnUpdate(1);
    }
    // Runs a gml expression in the window and answers its value as text.
    std::string Eval(const std::string& expr)
    {
        Run("r = " + expr + ";");
        return Text("r");
    }
    long EvalLong(const std::string& expr)
    {
        Run("r = " + expr + ";");
        script::VREF v = window->getOwnVar("r");
        return v ? v->to_long() : -99999;
    }
    double EvalReal(const std::string& expr)
    {
        Run("r = " + expr + ";");
        script::VREF v = window->getOwnVar("r");
        return v ? v->to_double() : -99999.0;
    }
    std::string Printed()
    {
        const char* t = ixprobe::getInstance()->getPrintText();
        return t ? t : "";
    }

    AIGlobalSwitches saved;
    CAIProxy* proxy = nullptr;
    NewAI4* brain = nullptr;
    TestPose pose;
    std::vector<std::unique_ptr<TestPose>> others;
};
