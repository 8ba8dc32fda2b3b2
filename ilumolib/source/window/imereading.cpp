// Known input methods and their reading strings. An input method is known
// on five Chinese layouts, by its file name and version, or whatever they
// are when it hands its reading over through "GetReadingString". No input
// method here keeps private context data, so the reading comes only through
// that entry point.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "imeengine.h"

namespace
{
// Works out which input method the current layout belongs to and turns its reading string into the
// entries and the single line to be drawn. imeId does the identification once per layout and keeps
// the result in the engine's shared state; updateReading gives up while that id is 0. Otherwise
// updateReading fetches the reading, splits it into one entry per character and, for a horizontal
// reading, fills the same line buffer that buildOneLineReading fills from stored entries.
HKL toHkl(uint32_t layout)
{
    // Widening through the unsigned pointer-sized type keeps the upper half zero on 64-bit, so
    // 0xE0080404 is not sign-extended.
    return reinterpret_cast<HKL>(static_cast<uintptr_t>(layout));
}

bool knownLayout(uint32_t layout)
{
    switch (layout)
    {
    case 0xE0080404u:
    case 0xE0090404u:
    case 0xE00A0404u:
    case 0xE00B0404u:
    case 0xE00E0804u:
        return true;
    default:
        return false;
    }
}

bool knownFileName(const char* name)
{
    for (const char* known : {"TINTLGNT.IME", "CINTLGNT.IME", "MSTCIPHA.IME", "PINTLGNT.IME", "MSSCIPYA.IME"})
        if (strcasecmp(name, known) == 0)
            return true;
    return false;
}

// The language picks the list, and versions are compared with their low 16 bits clear: 0x04020000
// is known for both languages, 0x05030000 only for 0x0804.
bool knownVersion(uint32_t version, int language)
{
    static const uint32_t traditional[] = {0x04020000, 0x04030000, 0x04040000, 0x05000000,
                                           0x05010000, 0x05020000, 0x06000000};
    static const uint32_t simplified[] = {0x04010000, 0x04020000, 0x05030000};
    if (language == 0x0404)
        return std::find(std::begin(traditional), std::end(traditional), version) != std::end(traditional);
    if (language == 0x0804)
        return std::find(std::begin(simplified), std::end(simplified), version) != std::end(simplified);
    return false;
}
} // namespace

uint32_t ImeEngine::imeId(int which)
{
    if (which < 0 || which > 1)
        return 0;
    // The result holds until the layout changes. It is marked known and zeroed before the lookups,
    // so a failed lookup is remembered as 0 instead of being repeated on every call.
    if (!s.idKnown || s.idLayout != s.layout)
    {
        s.idKnown = true;
        s.idLayout = s.layout;
        s.id = 0;
        s.versionLow = 0;
        const HKL hkl = toHkl(s.layout);
        char file[260] = {};
        if (knownLayout(s.layout) && ImmGetIMEFileNameA(hkl, file, sizeof file) != 0)
        {
            const bool reads = platform_win::ImeEntryPoint(hkl, "GetReadingString") != nullptr;
            DWORD ms = 0, ls = 0;
            // An input method with the entry point is accepted under any file name and version,
            // but its version must still be readable because the id is built from it.
            if ((reads || knownFileName(file)) && platform_win::ImeFileVersion(hkl, &ms, &ls))
            {
                // The major number goes to the top byte and the minor to the next: ms 0x00050001
                // gives 0x05010000, and language 0x0404 then makes the id 0x05010404.
                const uint32_t version = (((ms >> 16) & 0xFF) << 24) | ((ms & 0xFF) << 16);
                if (reads || knownVersion(version, language()))
                {
                    s.id = version | static_cast<uint32_t>(language());
                    s.versionLow = ls & 0xFFFF;
                }
            }
        }
    }
    return which == 0 ? s.id : s.versionLow;
}

void ImeEngine::checkHorizontalReading(uint32_t id)
{
    // The registry settings that chose it for some known input methods do
    // not exist here: those stay vertical.
    s.oneLineReading = s.layout == 0xE00E0804u || s.layout == 0xE0090404u || id == 0;
}

void ImeEngine::buildOneLineReading()
{
    std::memset(s.oneLine, 0, sizeof s.oneLine);
    s.oneLineSelection = -1;
    size_t used = 0;
    const int shown = std::min(s.count, static_cast<int>(kEntries));
    for (int i = 0; i < shown; ++i)
    {
        const size_t n = std::strlen(s.entries[i]);
        if (used + n > static_cast<size_t>(kOneLineSize))
            break;
        // A byte offset, not an entry index: after entries of 2 and 2 bytes, a selected third
        // entry gives 4. It stays -1 when the selected entry no longer fits.
        if (i == s.selection)
            s.oneLineSelection = static_cast<int>(used);
        std::memcpy(s.oneLine + used, s.entries[i], n);
        used += n;
    }
}

void ImeEngine::updateReading(HWND window)
{
    if (imeId(0) == 0 || !window)
        return;
    HIMC context = ImmGetContext(window);
    if (!context)
        return;
    // Only the input method's own entry point gives the reading here.
    if (!s.getReadingString)
    {
        ImmReleaseContext(window, context);
        return;
    }
    int caret = 0;
    BOOL vertical = FALSE;
    UINT maximum = 0;
    // The first call passes no buffer and only asks for the length; the text comes with the
    // second.
    UINT length = s.getReadingString(context, 0, nullptr, &caret, &vertical, &maximum);
    char16_t wide[kReadingMax] = {};
    if (length != 0)
    {
        length = std::min<UINT>(length, kReadingMax);
        // Taking the smaller of both answers, already capped at kReadingMax, keeps the loops below
        // inside the buffer.
        length = std::min<UINT>(s.getReadingString(context, kReadingMax, wide, &caret, &vertical, &maximum),
                                length);
    }
    s.oneLineReading = vertical == FALSE;
    for (int i = 0; i < 4; ++i)
        s.entries[i][0] = 0;
    s.count = static_cast<int>(length);
    s.selection = -1;
    std::string line;
    for (int i = 0; i < static_cast<int>(length); ++i)
    {
        char one[4] = {};
        // A failed conversion returns 0 and leaves an empty entry, so entries still line up with
        // the characters of the reading.
        int n = WideCharToMultiByte(static_cast<UINT>(s.codePage), 0, wide + i, 1, one, 3, nullptr, nullptr);
        n = std::clamp(n, 0, 2);
        if (i < kEntries)
        {
            std::memcpy(s.entries[i], one, static_cast<size_t>(n));
            s.entries[i][n] = 0;
        }
        // Picks the first character at or after the caret; a caret behind the last character
        // leaves -1.
        if (s.selection < 0 && i >= caret)
            s.selection = i;
        if (line.size() + static_cast<size_t>(n) <= static_cast<size_t>(kOneLineSize))
            line.append(one, static_cast<size_t>(n));
    }
    ImmReleaseContext(window, context);
    s.readingShown = true;
    s.pageSize = 10;
    if (s.oneLineReading)
    {
        std::memset(s.oneLine, 0, sizeof s.oneLine);
        std::memcpy(s.oneLine, line.data(), line.size());
        s.oneLineSelection = -1;
        int before = 0;
        for (int i = 0; i < static_cast<int>(length); ++i)
        {
            if (i == s.selection)
            {
                s.oneLineSelection = before;
                break;
            }
            char one[4] = {};
            int n =
                WideCharToMultiByte(static_cast<UINT>(s.codePage), 0, wide + i, 1, one, 3, nullptr, nullptr);
            before += std::clamp(n, 0, 2);
        }
    }
}
