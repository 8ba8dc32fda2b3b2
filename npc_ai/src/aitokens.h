#pragma once
// Token lists, the brain's repeating timer and its one-shot flags.
#include <cstdint>
#include <string>
#include <vector>

using TokenList = std::vector<std::string>;

// Appends to list the tokens of text cut at any character of delimiters.
// A part in double or single quotes (either closes either) is a token of
// its own whatever it holds, an empty one included; text glued in front of
// an opening quote is a token before it, and text right after a closing
// quote starts a new token. A quote left open runs to the end. No empty
// token comes from delimiters side by side. Answers the list's size
// afterwards; -1 (list unchanged) without a delimiter set.
int32_t SplitTokens(const char* text, const char* delimiters, TokenList& list);
// The same with one delimiter character; blanks before a token are
// skipped, blanks inside and after it belong to it.
int32_t SplitTokensByChar(const char* text, char delimiter, TokenList& list);

// The countdown behind the brain's "settimer".
class RepeatTimer
{
public:
    explicit RepeatTimer(int32_t period = 0, int32_t count = 1) { Set(period, count); }
    // countLeft 0: never again; negative: endless; positive: that many.
    void Set(int32_t period, int32_t count);
    // True when the timer fires during this step; at most once a step.
    bool Tick(int32_t elapsed);

    int32_t remaining = 0;
    int32_t period = 0; // 0 or less: never fires
    int32_t countLeft = 0;
    int32_t count = 0; // as last set; Tick does not read it
};

// A one-shot flag, raised at construction.
class OnceFlag
{
public:
    // True once while raised; the flag is lowered.
    bool TestAndClear()
    {
        if (!m_raised)
            return false;
        m_raised = 0;
        return true;
    }
    void Raise() { m_raised = 1; }
    bool IsRaised() const { return m_raised != 0; }

private:
    uint8_t m_raised = 1;
};
