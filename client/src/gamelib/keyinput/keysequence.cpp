#include "keysequence.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>

namespace
{
inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A decimal number with an optional sign, saturated at the long range so
// that no text overflows; p is left after the digits. Answers false when
// there is no digit.
bool ReadNumber(const char*& p, const char* end, long& out)
{
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
    {
        negative = *p == '-';
        ++p;
    }
    if (p >= end || *p < '0' || *p > '9')
        return false;
    long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        const int d = *p - '0';
        if (v > (LONG_MAX - d) / 10)
            v = LONG_MAX;
        else
            v = v * 10 + d;
    }
    out = negative ? -v : v;
    return true;
}

inline int ClampInt(long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

// Pieces of text between separators, blanks trimmed; with skipEmpty, runs of
// separators give no empty pieces.
template <class F> void ForEachPiece(const char* begin, const char* end, char sep, bool skipEmpty, F f)
{
    const char* p = begin;
    for (;;)
    {
        const char* q = p;
        while (q < end && *q != sep)
            ++q;
        const char* a = p;
        const char* b = q;
        while (a < b && IsBlank(*a))
            ++a;
        while (b > a && IsBlank(b[-1]))
            --b;
        if (!(skipEmpty && a == b))
            f(a, b);
        if (q >= end)
            break;
        p = q + 1;
    }
}

KeyStep ParseStep(const char* begin, const char* end)
{
    KeyStep step;
    ForEachPiece(begin, end, '&', true,
                 [&](const char* a, const char* b)
                 {
                     long n = 0;
                     const char* p = a;
                     if (!ReadNumber(p, b, n))
                         return;
                     while (p < b && IsBlank(*p))
                         ++p;
                     if (p >= b)
                         return;
                     switch (*p)
                     {
                     case 'a':
                         step.pressMask |= KeyTextBit(n);
                         break;
                     case 'b':
                         step.longMask |= KeyTextBit(n);
                         break;
                     case 'c':
                         step.heldMask |= KeyTextBit(n);
                         break;
                     case 'd':
                         step.releaseMask |= KeyTextBit(n);
                         break;
                     case 'e':
                         step.dirCondition = ClampInt(n);
                         break;
                     default:
                         break;
                     }
                 });
    return step;
}

std::string Format(const char* fmt, const char* keyText, const char* timeText)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, keyText, timeText);
    return buf;
}

// Two or more of function keys 0-20.
inline bool TwoKeysOrMore(uint32_t mask)
{
    mask &= 0x1FFFFFu;
    return (mask & (mask - 1)) != 0;
}

inline uint32_t PressTime(const KeyFrame& f, int k)
{
    return f.pressTimes && k >= 0 && k < kFunctionKeyCount ? f.pressTimes[k] : 0u;
}

// The key of a long mask, as the tables were tuned: log2 through log10,
// truncated, one more when the fraction exceeds 0.9.
int LongKeyIndex(uint32_t mask)
{
    const double l = std::log10(double(mask)) / std::log10(2.0);
    int k = int(l);
    if (l - double(k) > 0.9)
        ++k;
    return k;
}
} // namespace

std::vector<KeyStep> ParseKeyText(const char* text)
{
    std::vector<KeyStep> steps;
    if (!text)
        return steps;
    const char* end = text;
    while (*end)
        ++end;
    ForEachPiece(text, end, '/', true,
                 [&](const char* a, const char* b)
                 {
                     KeyStep s = ParseStep(a, b);
                     if (s.allMasks() != 0)
                         steps.push_back(s);
                 });
    return steps;
}

std::vector<int> ParseTimeText(const char* keyText, const char* timeText, size_t gaps,
                               std::vector<std::string>* traces)
{
    std::vector<int> windows;
    const char* key = keyText ? keyText : "";
    const char* time = timeText ? timeText : "";
    const char* end = time;
    while (*end)
        ++end;
    auto trace = [&](const char* fmt)
    {
        if (traces)
            traces->push_back(Format(fmt, key, time));
    };
    if (*time)
    {
        ForEachPiece(time, end, '/', false,
                     [&](const char* a, const char* b)
                     {
                         if (windows.size() >= 2 * gaps)
                             return; // extra windows are ignored
                         int minMs = 0, maxMs = 1000;
                         const char* hash = a;
                         while (hash < b && *hash != '#')
                             ++hash;
                         if (a == b)
                         {
                             // an empty window
                         }
                         else if (hash == b)
                         {
                             long v = 0;
                             const char* p = a;
                             ReadNumber(p, b, v);
                             if (v <= 0)
                                 trace("序列%s , %s,时间序列有问题：只有一个并且iMaxTime <= 0\n");
                             else
                                 maxMs = ClampInt(v);
                         }
                         else
                         {
                             long lo = 0, hi = 0;
                             const char* p = a;
                             while (p < hash && IsBlank(*p))
                                 ++p;
                             ReadNumber(p, hash, lo);
                             p = hash + 1;
                             while (p < b && IsBlank(*p))
                                 ++p;
                             ReadNumber(p, b, hi);
                             minMs = ClampInt(lo);
                             maxMs = ClampInt(hi);
                             if (minMs < 0)
                             {
                                 trace("序列%s , %s,时间序列有问题：有2个并且iMinTime<0\n");
                                 minMs = 0;
                             }
                             if (maxMs <= minMs)
                             {
                                 trace("序列%s , %s,时间序列有问题：有2个并且iMaxTime<=iMinTime\n");
                                 // Raised by 500, not to the minimum plus 500: the
                                 // tables were written against this repair.
                                 maxMs = maxMs > INT_MAX - 500 ? INT_MAX : maxMs + 500;
                             }
                         }
                         windows.push_back(minMs);
                         windows.push_back(maxMs);
                     });
    }
    while (windows.size() < 2 * gaps)
    {
        windows.push_back(0);
        windows.push_back(1000);
    }
    return windows;
}

void KeySequence::Reset()
{
    stepIndex = -1;
    stepStart = 0;
    longMode = false;
    chordStart = 0;
    accReleased = accPressed = accHeld = 0;
}

void KeySequence::Advance(uint32_t t)
{
    ++stepIndex;
    stepStart = t;
    longMode = false;
    chordStart = 0;
    accReleased = accPressed = accHeld = 0;
}

uint32_t KeySequence::unionMask() const
{
    uint32_t m = 0;
    for (const KeyStep& s : steps)
        m |= s.allMasks();
    return m;
}

namespace
{
// The end of a step that matched: its direction condition, then the next
// step or completion.
inline void StepMatched(KeySequence& seq, const KeyStep& cur, const KeyFrame& frame, uint32_t now, size_t n)
{
    const int d = frame.direction;
    bool pass;
    switch (cur.dirCondition)
    {
    case 10:
        pass = true;
        break;
    case 8:
        pass = d != 8;
        break;
    case 9:
        pass = d == 8;
        break;
    default:
        pass = cur.dirCondition == d;
        break;
    }
    if (!pass)
    {
        seq.Reset();
        return;
    }
    seq.Advance(now);
    if (seq.stepIndex == int(n) - 1)
    {
        seq.Reset();
        seq.state = 1;
    }
}

inline void StepOne(KeySequence& seq, const KeyFrame& frame, uint32_t now)
{
    if (seq.steps.empty())
        return;
    // Most sequences wait for their first step most of the time, and most
    // first steps are presses (with held keys) or releases alone: for them
    // the general rules below reduce to these few tests.
    if (seq.stepIndex == -1 && seq.chordStart == 0 && !seq.longMode)
    {
        const KeyStep& cur = seq.steps[0];
        const uint32_t a = cur.pressMask, c = cur.heldMask, d = cur.releaseMask;
        const bool pressStep = d == 0;
        const bool releaseStep = a == 0 && c == 0;
        if (cur.longMask == 0 && (pressStep || releaseStep) && !(a == (1u << 16) && seq.steps.size() == 1))
        {
            if (seq.stepStart == 0)
                seq.stepStart = now;
            seq.accReleased = frame.released;
            seq.accPressed = frame.pressed;
            seq.accHeld = frame.held;
            if (pressStep)
            {
                if (c == 0 && frame.pressed == 0)
                    return;
                if ((frame.held & c) != c)
                    return;
                const uint32_t got = frame.pressed & a;
                if (got != a)
                {
                    if (got != 0 && now != 0 && seq.chordWindow != 0 && (TwoKeysOrMore(a) || TwoKeysOrMore(c)))
                        seq.chordStart = now; // a chord may gather over several updates
                    else
                        seq.Reset();
                    return;
                }
            }
            else if ((frame.released & d) != d)
                return;
            StepMatched(seq, cur, frame, now, seq.steps.size());
            return;
        }
    }
    const size_t n = seq.steps.size();
    if (n == 1 && seq.steps[0].pressMask == (1u << 16))
    {
        const int cond = seq.steps[0].dirCondition;
        if ((cond == 11 && frame.directionChange == 1) || (cond == 12 && frame.directionChange == 2))
        {
            seq.state = 2;
            return;
        }
    }
    if (seq.stepIndex + 1 >= int(n))
    {
        seq.Reset();
        return;
    }
    const KeyStep& cur = seq.steps[size_t(seq.stepIndex + 1)];
    if (seq.stepStart == 0)
        seq.stepStart = now;

    if (seq.stepIndex != -1)
    {
        const size_t w = size_t(seq.stepIndex) * 2;
        if (seq.windows.size() < w + 2)
        {
            seq.Reset();
            return;
        }
        const int64_t start = seq.stepStart;
        if (start + seq.windows[w + 1] <= int64_t(now))
        {
            seq.Reset(); // too late
            return;
        }
        if (start + seq.windows[w] >= int64_t(now))
            return; // too early: this update's keys are not kept
    }

    if (seq.chordStart == 0)
    {
        seq.accReleased = frame.released;
        seq.accPressed = frame.pressed;
        seq.accHeld = frame.held;
    }
    else
    {
        seq.accReleased |= frame.released;
        seq.accPressed |= frame.pressed;
        seq.accHeld |= frame.held;
    }

    if (cur.heldMask == 0 && cur.longMask == 0 && seq.accReleased == 0 && seq.accPressed == 0)
        return;
    if (cur.releaseMask == 0 && seq.accHeld == 0 && seq.accPressed == 0)
        return;
    if (cur.releaseMask == 0 && cur.heldMask == 0 && cur.longMask == 0 && seq.accPressed == 0)
        return;

    if (seq.longMode)
    {
        const int k = LongKeyIndex(cur.longMask);
        if (k > 20)
            return;
        const uint32_t pt = PressTime(frame, k);
        if (pt != 0 && pt == seq.lastLongPress)
        {
            if (seq.chordStart == 0)
                seq.Reset(); // a press is used once
            return;
        }
        if (k >= 15)
            return;
        if (pt == 0 || int64_t(now) < int64_t(pt) + int64_t(seq.longTime))
            return;
        seq.lastLongPress = pt;
    }
    else
    {
        if ((seq.accReleased & cur.releaseMask) != cur.releaseMask)
            return;
        const bool pureRelease = cur.pressMask == 0 && cur.longMask == 0 && cur.heldMask == 0;
        if (!pureRelease)
        {
            if ((seq.accHeld & cur.heldMask) != cur.heldMask)
                return;
            if ((seq.accPressed & cur.pressMask) == cur.pressMask)
            {
                if (cur.longMask != 0)
                {
                    seq.longMode = true;
                    return;
                }
            }
            else
            {
                // A chord may gather over several updates, within the chord
                // window from its first key.
                if ((seq.accPressed & cur.pressMask) != 0 && seq.chordStart == 0 &&
                    (TwoKeysOrMore(cur.pressMask) || TwoKeysOrMore(cur.longMask) ||
                     TwoKeysOrMore(cur.heldMask) || TwoKeysOrMore(cur.releaseMask)))
                    seq.chordStart = now;
                if (seq.chordWindow == 0 ||
                    int64_t(seq.chordStart) + int64_t(seq.chordWindow) <= int64_t(now))
                    seq.chordStart = 0;
                if (seq.chordStart == 0)
                    seq.Reset();
                return;
            }
        }
    }

    StepMatched(seq, cur, frame, now, n);
}
} // namespace

void StepSequence(KeySequence& seq, const KeyFrame& frame, uint32_t now)
{
    StepOne(seq, frame, now);
}

namespace
{
inline uint32_t LastPressHeld(const KeySequence& s)
{
    if (s.steps.empty())
        return 0;
    return s.steps.back().pressMask | s.steps.back().heldMask;
}

inline uint32_t StepKeys(const KeyStep& s)
{
    return s.pressMask | s.heldMask | s.releaseMask;
}

inline bool StrictSubset(uint32_t a, uint32_t b)
{
    return a != b && (a & b) == a;
}
} // namespace

void KeySequenceMatcher::Fire(size_t index, uint32_t now)
{
    const KeySequence& s = m_sequences[index];
    int top = -1;
    size_t kept = 0;
    for (const RecentFire& r : m_recent)
    {
        if (int64_t(r.tick) + int64_t(r.blockTime) < int64_t(now))
            continue;
        m_recent[kept++] = r;
        if (r.priority > top)
            top = r.priority;
    }
    m_recent.resize(kept);
    if (s.priority < top)
        return;
    m_fired.push_back(int(index));
    m_recent.push_back({now, s.priority, s.blockTime});
}

namespace
{
// How a sequence's first step is reached while it waits for it.
enum class FirstStep
{
    None,    // no steps: never moves
    Press,   // presses (with held keys, no releases): moves only when the frame presses one of them
    Release, // releases alone: moves only when the frame releases one of them
    Other,   // long presses, held keys alone, mixed steps, direction starts: stepped every frame
};

FirstStep FirstStepOf(const KeySequence& s)
{
    if (s.steps.empty())
        return FirstStep::None;
    const KeyStep& c = s.steps[0];
    if (c.longMask != 0 || (c.pressMask == (1u << 16) && s.steps.size() == 1))
        return FirstStep::Other;
    if (c.releaseMask == 0 && c.pressMask != 0)
        return FirstStep::Press;
    if (c.pressMask == 0 && c.heldMask == 0 && c.releaseMask != 0)
        return FirstStep::Release;
    return FirstStep::Other;
}

inline bool UnderWay(const KeySequence& s)
{
    return s.state != 0 || s.stepIndex != -1 || s.chordStart != 0 || s.longMode;
}

inline void SetBit(std::vector<uint64_t>& set, size_t i, bool on)
{
    const uint64_t bit = uint64_t(1) << (i & 63);
    if (on)
        set[i >> 6] |= bit;
    else
        set[i >> 6] &= ~bit;
}
} // namespace

void KeySequenceMatcher::Reindex()
{
    const size_t n = m_sequences.size();
    m_words = (n + 63) / 64;
    const size_t w = m_words;
    m_byPress.assign(32 * w, 0);
    m_byRelease.assign(32 * w, 0);
    m_always.assign(w, 0);
    m_plain.assign(w, 0);
    m_active.assign(w, 0);
    m_stepped.assign(w, 0);
    m_lazy.assign(w, 0);
    m_byHeld.assign(32 * w, 0);
    m_releaseFirst.assign(w, 0);
    m_waiting.assign(w, 0);
    m_begunBy.assign(n * w, 0);
    m_heldKeys = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const KeySequence& s = m_sequences[i];
        const uint64_t bit = uint64_t(1) << (i & 63);
        switch (FirstStepOf(s))
        {
        case FirstStep::Press:
            for (uint32_t m = s.steps[0].pressMask; m; m &= m - 1)
                m_byPress[size_t(std::countr_zero(m)) * w + (i >> 6)] |= bit;
            for (uint32_t m = s.steps[0].heldMask; m; m &= m - 1)
                m_byHeld[size_t(std::countr_zero(m)) * w + (i >> 6)] |= bit;
            m_heldKeys |= s.steps[0].heldMask;
            m_plain[i >> 6] |= bit;
            break;
        case FirstStep::Release:
            for (uint32_t m = s.steps[0].releaseMask; m; m &= m - 1)
                m_byRelease[size_t(std::countr_zero(m)) * w + (i >> 6)] |= bit;
            m_releaseFirst[i >> 6] |= bit;
            m_plain[i >> 6] |= bit;
            break;
        case FirstStep::Other:
            m_always[i >> 6] |= bit;
            break;
        case FirstStep::None:
            break;
        }
        if (UnderWay(s))
            m_active[i >> 6] |= bit;
    }
    // For each sequence, the plain first steps that hold all of its last
    // keys and more: sequences it would wait for.
    for (size_t l = 0; l < n; ++l)
    {
        const std::vector<KeyStep>& steps = m_sequences[l].steps;
        const uint32_t kl = steps.empty() ? 0u : StepKeys(steps.back());
        if (kl == 0)
            continue;
        for (size_t i = 0; i < n; ++i)
            if (((m_plain[i >> 6] >> (i & 63)) & 1u) && StrictSubset(kl, StepKeys(m_sequences[i].steps[0])))
                m_begunBy[l * w + (i >> 6)] |= uint64_t(1) << (i & 63);
    }
    m_indexed = true;
}

void KeySequenceMatcher::Settle(size_t i) const
{
    if ((i >> 6) >= m_lazy.size())
        return;
    const uint64_t bit = uint64_t(1) << (i & 63);
    if (!(m_lazy[i >> 6] & bit))
        return;
    m_lazy[i >> 6] &= ~bit;
    // What stepping it in the last frame would have left: the frame's masks,
    // or none where the step gave up. Its step start is not read before the
    // first step matches, so it is left alone.
    KeySequence& s = m_sequences[i];
    bool keep = true;
    if (FirstStepOf(s) == FirstStep::Press)
    {
        const uint32_t c = s.steps[0].heldMask;
        keep = (c == 0 && m_last.pressed == 0) || (m_last.held & c) != c;
    }
    s.accReleased = keep ? m_last.released : 0;
    s.accPressed = keep ? m_last.pressed : 0;
    s.accHeld = keep ? m_last.held : 0;
}

void KeySequenceMatcher::SettleAll() const
{
    for (size_t w = 0; w < m_lazy.size(); ++w)
        for (uint64_t bits = m_lazy[w]; bits; bits &= bits - 1)
            Settle(w * 64 + size_t(std::countr_zero(bits)));
}

const std::vector<int>& KeySequenceMatcher::Match(const KeyFrame& frame, uint32_t now)
{
    if (!m_indexed)
        Reindex();
    m_fired.clear();
    m_done.clear();
    m_pressing.clear();
    const size_t words = m_words;
    if (words == 0)
        return m_fired;
    uint64_t* stepped = m_stepped.data();
    for (size_t w = 0; w < words; ++w)
        stepped[w] = m_always[w] | m_active[w];
    for (uint32_t m = frame.pressed; m; m &= m - 1)
    {
        const uint64_t* set = &m_byPress[size_t(std::countr_zero(m)) * words];
        for (size_t w = 0; w < words; ++w)
            stepped[w] |= set[w];
    }
    for (uint32_t m = frame.released; m; m &= m - 1)
    {
        const uint64_t* set = &m_byRelease[size_t(std::countr_zero(m)) * words];
        for (size_t w = 0; w < words; ++w)
            stepped[w] |= set[w];
    }
    // Steps in table order; the skipped ones are settled when read.
    for (size_t w = 0; w < words; ++w)
    {
        const uint64_t bits = stepped[w];
        m_lazy[w] = m_plain[w] & ~bits;
        uint64_t active = 0;
        for (uint64_t b = bits; b; b &= b - 1)
        {
            const size_t i = w * 64 + size_t(std::countr_zero(b));
            KeySequence& s = m_sequences[i];
            StepOne(s, frame, now);
            if (s.state != 0)
                m_done.push_back(i);
            if (UnderWay(s))
                active |= uint64_t(1) << (i & 63);
        }
        m_active[w] = active;
    }
    m_last.released = frame.released;
    m_last.pressed = frame.pressed;
    m_last.held = frame.held;
    if (m_done.empty())
        return m_fired;
    // What a completed sequence may wait for: the next-step keys of the
    // sequences with gathered presses. Those stepped this frame are read; the
    // skipped ones wait at a plain first step and have gathered presses
    // exactly when the frame pressed a key and the step is a release, or a
    // press whose held keys are not all held. Only states change from here
    // on, so this is gathered once.
    // A single key waits exactly when some next step has it among others;
    // keys that no next step has never wait.
    uint32_t anyNext = 0, multiNext = 0;
    for (size_t w = 0; w < words; ++w)
    {
        for (uint64_t b = stepped[w]; b; b &= b - 1)
        {
            const KeySequence& m = m_sequences[w * 64 + size_t(std::countr_zero(b))];
            if (m.accPressed == 0)
                continue;
            const size_t next = size_t(m.stepIndex + 1);
            if (next < m.steps.size())
            {
                const uint32_t nm = StepKeys(m.steps[next]);
                m_pressing.push_back(nm);
                anyNext |= nm;
                if (nm & (nm - 1))
                    multiNext |= nm;
            }
        }
    }
    uint64_t* waiting = m_waiting.data(); // plain first steps with gathered presses
    bool anyWaiting = false;
    if (frame.pressed != 0)
    {
        for (size_t w = 0; w < words; ++w)
            waiting[w] = m_releaseFirst[w];
        for (uint32_t m = m_heldKeys & ~frame.held; m; m &= m - 1)
        {
            const uint64_t* set = &m_byHeld[size_t(std::countr_zero(m)) * words];
            for (size_t w = 0; w < words; ++w)
                waiting[w] |= set[w];
        }
        for (size_t w = 0; w < words; ++w)
        {
            waiting[w] &= m_lazy[w];
            anyWaiting = anyWaiting || waiting[w] != 0;
        }
    }

    // A completed sequence whose last keys are part of another completed
    // one's gives way to it.
    for (size_t j : m_done)
    {
        if (m_sequences[j].state != 1)
            continue;
        const uint32_t lj = LastPressHeld(m_sequences[j]);
        if (lj == 0)
            continue;
        for (size_t k : m_done)
        {
            if (k == j || m_sequences[k].state != 1)
                continue;
            const uint32_t lk = LastPressHeld(m_sequences[k]);
            if (lk != 0 && StrictSubset(lk, lj))
                m_sequences[k].state = 0;
        }
    }

    // A completed sequence waits while a longer one that it begins is under
    // way: its next step holds all of this one's last keys and more.
    for (size_t l : m_done)
    {
        KeySequence& L = m_sequences[l];
        if (L.state == 1)
        {
            const uint32_t kl = L.steps.empty() ? 0u : StepKeys(L.steps.back());
            bool waits = false;
            if (kl != 0 && (kl & ~anyNext) == 0)
            {
                if ((kl & (kl - 1)) == 0)
                    waits = (kl & multiNext) != 0;
                else
                    for (uint32_t nm : m_pressing)
                        waits = waits || StrictSubset(kl, nm);
            }
            if (!waits && kl != 0 && anyWaiting)
            {
                const uint64_t* begun = &m_begunBy[l * words];
                for (size_t w = 0; w < words && !waits; ++w)
                    waits = (begun[w] & waiting[w]) != 0;
            }
            if (waits)
                continue;
            L.state = 0;
            Fire(l, now);
        }
        else if (L.state == 2)
        {
            L.state = 0;
            Fire(l, now);
        }
    }
    for (size_t i : m_done)
        SetBit(m_active, i, UnderWay(m_sequences[i]));
    return m_fired;
}
