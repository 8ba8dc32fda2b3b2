// The key-sequence texts on arbitrary bytes: the key text up to the first
// newline, the timing text after it. Every kept step has a mask, windows
// come two per gap with no negative minimum, and the matcher runs the
// parsed sequence over a few frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keysequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t nl = in.find('\n');
    const std::string keyText = in.substr(0, nl).c_str(); // a text ends at its first NUL
    const std::string timeText = nl == std::string::npos ? "" : in.substr(nl + 1).c_str();

    KeySequence seq;
    seq.steps = ParseKeyText(keyText.c_str());
    for (const KeyStep& s : seq.steps)
        if (s.allMasks() == 0)
            std::abort();
    const size_t gaps = seq.steps.size() > 1 ? seq.steps.size() - 1 : 0;
    std::vector<std::string> traces;
    seq.windows = ParseTimeText(keyText.c_str(), timeText.c_str(), gaps, &traces);
    if (seq.windows.size() != 2 * gaps)
        std::abort();
    for (size_t i = 0; i < seq.windows.size(); i += 2)
        if (seq.windows[i] < 0)
            std::abort();

    // Frames: each input byte (from the end) is the pressed keys' low bits.
    KeySequenceMatcher m;
    m.sequences().push_back(seq);
    m.sequences().push_back(seq);
    m.sequences().back().chordWindow = 0;
    uint32_t pressTimes[kFunctionKeyCount] = {};
    uint32_t held = 0;
    uint32_t now = 1000;
    for (size_t i = 0; i < size && i < 64; ++i)
    {
        const uint8_t b = data[size - 1 - i];
        const uint32_t want = (uint32_t(b) * 0x10101u) & 0x1FFFFFu;
        KeyFrame f;
        f.pressed = want & ~held;
        f.released = held & ~want;
        f.held = want;
        for (int k = 0; k < kFunctionKeyCount; ++k)
            if (f.pressed & (1u << k))
                pressTimes[k] = now;
            else if (f.released & (1u << k))
                pressTimes[k] = 0;
        held = want;
        f.direction = b % 9;
        f.directionChange = b % 3;
        f.pressTimes = pressTimes;
        for (int idx : m.Match(f, now))
            if (idx < 0 || size_t(idx) >= m.sequences().size())
                std::abort();
        now += 1 + b % 200;
    }
    return 0;
}
