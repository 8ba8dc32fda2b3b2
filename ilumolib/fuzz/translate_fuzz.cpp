// The translation file reader on arbitrary bytes: any text is read as pairs
// of lines without a fault, and every answer is a text whose backslashes
// are only second bytes of double-byte characters (or the text asked).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codepage.h"
#include "window.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool backslashesOnlyAsTrailBytes(const char* text)
{
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (codepage::IsDBCSLeadByte(c) && i + 1 < n)
            ++i;
        else if (c == '\\')
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TranslateInit(text.c_str(), static_cast<int>(size));
    // Every line of the input, as asked by a caller.
    size_t at = 0;
    while (at <= text.size())
    {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line(text.c_str() + at, strnlen(text.c_str() + at, end - at));
        for (const char* (*look)(const char*) : {&translateText, &untranslateText})
        {
            const char* answer = look(line.c_str());
            Check(answer != nullptr);
            Check(answer == line.c_str() || backslashesOnlyAsTrailBytes(answer));
        }
        at = end + 2;
    }
    return 0;
}
