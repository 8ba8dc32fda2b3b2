// The "constraints" text reader of the value rules on arbitrary bytes: the
// old list is always replaced, every pair has a name without a comma, a
// text read once reads the same again, and a text that reads whole reads
// back from its pairs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "aidata/datadefine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    DataConstraint first;
    // A name with a comma, which no text can give: seen again, the old list
    // was kept.
    first.constraints = {{"old,list", "pair"}};
    const bool ok = ParseDataConstraints(text.c_str(), first);
    for (const auto& [name, value] : first.constraints)
        if (name.empty() || name.find(',') != std::string::npos)
            std::abort();
    DataConstraint second;
    if (ParseDataConstraints(text.c_str(), second) != ok || second.constraints != first.constraints)
        std::abort();
    if (ok)
    {
        // Quoted items keep what the separators would cut.
        std::string again;
        bool quotable = true;
        for (const auto& [name, value] : first.constraints)
        {
            const std::string item = name + "," + value;
            quotable = quotable && item.find('"') == std::string::npos && item.find('\'') == std::string::npos &&
                       item.find('\0') == std::string::npos;
            again += "\"" + item + "\";";
        }
        DataConstraint third;
        if (quotable && (!ParseDataConstraints(again.c_str(), third) || third.constraints != first.constraints))
            std::abort();
    }
    return 0;
}
