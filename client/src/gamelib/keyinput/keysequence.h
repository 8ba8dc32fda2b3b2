#pragma once
// Key sequences: combat moves entered as timed steps of function-key events
// (press, hold, long press, release, each optionally with a direction).
// This file holds the texts' grammar and the matcher over one frame's
// function-key update; DisposeList (disposelist.h) loads the sequences from
// the key table and hands what fired to the input users.
//
// Masks are bit sets over function keys 0-20, built as unsigned 32-bit
// values: a key number above 30 counts as 31 and the bit is 1 shifted by the
// number's low five bits, so no text makes a shift undefined.
#include <cstdint>
#include <string>
#include <vector>

#include "functionkeystate.h"

struct KeyStep
{
    uint32_t releaseMask = 0; // d: keys that must have gone up
    uint32_t pressMask = 0;   // a: keys that must have gone down
    uint32_t longMask = 0;    // b: the key held for the long-press time
    uint32_t heldMask = 0;    // c: keys that must be held
    // e: 0-7 a direction sector, 8 any direction, 9 none, 10 no condition;
    // 11/12 a direction starts/ends (one-step sequences on key 16 only).
    int dirCondition = 10;

    uint32_t allMasks() const { return releaseMask | pressMask | longMask | heldMask; }
};

// The bit of a key number in a text.
inline uint32_t KeyTextBit(long n)
{
    const long k = n > 30 ? 31 : n;
    return 1u << (uint32_t(k) & 31u);
}

// Steps of a key text ("0a/3c&5a"). Steps without any mask are dropped.
std::vector<KeyStep> ParseKeyText(const char* text);
// Windows of a timing text ("100#400/300"), two values (min, max) per gap
// for gaps steps, repaired as the loader promises; each repair appends its
// trace line (formatted with the key and timing texts) to traces.
std::vector<int> ParseTimeText(const char* keyText, const char* timeText, size_t gaps,
                               std::vector<std::string>* traces);

struct KeySequence
{
    std::vector<KeyStep> steps;
    std::vector<int> windows; // min, max per gap
    int priority = 0;
    int blockTime = 1000;
    int number = 0; // "ListNum", handed to CallGameKey
    uint32_t chordWindow = 30;
    uint32_t longTime = 300;
    uint32_t lastLongPress = 0;
    uint32_t accReleased = 0;
    uint32_t accPressed = 0;
    uint32_t accHeld = 0;
    int state = 0; // 0 running, 1 completed, 2 completed at once
    int stepIndex = -1;
    bool longMode = false;
    uint32_t stepStart = 0;
    uint32_t chordStart = 0;

    void Reset();
    void Advance(uint32_t t);
    // Every mask of every step, for the users' forbidden keys.
    uint32_t unionMask() const;
};

// One frame's function-key update as the matcher reads it.
struct KeyFrame
{
    uint32_t released = 0;
    uint32_t pressed = 0;
    uint32_t held = 0;
    int direction = 8;                    // 0-7, 8 none
    int directionChange = 0;              // 0, 1 started, 2 ended
    const uint32_t* pressTimes = nullptr; // 21 ticks, 0 while up
};

// Advances one sequence by one frame at tick now.
void StepSequence(KeySequence& seq, const KeyFrame& frame, uint32_t now);

// The sequences of one input type and what recently fired.
//
// A frame steps only the sequences it can move: those under way (past their
// first step, gathering a chord or a long press, or completed and waiting),
// those whose first step is not a plain press or release, and those whose
// first-step keys the frame pressed or released. A sequence waiting at a
// plain first step that the frame does not reach would only copy the
// frame's masks into its gathered masks, or clear them; that copy is made
// when the sequences are read (sequences(), sequence()) or when the conflict
// rules need it, so what a reader sees is exactly the per-frame result.
class KeySequenceMatcher
{
public:
    // The non-const form may change the sequences: the matcher indexes them
    // again before the next frame.
    std::vector<KeySequence>& sequences()
    {
        SettleAll();
        m_indexed = false;
        return m_sequences;
    }
    const std::vector<KeySequence>& sequences() const
    {
        SettleAll();
        return m_sequences;
    }
    const KeySequence& sequence(size_t i) const
    {
        Settle(i);
        return m_sequences[i];
    }
    // One frame: steps every sequence, resolves conflicts and priorities,
    // and answers the indexes of the sequences that fire, in table order.
    const std::vector<int>& Match(const KeyFrame& frame, uint32_t now);
    void ClearFired() { m_fired.clear(); }

private:
    struct RecentFire
    {
        uint32_t tick;
        int priority;
        int blockTime;
    };
    void Fire(size_t index, uint32_t now);
    void Reindex();
    // Brings the gathered masks of a sequence the last frame skipped up to
    // date.
    void Settle(size_t i) const;
    void SettleAll() const;

    std::vector<int> m_fired;
    std::vector<size_t> m_done;     // scratch: completed this update
    std::vector<uint32_t> m_pressing; // scratch: next-step keys of those with gathered presses
    mutable std::vector<KeySequence> m_sequences;
    std::vector<RecentFire> m_recent;

    // Sets of sequences, one bit each, m_words words a set.
    bool m_indexed = false;
    size_t m_words = 0;
    std::vector<uint64_t> m_byPress;   // 32 sets: plain first steps pressing the key
    std::vector<uint64_t> m_byRelease; // 32 sets: plain first steps releasing the key
    std::vector<uint64_t> m_always;    // first steps of other kinds: stepped every frame
    std::vector<uint64_t> m_plain;     // plain first presses or releases
    std::vector<uint64_t> m_active;    // under way or completed
    std::vector<uint64_t> m_stepped;   // scratch: stepped this frame
    std::vector<uint64_t> m_byHeld;    // 32 sets: plain first presses holding the key
    std::vector<uint64_t> m_releaseFirst; // plain first releases
    std::vector<uint64_t> m_begunBy;   // per sequence: plain first steps with all its last keys and more
    std::vector<uint64_t> m_waiting;   // scratch: plain first steps with gathered presses
    uint32_t m_heldKeys = 0;           // every held key of a plain first press
    mutable std::vector<uint64_t> m_lazy; // skipped by the last frame, not yet settled
    KeyFrame m_last;                      // the masks of the last frame
};
