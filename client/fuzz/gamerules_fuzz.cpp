// The game rules' readers of outside bytes: the first byte picks the
// reader. 0: the PE version reader on a file's bytes (the version text, when
// one is found, is NUL-free and came from inside the file); 1: the
// embedded-call scanner of localised texts, with a caller that answers
// values of its own, longer or shorter than the call; 2: the row condition
// parser on '|'-separated alternatives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamestatic/gamestatic.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    if (data[0] % 3 == 2)
    {
        std::vector<std::string> alternatives;
        std::string text(reinterpret_cast<const char*>(body), length);
        size_t start = 0;
        for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
            alternatives.push_back(text.substr(start, bar - start));
        alternatives.push_back(text.substr(start));
        std::vector<CGameStatic::CondGroup> groups;
        if (CGameStatic::ParseCondGroups(alternatives, groups) != int(alternatives.size()))
            std::abort();
        return 0;
    }
    if (data[0] % 3 == 0)
    {
        std::vector<uint8_t> file(body, body + length); // exactly the file, nothing past it
        std::string version = "unchanged";
        if (CGameStatic::ReadPeFileVersion(file.data(), file.size(), version))
        {
            if (version.size() > file.size())
                std::abort();
        }
        else if (version != "unchanged")
            std::abort();
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(body), length);
    const size_t calls = text.size();
    size_t seen = 0;
    CGameStatic::ExpandEmbeddedCalls(text, [&](const std::vector<std::string>& pieces, std::string& value)
    {
        if (pieces.empty() || ++seen > calls)
            std::abort(); // each call is one "%[" of the text
        value.assign(pieces[0].size() % 7, '%');
        return pieces.size() % 2 == 1;
    });
    return 0;
}
