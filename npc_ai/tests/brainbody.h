#pragma once
// The script-method fixture with the NPC's test bodies (physics, state
// machine, model, a pose over the physics) in the proxy's record, a
// temporary folder for AI script files, and a brain's method called from
// C++ through its member table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "brainscript.h"
#include "test/testbodies.h"

class BrainBody : public BrainScript, public TestBodySet
{
protected:
    void SetUp() override
    {
        BrainScript::SetUp();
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
        BrainScript::TearDown();
        NewAI4::ScriptFolder() = savedFolder;
        std::filesystem::remove_all(folder);
    }
    // A group with a proxy (uid 42) and a brain, the gml more in the group
    // and body in the brain, bound to the test bodies.
    NewAI4* MakeBody(const std::string& body = "", const std::string& more = "")
    {
        Run("band = new Item { setgroup(1); p = new AIProxy;" + more + " ai = new AI {" + body +
            "}; }; p = band.p; ai = band.ai;");
        window->update();
        proxy = Var<CAIProxy>("p");
        NewAI4* ai = Var<NewAI4>("ai");
        if (!proxy || !ai)
            return nullptr;
        PutInto(*proxy->GetContext());
        proxy->gameData.SetUid(42);
        EXPECT_TRUE(ai->SetAIProxy(proxy));
        brain = ai;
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
    static script::CFUNRESULT Call(NewAI4* ai, const char* name, const script::ARGS& args = script::ARGS())
    {
        return ai->fun(name, args);
    }
    static long IntOf(const script::CFUNRESULT& r) { return r.hasValue() ? r.value()->to_long() : -99999; }
    // A script variable of the brain as text.
    std::string BrainText(NewAI4* ai, const char* name)
    {
        script::VREF v = ai ? ai->getOwnVar(name) : script::VREF();
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string("<none>");
    }

    std::string savedFolder;
    std::string folder;
};
