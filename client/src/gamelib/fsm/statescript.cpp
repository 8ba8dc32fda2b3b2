/*
 * Takes apart the script texts of state rows. A text is cut at ';' into entries and each entry at
 * '|' into name, kind, arguments and item; the argument field can then be split further at ',' or
 * '#'. The emitter name is found by a separate scan of the raw text that does not use the entry
 * parser.
 */
#include "statescript.h"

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
template <class Take> void eachPiece(std::string_view text, char separator, Take&& take)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        // Empty pieces are skipped, so later fields move up: "Play||3" has two fields, and 3 is
        // its kind.
        if (end > start)
            take(text.substr(start, end - start));
        start = end + 1;
    }
}

// The decimal number a field starts with, as atoi reads it (blanks, a
// sign, digits); 0 for none.
int kindOf(std::string_view field)
{
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    long value = 0;
    // The bound stops after nine significant digits, before value can overflow: "1234567890" gives
    // 123456789.
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9' && value < 100000000; ++i)
        value = value * 10 + (field[i] - '0');
    return int(negative ? -value : value);
}
} // namespace

size_t ParseStateScript(const char* text, std::vector<StateScriptEntry>& out)
{
    if (!text)
        return 0;
    const size_t before = out.size();
    eachPiece(text, ';', [&](std::string_view raw)
    {
        std::string_view entry = trimmed(raw);
        std::string_view field[4];
        int fields = 0;
        eachPiece(entry, '|', [&](std::string_view piece)
        {
            if (fields < 4)
                field[fields] = piece;
            // Counts past four, so fields may exceed the number of texts kept.
            ++fields;
        });
        if (fields < 2)
            return;
        int kind = kindOf(field[1]);
        // Entries whose kind is missing, zero or not a number are dropped, and the rest of the
        // text is still read.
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
    size_t start = 0;
    // Runs one step past the last character to take the final piece. Empty pieces vanish, so
    // "1,,2#3" gives 1, 2 and 3, and positions shift.
    for (size_t i = 0; i <= args.size(); ++i)
        if (i == args.size() || args[i] == ',' || args[i] == '#')
        {
            if (i > start)
                pieces.emplace_back(args.substr(start, i - start));
            start = i + 1;
        }
    return pieces;
}

bool FindEmitterName(const char* script, std::string& name)
{
    if (!script)
        return false;
    const char* at = std::strstr(script, "StartEmitter");
    if (!at)
        return false;
    // Empty fields count here, unlike in the parser, and the third bar is required.
    // "StartEmitter|1|fire,0|x" gives "fire"; without a comma the whole field is the name. On
    // false, name is unchanged.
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
