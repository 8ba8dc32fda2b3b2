// SplitQuotedStdAnyOf: one walk over the text, its terminating zero
// included, with the start of the current piece and the open quote.
#include "splitquoted.h"

#include <cstring>

int SplitQuotedStdAnyOf(const char* text, const char* separators, std::vector<std::string>& list, bool stripQuotes)
{
    if (!separators)
        return -1;
    const std::string copy = text ? text : "";
    const size_t n = copy.size();
    bool started = false;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i <= n; ++i)
    {
        const char c = i < n ? copy[i] : '\0';
        if ((c == '"' || c == '\'') && (quote == 0 || quote == c))
        {
            if (quote == c)
            {
                // Closing: the quoted text is a piece.
                const size_t end = stripQuotes ? i : i + 1;
                if (started && end > start)
                    list.push_back(copy.substr(start, end - start));
                started = false;
                quote = 0;
            }
            else
            {
                // Opening: what the piece held so far is dropped.
                quote = c;
                start = stripQuotes ? i + 1 : i;
                started = true;
            }
            continue;
        }
        if (quote != 0 && c != '\0')
            continue;
        if (c == '\0' || std::strchr(separators, c))
        {
            if (started && i > start)
                list.push_back(copy.substr(start, i - start));
            started = false;
            if (c == '\0')
                break;
            continue;
        }
        if (!started)
        {
            started = true;
            start = i;
        }
    }
    return int(list.size());
}
