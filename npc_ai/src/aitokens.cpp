/*
 * Cuts text into tokens with a single pass shared by both splitters, and counts down a repeating
 * timer. The splitters differ only in the two tests they pass in, and both append to the caller's
 * list without clearing it.
 */
#include "aitokens.h"

#include <cstring>

namespace
{
// One walk for both splitters: isDelimiter decides the cuts, startsToken
// which characters may open a token outside quotes.
template <class IsDelimiter, class StartsToken>
int32_t SplitWalk(const char* text, TokenList& list, IsDelimiter isDelimiter, StartsToken startsToken)
{
    // Null while no token is open. An opening quote points it just past itself, so an empty quoted
    // part still yields an empty token.
    const char* start = nullptr;
    bool quoted = false;
    for (const char* p = text ? text : "";; ++p)
    {
        const char c = *p;
        if (c == '"' || c == '\'')
        {
            // Text glued in front of an opening quote is a token of its own.
            if (start)
                list.emplace_back(start, p);
            start = quoted ? nullptr : p + 1;
            quoted = !quoted;
            continue;
        }
        // Inside quotes only the terminating zero gets past here, which closes an unfinished
        // quote.
        if (quoted && c)
            continue;
        if (c && !isDelimiter(c))
        {
            if (!start && startsToken(c))
                start = p;
            continue;
        }
        if (start)
            list.emplace_back(start, p);
        start = nullptr;
        if (!c)
            break;
    }
    return static_cast<int32_t>(list.size());
}
} // namespace

int32_t SplitTokens(const char* text, const char* delimiters, TokenList& list)
{
    if (!delimiters)
        return -1;
    // strchr also matches the terminating zero, but the walk tests for that before asking.
    return SplitWalk(
        text, list, [delimiters](char c) { return std::strchr(delimiters, c) != nullptr; },
        [](char) { return true; });
}

int32_t SplitTokensByChar(const char* text, char delimiter, TokenList& list)
{
    // With a comma, "a, b c" gives "a" and "b c".
    return SplitWalk(
        text, list, [delimiter](char c) { return c == delimiter; }, [](char c) { return c != ' '; });
}

void RepeatTimer::Set(int32_t newPeriod, int32_t newCount)
{
    remaining = period = newPeriod;
    countLeft = count = newCount;
}

bool RepeatTimer::Tick(int32_t elapsed)
{
    if (period <= 0 || countLeft == 0)
        return false;
    remaining -= elapsed;
    if (remaining > 0)
        return false;
    // Overshoot is dropped: with period 100 and 10 remaining, a step of 250 fires once and
    // restarts at 100.
    remaining = period;
    if (countLeft > 0)
        --countLeft;
    return true;
}
