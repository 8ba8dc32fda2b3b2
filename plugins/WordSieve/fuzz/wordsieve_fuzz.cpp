// Dictionary files and filtered texts are outside bytes: the first byte
// picks the format and the folding, the rest splits into a dictionary file
// and a text, which is then filtered and searched. The result must end in
// a zero byte and its length must be reported.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TransformAndZip/wordfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int format = data[0] & 7;
    const bool fold = (data[0] & 8) != 0;
    const size_t split = 2 + (size - 2) * data[1] / 256;
    const char* bytes = reinterpret_cast<const char*>(data);
    TransformS dict;
    LoadWordFile(dict, bytes + 2, split - 2, format, fold);
    const std::string text(bytes + split, size - split);
    uint32_t n = uint32_t(text.size());
    const std::string out = dict.Transfrom(text.data(), n, fold);
    if (out.empty() || out.back() != '\0')
        std::abort();
    // The length counts the result, except for an unchanged copy (no words
    // or no text), which keeps the length it was given.
    const bool copied = dict.empty() || text.empty();
    if (copied ? (n != text.size() || out.compare(0, text.size(), text) != 0) : n != out.size())
        std::abort();
    size_t found = 0;
    for (const std::string& w : dict.FindWords(text.data(), uint32_t(text.size()), fold))
        found += w.size();
    if (found > text.size())
        std::abort();
    return 0;
}
