#pragma once
// An "AI" brain in a group with its proxy, bound to the test bodies, for
// tests that drive the brain's script methods from gml; a temporary folder
// for AI script files; the result of a method called from C++.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "npcscript.h"
#include "test/testbodies.h"

class BrainScript : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        saved = AISwitches();
        savedFolder = NewAI4::ScriptFolder();
        namespace fs = std::filesystem;
        static int made = 0;
        folder = (fs::temp_directory_path() /
                  ("npcmind-brain-" + std::to_string(getpid()) + "-" + std::to_string(++made)))
                     .string() +
                 "/";
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        Run("band = null; p = null; ai = null;");
        NpcScript::TearDown();
        AISwitches() = saved;
        NewAI4::ScriptFolder() = savedFolder;
        std::filesystem::remove_all(folder);
    }
    // A group with a proxy and a brain (the gml in its body), bound to the
    // test bodies; the proxy's uid 42.
    NewAI4* MakeBrain(const std::string& body = "", const std::string& more = "")
    {
        Run("band = new Item { setgroup(1); p = new AIProxy;" + more + " ai = new AI {" + body +
            "}; }; p = band.p; ai = band.ai;");
        window->update();
        proxy = Var<CAIProxy>("p");
        NewAI4* ai = Var<NewAI4>("ai");
        if (!proxy || !ai)
            return nullptr;
        BTreeRunData* ctx = proxy->GetContext();
        fsm.SetPhysics(&phy);
        fsm.SetProgress(&progress);
        action.SetProgress(&progress);
        pose.SetPhysics(&phy);
        ctx->fsm = &fsm;
        ctx->poseMgr = &pose;
        ctx->physics = &phy;
        ctx->action = &action;
        proxy->gameData.SetUid(42);
        EXPECT_TRUE(ai->SetAIProxy(proxy));
        return ai;
    }
    // Writes a file under the test's folder (folders made as needed).
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = folder + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A method of the brain called from C++, through its member table.
    static script::CFUNRESULT Call(NewAI4* ai, const char* name, const script::ARGS& args = script::ARGS())
    {
        return ai->fun(name, args);
    }
    static long IntOf(const script::CFUNRESULT& r) { return r.hasValue() ? r.value()->to_long() : -99999; }
    static std::string TextOf(const script::CFUNRESULT& r)
    {
        return r.hasValue() ? std::string(static_cast<const char*>(r.value()->to_string())) : "<none>";
    }
    std::string BrainText(NewAI4* ai, const char* name)
    {
        script::VREF v = ai ? ai->getOwnVar(name) : script::VREF();
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string("<none>");
    }

    AIGlobalSwitches saved;
    std::string savedFolder;
    std::string folder;
    CAIProxy* proxy = nullptr;
    PhysicsTest phy;
    FSMTest fsm;
    ActionTest action;
    BodyPoseTest pose;
    float progress = 0.0f;
};
