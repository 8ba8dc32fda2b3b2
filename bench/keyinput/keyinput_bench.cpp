// Input per frame, side by side with plain loops (benchpaired):
// - KeySequenceMatcher::Match, the matching that DisposeList::DisposeKeyList
//   runs each frame, over 200 generated sequences (one to three steps of
//   presses, chords, holds and releases, with windows) against a plain
//   matcher that advances the same steps by masks alone, without windows,
//   chords, conflicts or priorities; each iteration feeds both the same 512
//   frames of key changes;
// - a full FunctionKeyState update (device keys, then function keys from
//   the keys just read, with the frame's tick handed in, as
//   GameInput::OnUpdate does) from a 256-byte keyboard buffer against a
//   plain loop that reads the same whole buffer and computes the same held,
//   pressed and released masks; each iteration runs 512 buffers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "functionkeystate.h"
#include "keysequence.h"
#include "paired.h"

namespace
{
struct Rand
{
    uint32_t s;
    uint32_t Next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

std::vector<KeySequence> MakeSequences(Rand& r)
{
    std::vector<KeySequence> seqs;
    for (int i = 0; i < 200; ++i)
    {
        std::string keys;
        const int steps = 1 + int(r.Next() % 3);
        for (int s = 0; s < steps; ++s)
        {
            if (s)
                keys += "/";
            const int k = int(r.Next() % 21);
            switch (r.Next() % 4)
            {
            case 0:
                keys += std::to_string(k) + "a";
                break;
            case 1:
                keys += std::to_string(k) + "a&" + std::to_string((k + 1) % 21) + "a";
                break;
            case 2:
                keys += std::to_string((k + 5) % 21) + "c&" + std::to_string(k) + "a";
                break;
            default:
                keys += std::to_string(k) + "d";
                break;
            }
        }
        KeySequence q;
        q.steps = ParseKeyText(keys.c_str());
        q.windows = ParseTimeText(keys.c_str(), "0#400/0#400", q.steps.size() - 1, nullptr);
        q.number = i;
        q.priority = int(r.Next() % 3);
        q.blockTime = 100;
        seqs.push_back(q);
    }
    return seqs;
}

struct Frames
{
    std::vector<KeyFrame> frames;
    std::vector<uint32_t> pressTimes; // 21 per frame
};

Frames MakeFrames(Rand& r)
{
    Frames f;
    f.frames.resize(512);
    f.pressTimes.resize(512 * kFunctionKeyCount);
    uint32_t held = 0;
    uint32_t times[kFunctionKeyCount] = {};
    for (size_t i = 0; i < f.frames.size(); ++i)
    {
        const uint32_t now = 1000 + uint32_t(i) * 16;
        uint32_t want = held;
        const uint32_t flips = r.Next() % 3;
        for (uint32_t n = 0; n < flips; ++n)
            want ^= 1u << (r.Next() % 21);
        KeyFrame& k = f.frames[i];
        k.pressed = want & ~held;
        k.released = held & ~want;
        k.held = want;
        held = want;
        for (int b = 0; b < kFunctionKeyCount; ++b)
            if (k.pressed & (1u << b))
                times[b] = now;
            else if (k.released & (1u << b))
                times[b] = 0;
        for (int b = 0; b < kFunctionKeyCount; ++b)
            f.pressTimes[i * kFunctionKeyCount + b] = times[b];
        k.pressTimes = &f.pressTimes[i * kFunctionKeyCount];
        k.direction = 8;
    }
    return f;
}

// The plain peer: step masks only.
struct PlainSeq
{
    std::vector<KeyStep> steps;
    size_t next = 0;
};

int PlainMatch(std::vector<PlainSeq>& seqs, const KeyFrame& f)
{
    int fired = 0;
    for (PlainSeq& s : seqs)
    {
        const KeyStep& st = s.steps[s.next];
        if ((f.pressed & st.pressMask) == st.pressMask && (f.held & st.heldMask) == st.heldMask &&
            (f.released & st.releaseMask) == st.releaseMask &&
            (f.pressed | f.released) & (st.pressMask | st.releaseMask))
        {
            if (++s.next == s.steps.size())
            {
                s.next = 0;
                ++fired;
            }
        }
    }
    return fired;
}

void DisposeKeyList200VsPlainMasks(benchmark::State& state)
{
    Rand r{17};
    KeySequenceMatcher matcher;
    matcher.sequences() = MakeSequences(r);
    std::vector<PlainSeq> plain;
    for (const KeySequence& s : matcher.sequences())
        plain.push_back({s.steps, 0});
    const Frames frames = MakeFrames(r);
    uint32_t base = 0;
    long oursFired = 0, plainFired = 0;
    benchpaired::Paired(
        state, "match", "plain",
        [&]
        {
            for (size_t i = 0; i < frames.frames.size(); ++i)
                oursFired += long(matcher.Match(frames.frames[i], base + 1000 + uint32_t(i) * 16).size());
            base += 512 * 16;
        },
        [&]
        {
            for (const KeyFrame& f : frames.frames)
                plainFired += PlainMatch(plain, f);
        });
    benchmark::DoNotOptimize(oursFired);
    benchmark::DoNotOptimize(plainFired);
    state.counters["match_fired_per_iter"] = double(oursFired) / double(state.iterations());
    state.counters["plain_fired_per_iter"] = double(plainFired) / double(state.iterations());
}
BENCHMARK(DisposeKeyList200VsPlainMasks);

void FunctionKeyUpdateVsPlainLoop(benchmark::State& state)
{
    static const int codes[kFunctionKeyCount] = {200, 208, 203, 205, 30, 31, 32, 33, 34, 35, 36,
                                                 37,  38,  39,  44,  45, 46, 47, 48, 49, 50};
    Rand r{5};
    std::vector<uint8_t> buffers(512 * 256, 0);
    for (size_t i = 0; i < 512; ++i)
        for (int n = 0; n < 4; ++n)
            buffers[i * 256 + codes[r.Next() % kFunctionKeyCount]] = 0x80;
    FunctionKeyState keys(codes, nullptr, 50);
    uint32_t held = 0, pressed = 0, released = 0;
    bool down[256] = {};
    uint32_t ours = 0, peer = 0;
    uint32_t base = 1000;
    benchpaired::Paired(
        state, "fkstate", "plain",
        [&]
        {
            // The frame's tick, read once per frame by the game, handed in.
            for (size_t i = 0; i < 512; ++i)
            {
                const uint8_t* kb = &buffers[i * 256];
                keys.UpdateDeviceKeys(kb, nullptr);
                keys.UpdateFunctionKeys(nullptr, false, nullptr, base + uint32_t(i) * 16);
                ours += keys.heldMask() ^ keys.pressedMask() ^ keys.releasedMask();
            }
            base += 512 * 16;
        },
        [&]
        {
            for (size_t i = 0; i < 512; ++i)
            {
                // The whole buffer, as a device read hands it over: which
                // keys are down, then the function keys bound to them.
                const uint8_t* kb = &buffers[i * 256];
                for (int k = 0; k < 256; ++k)
                    down[k] = (kb[k] & 0x80) != 0;
                uint32_t now = 0;
                for (int k = 0; k < kFunctionKeyCount; ++k)
                    now |= uint32_t(down[codes[k]]) << k;
                pressed = now & ~held;
                released = held & ~now;
                held = now;
                peer += held ^ pressed ^ released;
            }
        });
    if (ours != peer)
        state.SkipWithError("the two loops disagree on the masks");
    benchmark::DoNotOptimize(ours);
}
BENCHMARK(FunctionKeyUpdateVsPlainLoop);
} // namespace

BENCHMARK_MAIN();
