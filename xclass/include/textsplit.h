#pragma once
// Text splitters the plug-ins share: by a delimiter text, and by any of a set
// of delimiter characters with quoted pieces kept whole.
#include <cstring>
#include <string>
#include <vector>

#include "qfxstring.h"

// The pieces of text between occurrences of delimiter. A piece between two
// adjacent delimiters is skipped; the rest after the last delimiter is always
// the last piece, even when empty (an empty text gives one empty piece). With
// a largest count above 0 the list holds at most that many pieces, the last
// one holding the rest of the text.
inline std::vector<qfx_singlebyte::XString> XStringSplit(const char* text, const char* delimiter, int largest)
{
    std::vector<qfx_singlebyte::XString> pieces;
    std::string rest = text ? text : "";
    const size_t step = delimiter ? std::strlen(delimiter) : 0;
    if (step > 0)
    {
        size_t at = 0;
        while (largest <= 0 || int(pieces.size()) + 1 < largest)
        {
            size_t found = rest.find(delimiter, at);
            if (found == std::string::npos)
                break;
            if (found > at)
                pieces.emplace_back(rest.substr(at, found - at).c_str());
            at = found + step;
        }
        rest.erase(0, at);
    }
    pieces.emplace_back(rest.c_str());
    return pieces;
}

// Appends to out the pieces of text between any of the delimiter characters;
// empty pieces are dropped. A part in matching double or single quotes
// belongs to its piece whatever it holds (a quote of the other kind inside
// is an ordinary character) and loses its quotes when removeQuotes is set; a
// text that ends inside quotes ends its last piece there. Leading blanks stay
// in a piece. Answers the list's size, -1 for a null text; the list is not
// emptied first.
inline int SplitQuotedAnyOfStd(const char* text, const char* delimiters, std::vector<std::string>& out,
                               bool removeQuotes)
{
    if (!text)
        return -1;
    const char* delims = delimiters ? delimiters : "";
    std::string piece;
    bool any = false;
    for (const char* p = text; *p;)
    {
        char c = *p;
        if (c == '"' || c == '\'')
        {
            const char* close = std::strchr(p + 1, c);
            const char* end = close ? close : p + std::strlen(p);
            if (!removeQuotes)
                piece.push_back(c);
            piece.append(p + 1, end);
            if (close && !removeQuotes)
                piece.push_back(c);
            any = true;
            p = close ? close + 1 : end;
            continue;
        }
        if (std::strchr(delims, c))
        {
            if (any && !piece.empty())
                out.push_back(piece);
            piece.clear();
            any = false;
        }
        else
        {
            piece.push_back(c);
            any = true;
        }
        ++p;
    }
    if (any && !piece.empty())
        out.push_back(piece);
    return int(out.size());
}
