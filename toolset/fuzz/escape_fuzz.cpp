// The escaped text form on arbitrary bytes: decoding never reads past the
// text, and the decoded form of an encoded text is the text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // the functions take zero-terminated texts

    std::string decoded;
    Toolset::unEncode_ex(text.c_str(), decoded);

    std::string encoded;
    if (!Toolset::toEncode_ex(text.c_str(), encoded))
        return text.empty() ? 0 : (std::abort(), 0);
    std::string back;
    Toolset::unEncode_ex(encoded.c_str(), back);
    if (back != text)
        std::abort();
    return 0;
}
