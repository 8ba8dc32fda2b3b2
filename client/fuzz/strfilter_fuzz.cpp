// The name character tests on arbitrary bytes, held in a block of exactly
// their length (no terminator), so a read past the end is caught. What
// follows a zero byte never changes an answer, and a text that passes the
// third test holds no digit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "interface/strfilter/strtests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    const std::string_view text(bytes.get(), size);
    const std::string_view head = text.substr(0, std::min(text.find('\0'), text.size()));
    using namespace ksc::strfilter;
    const bool t1 = Test1(text), t2 = Test2(text), t3 = Test3(text);
    if (t1 != Test1(head) || t2 != Test2(head) || t3 != Test3(head))
        std::abort();
    if (t3)
        for (char c : head)
            if (c >= '0' && c <= '9')
                std::abort();
    return 0;
}
