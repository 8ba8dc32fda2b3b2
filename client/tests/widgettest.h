#pragma once
// The HUD widget tests' fixture: the game's classes registered, a screen
// with two windows (every message box kept), gml run in window A, and the
// frame harness on the injected clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame_harness.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"

namespace widgettest
{
class WidgetTest : public itemtest::TreeTest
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
        frames = std::make_unique<frameharness::FrameHarness>(screen.get(), startMs());
    }
    void TearDown() override
    {
        frames.reset();
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // The injected clock's start; a test suite may start near the 32-bit
    // counter's wrap.
    virtual uint64_t startMs() const { return 100000; }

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
    // A member called from C++ with the arguments given; whether it failed.
    static bool refused(script::ScrivoObject* o, const char* member,
                        const script::ARGS& args = script::ARGS())
    {
        return o->fun(member, args).isError();
    }
    // n frames, the clock moving step ms before each.
    void step(int n, uint64_t ms) { frames->frames(n, ms); }

    std::unique_ptr<frameharness::FrameHarness> frames;
};
} // namespace widgettest
