// The game library's text helpers. The quote-aware splitters walk a
// zero-terminated text once and never look past its terminator: a lead byte
// whose trail byte is the terminator ends the text there.
#include "kscutil.h"

#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "ixprobe.h"

using ksc::XString;

void SafeStrcpy(char* dest, int size, const char* src)
{
    if (size <= 0)
    {
        ixprobe::getInstance()->trace("strcpy的size参数不对:size=%d\n", size);
        return;
    }
    if (!dest)
        return;
    if (!src)
        src = "";
    int n = 0;
    while (n < size - 1 && src[n])
    {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = '\0';
    if (src[n])
        ixprobe::getInstance()->trace("strcpy 目标buffer空间不足\n");
}

namespace
{
bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// The walk shared by the three splitters. Rules: isDelimiter(c) ends a piece
// outside quotes; anyQuoteCloses: either kind closes a quoted piece (else only
// the one that opened it); spaceStarts: a space may start a piece;
// doubleByte: a lead byte and its trail byte are one character; keepQuotes:
// the quotes stay in the piece; stops: for single-byte walks, the bytes that
// can end a piece, so the walk passes over the rest of a piece at once.
// emit(begin, length) appends a piece.
struct Stops
{
    // Outside quotes: the delimiter, both quotes and the end; inside quotes:
    // the quotes that may close the piece and the end.
    bool outside[256] = {};
    bool insideDouble[256] = {};
    bool insideSingle[256] = {};

    Stops(char delimiter, bool anyQuoteCloses)
    {
        outside[0] = insideDouble[0] = insideSingle[0] = true;
        outside[static_cast<unsigned char>(delimiter)] = true;
        outside[int('"')] = outside[int('\'')] = true;
        insideDouble[int('"')] = insideSingle[int('\'')] = true;
        if (anyQuoteCloses)
            insideDouble[int('\'')] = insideSingle[int('"')] = true;
    }
};

struct Walk
{
    bool anyQuoteCloses = true;
    bool spaceStarts = false;
    bool doubleByte = false;
    bool keepQuotes = false;
    const Stops* stops = nullptr;
};

template <class IsDelimiter, class Emit>
void splitQuoted(const char* text, const Walk& rules, IsDelimiter isDelimiter, Emit emit)
{
    const char* start = nullptr;
    char openedBy = 0;
    const char* p = text;
    for (;;)
    {
        const char c = *p;
        if (c == '\0')
        {
            if (start)
                emit(start, size_t(p - start));
            return;
        }
        // The width of the character at p: two for a lead byte with a trail
        // byte after it.
        const size_t width =
            rules.doubleByte && codepage::IsDBCSLeadByte(static_cast<unsigned char>(c)) && p[1] ? 2 : 1;
        if (width == 1 && isQuote(c))
        {
            if (!openedBy)
            {
                // Whatever the field held before the quote is dropped.
                openedBy = c;
                start = rules.keepQuotes ? p : p + 1;
                ++p;
                continue;
            }
            if (rules.anyQuoteCloses || c == openedBy)
            {
                const char* end = rules.keepQuotes ? p + 1 : p;
                emit(start, size_t(end - start));
                start = nullptr;
                openedBy = 0;
                ++p;
                continue;
            }
        }
        if (!openedBy)
        {
            if (width == 1 && isDelimiter(c))
            {
                if (start)
                    emit(start, size_t(p - start));
                start = nullptr;
            }
            else if (!start && (rules.spaceStarts || c != ' '))
                start = p;
        }
        p += width;
        // Inside a piece only a stop byte (or the end) matters.
        if (start && rules.stops)
        {
            const bool* stop = !openedBy         ? rules.stops->outside
                               : openedBy == '"' ? rules.stops->insideDouble
                                                 : rules.stops->insideSingle;
            while (!stop[static_cast<unsigned char>(*p)])
                ++p;
        }
    }
}
} // namespace

int SplitQuoted(const char* text, char delimiter, std::vector<XString>& out)
{
    if (!text)
        return int(out.size());
    const Stops stops(delimiter, true);
    Walk rules;
    rules.stops = &stops;
    splitQuoted(
        text, rules, [delimiter](char c) { return c == delimiter; },
        [&out](const char* b, size_t n) { out.emplace_back(b, int(n)); });
    return int(out.size());
}

int SplitQuotedAnyOf(const char* text, const char* delimiters, std::vector<XString>& out)
{
    if (!delimiters)
        return -1;
    if (!text)
        return int(out.size());
    Walk rules;
    rules.spaceStarts = true;
    rules.doubleByte = true;
    splitQuoted(
        text, rules, [delimiters](char c) { return std::strchr(delimiters, c) != nullptr; },
        [&out](const char* b, size_t n) { out.emplace_back(b, int(n)); });
    return int(out.size());
}

int SplitQuotedStd(const char* text, char delimiter, std::vector<std::string>& out, bool stripQuotes)
{
    if (!text)
        return int(out.size());
    const Stops stops(delimiter, false);
    Walk rules;
    rules.anyQuoteCloses = false;
    rules.keepQuotes = !stripQuotes;
    rules.stops = &stops;
    splitQuoted(
        text, rules, [delimiter](char c) { return c == delimiter; },
        [&out](const char* b, size_t n) { out.emplace_back(b, n); });
    return int(out.size());
}

std::string& TrimString(std::string& text)
{
    static const char kBlanks[] = " \t\r";
    text.erase(text.find_last_not_of(kBlanks) + 1);
    text.erase(0, text.find_first_not_of(kBlanks));
    return text;
}

namespace
{
// A set of delimiter bytes, looked up in one step.
class ByteSet
{
public:
    explicit ByteSet(const std::string& bytes)
    {
        for (unsigned char c : bytes)
            m_in[c] = true;
    }
    bool has(char c) const { return m_in[static_cast<unsigned char>(c)]; }
    // The first position from start whose byte is (or is not) in the set.
    size_t find(const std::string& text, size_t start, bool in) const
    {
        for (size_t i = start; i < text.size(); ++i)
            if (has(text[i]) == in)
                return i;
        return std::string::npos;
    }

private:
    bool m_in[256] = {};
};

// The step loop of SplitString and SplitStringToInts: runs of delimiters
// count as one, leading ones give no piece.
template <class Piece>
void splitRuns(const std::string& text, const std::string& delimiters, int maximum, Piece piece)
{
    const ByteSet set(delimiters);
    size_t start = 0;
    size_t pos;
    int step = 0;
    do
    {
        pos = set.find(text, start, true);
        if (pos == start)
        {
            // Nothing to cut here: the run of delimiters goes on.
        }
        else if (pos == std::string::npos || (maximum && step == maximum))
        {
            piece(text, start, std::string::npos);
            break;
        }
        else
            piece(text, start, pos - start);
        if (pos == std::string::npos)
            break;
        start = set.find(text, pos + 1, false);
        ++step;
    } while (start != std::string::npos);
}
} // namespace

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters, int maximum)
{
    std::vector<std::string> out;
    splitRuns(text, delimiters, maximum,
              [&out](const std::string& t, size_t at, size_t n) { out.emplace_back(t, at, n); });
    return out;
}

std::vector<std::string> SplitStringBySeparator(const std::string& text, const std::string& separators,
                                                int maximum)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (int step = 0;; ++step)
    {
        const size_t pos = text.find_first_of(separators, start);
        if (pos == std::string::npos || (maximum && step == maximum))
        {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return out;
}

std::vector<int> SplitStringToInts(const std::string& text, const std::string& delimiters, int maximum)
{
    std::vector<int> out;
    splitRuns(text, delimiters, maximum,
              [&out](const std::string& t, size_t at, size_t n)
              { out.push_back(std::atoi(t.substr(at, n).c_str())); });
    return out;
}

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty())
        return;
    size_t pos = text.find(search);
    if (pos == std::string::npos)
        return;
    // Built in one pass (left to right, the search going on after each
    // replacement), so many replacements cost no more than one copy.
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (; pos != std::string::npos; pos = text.find(search, from))
    {
        out.append(text, from, pos - from);
        out += replacement;
        from = pos + search.size();
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

namespace
{
template <class Convert> void convertLetters(std::string& text, Convert convert)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (codepage::IsDBCSLeadByte(c))
        {
            ++i; // the trail byte may look like a letter
            continue;
        }
        if (c < 0x80)
            text[i] = char(convert(c));
    }
}
} // namespace

// The ASCII letters by hand: the C library's tables follow the locale.
void StringToLower(std::string& text)
{
    convertLetters(text, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
}

void StringToUpper(std::string& text)
{
    convertLetters(text, [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; });
}
