#include "statescript.h"

#include <cstdlib>
#include <cstring>

#include "system.h"

namespace ksc::fsm
{
namespace
{
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Calls take(piece) for every non-empty piece between separators.
template <class Take> void eachPiece(std::string_view text, std::string_view separators, Take&& take)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            take(text.substr(start, end - start));
        start = end + 1;
    }
}

// The decimal number a field starts with, as atoi reads it; 0 for none.
int kindOf(std::string_view field)
{
    char digits[16];
    size_t n = std::min(field.size(), sizeof digits - 1);
    std::memcpy(digits, field.data(), n);
    digits[n] = '\0';
    return std::atoi(digits);
}
} // namespace

size_t ParseStateScript(const char* text, std::vector<StateScriptEntry>& out)
{
    if (!text)
        return 0;
    const size_t before = out.size();
    eachPiece(text, ";", [&](std::string_view raw)
    {
        std::string_view entry = trimmed(raw);
        std::string_view field[4];
        int fields = 0;
        eachPiece(entry, "|", [&](std::string_view piece)
        {
            if (fields < 4)
                field[fields] = piece;
            ++fields;
        });
        if (fields < 2)
            return;
        int kind = kindOf(field[1]);
        if (kind == 0)
            return;
        StateScriptEntry e;
        e.name = field[0];
        // The same interned id as the zero-terminated name gives.
        e.id = System::hascord(field[0].data(), int(field[0].size()));
        e.kind = kind;
        e.fields = fields;
        e.args = fields > 2 ? field[2] : std::string_view();
        e.item = fields > 3 ? field[3] : std::string_view();
        out.push_back(e);
    });
    return out.size() - before;
}

std::vector<std::string> SplitScriptArgs(std::string_view args)
{
    std::vector<std::string> pieces;
    eachPiece(args, ",#", [&](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

bool FindEmitterName(const char* script, std::string& name)
{
    if (!script)
        return false;
    const char* at = std::strstr(script, "StartEmitter");
    if (!at)
        return false;
    const char* first = std::strchr(at, '|');
    if (!first)
        return false;
    const char* second = std::strchr(first + 1, '|');
    if (!second)
        return false;
    const char* third = std::strchr(second + 1, '|');
    if (!third)
        return false;
    std::string_view field(second + 1, size_t(third - second - 1));
    size_t comma = field.find(',');
    name.assign(field.substr(0, comma));
    return true;
}
} // namespace ksc::fsm
