// Movement descriptions from arbitrary bytes, loaded by the position
// manager through a memory file of the runtime's file system, then played
// by its offset timelines in frames whose sizes the input's first bytes
// give.
//
// Checks: the load is refused for 9 bytes or less and for what the file
// system cannot read, and taken otherwise; every timeline
// keeps its keys in strictly ascending start order with no negative
// duration and as many values as keys; every frame's offset, turn and push
// is finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzcheck.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "lumofile.h"
#include "winmsgbox.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()

namespace
{
const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new xprobenull), "2010/2/11"); }
} g_publisher;

bool finite(const MyVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

template <class Line> void checkKeys(const Line& line, size_t values)
{
    const auto& keys = line.Keys();
    check(keys.size() == values);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        check(keys[i].duration >= 0);
        check(i == 0 || keys[i - 1].start < keys[i].start);
        check(int64_t(keys[i].start) + keys[i].duration <= INT32_MAX);
    }
}

void checkLines(OffsetTimeLines& t)
{
    checkKeys(t.Plan(), t.Plan().Values().size());
    checkKeys(t.Up(), t.Up().Values().size());
    checkKeys(t.Angle(), t.Angle().Values().size());
    checkKeys(t.RootMotion(), t.RootMotion().Values().size());
    checkKeys(t.PosInterp(), t.PosInterp().Values().size());
    checkKeys(t.Pause(), t.Pause().Values().size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        return true;
    }();
    (void)ready;

    // Up to four frame sizes first, the description after them.
    int frames[4] = {16, 33, 100, 7};
    size_t skip = std::min<size_t>(size, 4);
    for (size_t i = 0; i < skip; ++i)
        frames[i] = data[i] * 4;
    const char* text = reinterpret_cast<const char*>(data + skip);
    const int length = int(size - skip);

    File file;
    file.createFileByPointBuf("fuzz_movdesc.txt", text, length);
    script::VREFT<KsPosmgr> pm(new KsPosmgr());
    const bool loaded = pm->LoadMovDescFile("fuzz_movdesc.txt");
    // What the file system gives for the name (a text that looks like a
    // protected file and does not decode gives nothing).
    File probe("fuzz_movdesc.txt", "rb");
    const bool readable = probe.getFileBuf() && probe.size() > 9;
    check(length > 9 || !loaded);
    check(loaded == readable);
    OffsetTimeLines& t = pm->Offsets();
    checkLines(t);
    for (int round = 0; round < 64; ++round)
    {
        pm->UpdateOffset(frames[round % 4]);
        check(finite(t.FrameOffset()) && std::isfinite(t.FrameAngle()) && finite(t.FramePush()));
        check(finite(t.AccumulatedOffset()));
    }
    // Replayed and scaled, the same holds.
    t.Restart(1);
    t.Restart(2);
    t.Restart(3);
    t.Scale(3, -2.5f);
    for (int round = 0; round < 16; ++round)
    {
        pm->UpdateOffset(frames[round % 4] + 1);
        check(finite(t.FrameOffset()) && std::isfinite(t.FrameAngle()));
    }
    checkLines(t);
    File::removeFromeMem("fuzz_movdesc.txt");
    return 0;
}
