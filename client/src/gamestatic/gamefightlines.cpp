// The combat log's caches and line composition.
#include "gamefightlines.h"

#include <array>
#include <charconv>
#include <vector>

#include "util/runtables.h"

namespace fightinfo
{
namespace
{
// Kept between calls so that the strings reuse their buffers; joined is what ComposeLines returns
// by reference.
struct Lines
{
    std::string lines[kLineCount];
    std::string joined;
    std::string scratch;
};

Lines& lines()
{
    static Lines l;
    return l;
}
} // namespace

// Constructed on the first call, so static initialisers of other files can use it too.
Caches& caches()
{
    static Caches c;
    return c;
}

// out must not be the storage behind text or params: the pieces are views into params, and out is
// cleared before they are read.
void Substitute(std::string_view text, std::string_view params, char separator, std::string& out)
{
    std::array<std::string_view, 16> small;
    std::vector<std::string_view> many;
    size_t count = 0;
    // Every separator ends one piece: an empty text is one empty piece.
    for (size_t start = 0;;)
    {
        const size_t end = params.find(separator, start);
        const std::string_view piece =
            params.substr(start, end == std::string_view::npos ? end : end - start);
        if (count < small.size())
            small[count] = piece;
        else
        {
            // Up to sixteen pieces need no allocation. The seventeenth copies them all into many,
            // so a lookup reads one container only.
            if (many.empty())
                many.assign(small.begin(), small.end());
            many.push_back(piece);
        }
        ++count;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    auto piece = [&](size_t n) { return many.empty() ? small[n - 1] : many[n - 1]; };
    out.clear();
    size_t i = 0;
    while (i < text.size())
    {
        const size_t at = text.find('%', i);
        if (at == std::string_view::npos)
        {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, at - i));
        size_t best = 0, bestLength = 0, number = 0;
        // Nine digits at most keep the number within 32 bits. With six pieces, "%03" matches
        // nothing at 0, then the third piece at 3, and both digits are consumed.
        for (size_t d = at + 1; d < text.size() && d - at <= 9 && text[d] >= '0' && text[d] <= '9'; ++d)
        {
            number = number * 10 + size_t(text[d] - '0');
            if (number >= 1 && number <= count)
            {
                best = number;
                bestLength = d - at;
            }
        }
        if (best)
        {
            out.append(piece(best));
            i = at + 1 + bestLength;
        }
        else
        {
            // A '%' that names no piece stays as text, and its digits are copied on the next pass.
            out.push_back('%');
            i = at + 1;
        }
    }
}

// A cached key may itself have slot -1, so callers that must tell it from a missing key have to
// look in the cache.
int FillLine(int key, std::string_view params, char separator, std::string& out)
{
    const auto& texts = caches().texts;
    const auto it = texts.find(key);
    if (it == texts.end())
    {
        out.clear();
        return -1;
    }
    Substitute(it->second.text, params, separator, out);
    return it->second.slot;
}

// With a count of 0 keys isn't read and may be null; such a call just empties the lines.
const std::string& ComposeLines(const int* keys, size_t count, std::string_view params)
{
    Lines& l = lines();
    for (std::string& line : l.lines)
        line.clear();
    for (size_t i = 0; i < count; ++i)
    {
        // A slot outside the range drops the text, and scratch is overwritten by the next key.
        const int slot = FillLine(keys[i], params, ',', l.scratch);
        // Swapped in: the lines keep their buffers from record to record.
        if (slot >= 0 && slot < kLineCount)
            l.lines[slot].swap(l.scratch);
    }
    l.joined.clear();
    for (const std::string& line : l.lines)
        l.joined += line;
    return l.joined;
}

void MakeParams(std::string& out, std::string_view hitter, std::string_view hit, int damage,
                std::string_view typeName, int attDamage, int thirdDamage)
{
    // The longest int, -2147483648, takes 11 characters. to_chars writes no ending zero, so the
    // end pointer gives the length.
    char number[16];
    auto add = [&](int v)
    {
        const auto r = std::to_chars(number, number + sizeof number, v);
        out.append(number, r.ptr);
    };
    out.clear();
    out.append(hitter).push_back(',');
    out.append(hit).push_back(',');
    add(damage);
    out.push_back(',');
    // An empty type name still leaves its comma, so the attribute damage stays the fifth piece.
    out.append(typeName).push_back(',');
    add(attDamage);
    out.push_back(',');
    add(thirdDamage);
}

void Reset()
{
    // Fresh caches have built false, so the next InitAllInfo reads the table and scripts again.
    caches() = Caches();
    Lines& l = lines();
    for (std::string& line : l.lines)
        line.clear();
    l.joined.clear();
}

namespace
{
// The texts are read from the run's table and its start script: the next run
// builds them again from its own.
[[maybe_unused]] const bool resetAtRunEnd = ksc::releaseAtRunEnd(Reset);
} // namespace
} // namespace fightinfo
