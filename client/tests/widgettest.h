#pragma once
// The HUD widget tests' fixture: the script tests' tree with the frame
// harness on the injected clock.
#include <memory>

#include "frame_harness.h"
#include "scripttree.h"

namespace widgettest
{
class WidgetTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        frames = std::make_unique<frameharness::FrameHarness>(screen.get(), startMs());
    }
    void TearDown() override
    {
        frames.reset();
        ScriptTreeTest::TearDown();
    }
    // The injected clock's start; a test suite may start near the 32-bit
    // counter's wrap.
    virtual uint64_t startMs() const { return 100000; }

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
