// Command texts of any bytes: the marker search, the split and the reply
// quoting never read past the text, and quoting keeps every double-byte
// character whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ixprobe.h"
#include "pagecmd.h"

// No trace sink in the harness.
ixprobe* ixprobe::getInstance() { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* command = gatehouse::FindCommand(text.c_str());
    std::vector<std::string> fields;
    if (command && gatehouse::SplitCommand(command, fields))
    {
        if (fields.empty() || fields.size() > 8)
            __builtin_trap();
        for (const std::string& f : fields)
            (void)gatehouse::QuoteForPage(f.c_str());
    }
    const std::string quoted = gatehouse::QuoteForPage(text.c_str());
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        __builtin_trap();
    return 0;
}
