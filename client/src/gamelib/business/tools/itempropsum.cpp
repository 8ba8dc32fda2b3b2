// Pair texts into sums. Texts come from table rows: every piece is read
// within the text, numbers are converted without overflow, and sums wrap
// rather than overflow.
#include "itempropsum.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace
{
// The items of a pair text: a small buffer of its own, a vector only for
// texts longer than the tables hold.
class Items
{
public:
    void push_back(std::string_view item)
    {
        if (m_count < kInline)
            m_inline[m_count] = item;
        else
        {
            if (m_more.empty())
                m_more.assign(m_inline, m_inline + kInline);
            m_more.push_back(item);
        }
        ++m_count;
    }
    size_t size() const { return m_count; }
    std::string_view operator[](size_t i) const { return m_more.empty() ? m_inline[i] : m_more[i]; }

private:
    static constexpr size_t kInline = 32;
    std::string_view m_inline[kInline];
    std::vector<std::string_view> m_more;
    size_t m_count = 0;
};

// Splits at the separator, a run counting as one, no empty piece,
// appending to out.
void splitInto(std::string_view text, char separator, Items& out)
{
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && text[i] == separator)
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != separator)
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
    Items items;
    size_t baseCount = 0;
};

// The first two pieces of the text at "|", a run counting as one.
void parts(std::string_view text, std::string_view& first, std::string_view& second)
{
    size_t i = text.find_first_not_of('|');
    if (i == std::string_view::npos)
        return;
    size_t j = text.find('|', i);
    first = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (j == std::string_view::npos)
        return;
    i = text.find_first_not_of('|', j);
    if (i == std::string_view::npos)
        return;
    j = text.find('|', i);
    second = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
}

bool piecesOf(const char* text, bool extraFlag, Pieces& p)
{
    if (!text || !*text)
        return false;
    std::string_view first, second;
    parts(text, first, second);
    if (first.empty())
        return false;
    splitInto(first, ',', p.items);
    p.baseCount = p.items.size() / 2;
    if (extraFlag && !second.empty())
        splitInto(second, ',', p.items);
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
