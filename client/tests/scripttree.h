#pragma once
// The fixture of the game library's script tests: a screen with two windows
// (every message box kept), the game's built classes registered, and gml run
// in window A.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "item/itemtest.h"
#include "start/kscclasses.h"

namespace ksctest
{
class ScriptTreeTest : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        m_scriptClasses = script::ScrivoObject::scriptClasses();
    }
    // Scripts keep references to the items they ran on until the engine
    // collects: the tree goes first, then the collection. The script
    // classes a test declared go too, so the next test (or the same one
    // repeated) starts without them.
    void TearDown() override
    {
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        for (const auto& declared : script::ScrivoObject::scriptClasses())
            if (std::find(m_scriptClasses.begin(), m_scriptClasses.end(), declared) == m_scriptClasses.end())
                script::ScrivoObject::removeScriptClass(declared.first.c_str());
        TreeTest::TearDown();
    }

    VREF run(const std::string& code) { return windowA->lml(code.c_str()); }
    long num(const std::string& code)
    {
        VREF v = run(code);
        return v ? v->to_long() : -999;
    }
    std::string text(const std::string& code)
    {
        VREF v = run(code);
        return v ? std::string(v->to_string()) : "<none>";
    }
    // The native object a variable of window A holds.
    template <class T> T* object(const char* var) { return dynamic_cast<T*>(windowA->getObjectOfValue(var)); }

private:
    std::vector<std::pair<std::string, std::string>> m_scriptClasses; // declared before the test
};
} // namespace ksctest
