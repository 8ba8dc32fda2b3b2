#pragma once
// Helpers of the script-binding tests: an item whose scripts can load,
// import and read the current path, the services the tests drive (the timer
// lists, the file library), and frames until something holds.
#include <chrono>
#include <string>
#include <thread>

#include "../../../outside/xleaf/tests/xleaf_test_util.h"
#include "frame_harness.h"
#include "itemtest.h"
#include "ixleaf.h"
#include "ixsystemTimer.h"
#include "lumofile.h"
#include "system.h"
#include "xkeel.h"
#include "xleaf.h"
#include "xservice.h"

namespace scripttest
{
// An item whose scripts call load, import and curpath.
class LoadBox : public Item
{
    LUMO_SCRIPT_CLASS(LoadBox, "LoadBox", Item, Item)
    SCRIVO_MEMBER_TABLE(LoadBox, Item)
};

inline const script::MemberTable& LoadBox::scriptMemberTable()
{
    using M = script::Members<LoadBox>;
    static const script::MemberTable t = script::MemberTable::make<LoadBox, Item>({
        M::method("load",
                  [](LoadBox& b, script::MemberArgs& a)
                  {
                      b.load(std::string(a.text(0)).c_str(), 0);
                      return script::Ret::ok();
                  }),
        M::method("import",
                  [](LoadBox& b, script::MemberArgs& a)
                  {
                      b.import(std::string(a.text(0)).c_str());
                      return script::Ret::ok();
                  }),
        M::method("curpath",
                  [](LoadBox&, script::MemberArgs&) { return script::Ret::text(File::getCurPath()); }),
    });
    return t;
}

// The services as this program finds them (the runtime library has getters
// of its own).
inline ixsystemTimer* timers()
{
    return static_cast<ixsystemTimer*>(xservice::lookup(
        "ixsystemTimer", XKEEL_PROVIDER, ixsystemTimer::buildDate, xservice::OnMissing::Fatal));
}
inline ixCacheOfFile* fileCache()
{
    auto* factory = static_cast<ixleafFactory*>(xservice::lookup(
        "ixleafFactory", XLEAF_PROVIDER, ixleafFactory::buildDate, xservice::OnMissing::Fatal));
    return factory->getCache();
}

// Frames 100 ms of clock time apart until done() holds, waiting a little
// real time between them for the file library's loader; a minute at most.
template <class Done> bool framesUntil(frameharness::FrameHarness& h, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
        h.frames(1, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

inline std::string var(script::ScrivoObject* o, const char* name)
{
    VREF v = o->getOwnVar(name);
    return v ? std::string(v->to_string()) : std::string("<none>");
}

// Whether a traced line equals text.
inline bool traced(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
    {
        if (line == text)
            return true;
    }
    return false;
}
} // namespace scripttest
