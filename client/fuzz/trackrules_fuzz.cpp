// The track camera's rule loading over arbitrary table text: the bytes are
// the table, a memory file in a folder beside a camera animation that rows
// may name. Every rule read keeps the rule table's invariants, and each is
// then made current and its line track walked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/trackcam/supercamera.h"
#include "lumofile.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER_FROM("no-trace-service.dll")

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string Anim()
{
    // Two keys 100 apart along x, looking along +z.
    std::string b(12 + 2 * 84, '\0');
    b[0] = char(200);
    b[8] = 2;
    const float values[2][9] = {{0, 0, 0, 0, 0, 1, 0, 1, 0}, {10, 0, 0, 10, 0, 1, 0, 1, 0}};
    for (int k = 0; k < 2; ++k)
    {
        const uint32_t time = k * 100;
        std::memcpy(&b[12 + 44 * k], &time, 4);
        std::memcpy(&b[12 + 44 * k + 8], values[k], sizeof values[k]);
    }
    return b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kTable = "fuzzrules/rules.csv";
    static const std::string kAnim = Anim();
    File anim;
    anim.createFileByPointBuf("fuzzrules/a.cam", kAnim.data(), int(kAnim.size()));
    File table;
    table.createFileByPointBuf(kTable, reinterpret_cast<const char*>(data), int(size));

    script::VREFT<SuperCamera> camera(new SuperCamera());
    Check(camera->LoadAllCamera(kTable));
    File::removeFromeMem(kTable);
    File::removeFromeMem("fuzzrules/a.cam");
    for (const auto& [id, rule] : camera->Rules())
    {
        Check(rule.m_nId == id);
        Check(rule.m_fFixedFactor == 0.9f);
        if (rule.m_pTrack)
            Check(rule.m_pTrack->Points().size() >= 2);
        const int keys = rule.m_anim.KeyCount();
        Check(keys == 0 || keys == 2);
        camera->SetCam(id, 0);
        Check(camera->CurrentRule().m_nId == id);
        if (CLineLimitTrack* track = rule.m_pTrack.get())
            for (int i = 0; i < 8; ++i)
                track->Advance(track->FindStep(rule.m_vLineEnd).x, true);
    }
    camera->del();
    return 0;
}
