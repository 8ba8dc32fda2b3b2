// The shortcut loader on arbitrary key texts: each line is one binding's
// text ("key" or "modifier&key"), then every frame made from the input's
// last bytes picks a shortcut. The pick is -1 or the id of a binding that
// is not forbidden, and no text makes a shift or an index go astray.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shortcutkeymanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);
    ShortcutKeyManager m;
    size_t pos = 0;
    int id = 0;
    while (pos <= in.size() && id < 64)
    {
        size_t nl = in.find('\n', pos);
        if (nl == std::string::npos)
            nl = in.size();
        const std::string line = in.substr(pos, nl - pos).c_str(); // a text ends at its first NUL
        const int joy = line.empty() ? -1 : int(uint8_t(line[0])) - 64;
        m.entries().push_back(ShortcutKeyManager::FromKeyText(id, line.c_str(), joy));
        // The same text as a player's key code.
        m.entries().push_back(ShortcutKeyManager::FromKeyCode(100 + id, std::atoi(line.c_str()), joy));
        ++id;
        pos = nl + 1;
    }

    KeyboardKeys keyboard;
    int joyChanges[24];
    int pseudo[16];
    const std::vector<int> forbidden = {0, 100};
    for (size_t f = 0; f < 8 && f < size; ++f)
    {
        const uint8_t b = data[size - 1 - f];
        for (int k = 0; k < 256; ++k)
            keyboard.set(k, (k * 7 + b) % 5 == 0 ? 1 : 2, (k + b) % 3);
        for (int k = 0; k < 24; ++k)
            joyChanges[k] = (k ^ b) % 3;
        for (int k = 0; k < 16; ++k)
            pseudo[k] = (k + 2 * b) % 3;
        const int got = m.Process(keyboard, joyChanges, pseudo, forbidden);
        if (got != -1)
        {
            if (std::find(forbidden.begin(), forbidden.end(), got) != forbidden.end())
                std::abort();
            const bool known = std::any_of(m.entries().begin(), m.entries().end(),
                                           [got](const ShortcutKeyEntry& e) { return e.id == got; });
            if (!known)
                std::abort();
        }
        if (m.modifierBits() > 7)
            std::abort();
        for (int mod = -2; mod < 5; ++mod)
            (void)m.IsModifierDown(mod);
        for (const ShortcutKeyEntry& e : m.entries())
            (void)m.GetKeyCode(e.id);
    }
    return 0;
}
