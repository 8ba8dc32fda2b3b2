// The three quote-aware splitters on arbitrary bytes: the first byte picks
// the delimiter, the rest is the text. None reads past the terminator, and
// every piece lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kscutil.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char delimiter = char(data[0]);
    // The text in a block of exactly its length and terminator.
    const size_t length = size - 1;
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), data + 1, length);
    text[length] = '\0';
    const size_t textLength = std::strlen(text.get());

    std::vector<ksc::XString> quoted;
    SplitQuoted(text.get(), delimiter, quoted);
    const char set[] = {delimiter, '|', '\0'};
    std::vector<ksc::XString> anyOf;
    if (SplitQuotedAnyOf(text.get(), set, anyOf) < 0)
        std::abort();
    std::vector<std::string> kept, stripped;
    SplitQuotedStd(text.get(), delimiter, kept, false);
    SplitQuotedStd(text.get(), delimiter, stripped, true);
    for (const auto* list : {&quoted, &anyOf})
        for (const ksc::XString& piece : *list)
            if (size_t(piece.GetLength()) > textLength)
                std::abort();
    for (const auto* list : {&kept, &stripped})
        for (const std::string& piece : *list)
            if (piece.size() > textLength)
                std::abort();
    return 0;
}
