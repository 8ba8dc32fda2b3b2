// The item package's texts from table rows on arbitrary bytes: pair texts
// into sums (attributes and skills, every flag) and stack-limit lists. The
// bytes become one text up to their first zero.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gamelib/business/tools/itempropsum.h"
#include "gamelib/business/tools/packtrim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int flags = 0; flags < 8; ++flags)
    {
        ItemPropSum sum;
        sum.mergeParts = flags & 4;
        sum.AddAttrPairs(text.c_str(), flags & 1, flags & 2);
        sum.AddSkillPairs(text.c_str(), flags & 1, flags & 2);
        if (!(flags & 1) && sum.mergeParts && !(sum.extraAttrs.empty() && sum.extraSkills.empty()))
            __builtin_trap(); // merged pairs reach the extra maps only with bothFlag
    }
    for (int32_t pack : {-1, 0, 1, 7, INT32_MAX})
        (void)PackStackLimit(text.c_str(), pack);
    return 0;
}
