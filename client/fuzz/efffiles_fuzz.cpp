// The effect system's text formats on arbitrary bytes, one target per reader
// (EFF_FORM: 1 composed-effect files, 2 model side-settings files, 3 matrix
// texts). The INI reader's file is served from the input. What the readers
// give holds whatever the bytes: at most 20 elements, none without a source,
// at most nine extra sources each, at most six stages none of which ends the
// list, and a matrix that is the identity unless the text has 16 pieces.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effect/efftools.h"
#include "kscutil.h"
#include "inputfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_input.assign(reinterpret_cast<const char*>(data), size);
#if EFF_FORM == 1
    std::vector<ComposeEffItemDef> list;
    const int parsed = EffTools::ParseComposeEff("fuzz.ini", list);
    check(parsed == 0 || parsed == 1);
    check(parsed == 1 || list.empty());
    check(list.size() <= 20);
    for (const ComposeEffItemDef& d : list)
    {
        check(!d.sSrc.empty());
        check(d.vExtraSrc.size() <= 9);
        for (const std::string& extra : d.vExtraSrc)
            check(!extra.empty());
    }
#elif EFF_FORM == 2
    EffIniInfo info;
    const int read = EffTools::ReadEffIni("fuzz.ini", info);
    check(read == 0 || read == 1);
    check(info.vStages.size() <= 6);
    check(read == 1 || (info.vStages.empty() && info.sSrc.empty() && info.fSpeed == 1.0f));
    for (const EffIniStage& s : info.vStages)
        check(!(std::fabs(s.fStart + 1.0f) < 0.0001f) && !(std::fabs(s.fEnd + 1.0f) < 0.0001f) &&
              s.iLast != -1);
#else
    // A text ends at its first zero byte.
    const std::string text(g_input.c_str());
    K3Matrix4 m;
    EffTools::ParseMatrix(text.c_str(), m);
    if (SplitString(text, ",", 0).size() != 16)
        for (int i = 0; i < 16; ++i)
            check(m.m[i / 4][i % 4] == K3Matrix4::IDENTITY.m[i / 4][i % 4]);
#endif
    return 0;
}
