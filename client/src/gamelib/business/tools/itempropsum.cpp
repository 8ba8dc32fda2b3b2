// Pair texts into sums. Texts come from table rows: every piece is read
// within the text, numbers are converted without overflow, and sums wrap
// rather than overflow.
#include "itempropsum.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace
{
// Splits at any of the separators, a run counting as one, no empty piece,
// appending to out.
void splitInto(std::string_view text, std::string_view separators, std::vector<std::string_view>& out)
{
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && separators.find(text[i]) != std::string_view::npos)
            ++i;
        size_t j = i;
        while (j < text.size() && separators.find(text[j]) == std::string_view::npos)
            ++j;
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
}

// The standard decimal conversion: leading blanks, a sign, digits up to the
// first other character; 0 when there are none. Out-of-range values stop at
// the ends of int.
int toInt(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    {
        v = v * 10 + (s[i] - '0');
        if (v > int64_t(INT32_MAX) + 1)
            v = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    return int(v);
}

void addTo(int& slot, int value) { slot = int(uint32_t(slot) + uint32_t(value)); }

// The pieces of a pair text: base part, then (with extraFlag) the extra
// part. Returns false when nothing is to be added (empty or odd).
struct Pieces
{
    std::vector<std::string_view> items;
    size_t baseCount = 0;
};

bool piecesOf(const char* text, bool extraFlag, Pieces& p)
{
    if (!text || !*text)
        return false;
    std::vector<std::string_view> parts;
    splitInto(text, "|", parts);
    if (parts.empty())
        return false;
    p.items.reserve(16);
    splitInto(parts[0], ",", p.items);
    p.baseCount = p.items.size() / 2;
    if (extraFlag && parts.size() > 1)
        splitInto(parts[1], ",", p.items);
    return p.items.size() % 2 == 0;
}

template <class Key, class Map, class ToKey, class Skip>
void addPairs(const Pieces& p, bool merge, bool bothFlag, Map& base, Map& extra, ToKey toKey, Skip skip)
{
    size_t counted = 0;
    for (size_t i = 0; i + 1 < p.items.size(); i += 2)
    {
        const Key key = toKey(p.items[i]);
        const int value = toInt(p.items[i + 1]);
        if (skip(key) || value == 0)
            continue;
        if (merge)
        {
            addTo(base[key], value);
            if (bothFlag)
                addTo(extra[key], value);
        }
        else if (counted < p.baseCount)
            addTo(base[key], value);
        else
            addTo(extra[key], value);
        ++counted;
    }
}
} // namespace

void ItemPropSum::Reset()
{
    attrs.clear();
    skills.clear();
    extraAttrs.clear();
    extraSkills.clear();
    mergeParts = true;
}

void ItemPropSum::AddAttrPairs(const char* text, bool bothFlag, bool extraFlag)
{
    Pieces p;
    if (!piecesOf(text, extraFlag, p))
        return;
    addPairs<std::string>(
        p, mergeParts, bothFlag, attrs, extraAttrs, [](std::string_view s) { return std::string(s); },
        [](const std::string& key) { return key.empty(); });
}

void ItemPropSum::AddSkillPairs(const char* text, bool bothFlag, bool extraFlag)
{
    Pieces p;
    if (!piecesOf(text, extraFlag, p))
        return;
    addPairs<int>(
        p, mergeParts, bothFlag, skills, extraSkills, [](std::string_view s) { return toInt(s); },
        [](int key) { return key < 0; });
}
