// Shortcut keys: the bindings' texts and codes, and the frame's pick.
#include "shortcutkeymanager.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// The numbers of a key text split at "&", blanks around them ignored; a
// piece that is no number reads 0, one out of int range is clamped.
std::vector<int> keyTextNumbers(const char* text)
{
    std::vector<int> out;
    if (!text)
        return out;
    const std::string s(text);
    size_t pos = 0;
    while (pos <= s.size())
    {
        size_t end = s.find('&', pos);
        if (end == std::string::npos)
            end = s.size();
        std::string piece = s.substr(pos, end - pos);
        const size_t a = piece.find_first_not_of(" \t\r\n");
        const size_t b = piece.find_last_not_of(" \t\r\n");
        piece = a == std::string::npos ? std::string() : piece.substr(a, b - a + 1);
        if (!piece.empty())
        {
            long v = std::strtol(piece.c_str(), nullptr, 10);
            v = std::clamp(v, -2147483647L - 1, 2147483647L);
            out.push_back(int(v));
        }
        pos = end + 1;
    }
    return out;
}

// The modifier's rank when shortcuts tie: Alt, Shift, Ctrl, then none.
int rankOf(int modifier)
{
    return modifier < 0 ? 3 : modifier;
}
} // namespace

ShortcutKeyEntry ShortcutKeyManager::FromKeyCode(int id, int c, int g)
{
    ShortcutKeyEntry e;
    e.id = id;
    if (c >= 0)
    {
        e.key = c % 1000;
        if (c > 9999)
            e.modifier = (c / 1000) % 10;
    }
    if (g >= 0)
        e.joyKey = g;
    return e;
}

ShortcutKeyEntry ShortcutKeyManager::FromKeyText(int id, const char* text, int joyKey)
{
    ShortcutKeyEntry e;
    e.id = id;
    const std::vector<int> n = keyTextNumbers(text);
    if (n.size() == 1)
        e.key = n[0];
    else if (n.size() == 2)
    {
        e.modifier = n[0];
        e.key = n[1];
    }
    e.joyKey = joyKey;
    return e;
}

int ShortcutKeyManager::Process(const KeyboardKeys& keyboard, const int joyChanges[24],
                                const int pseudoChanges[16], const std::vector<int>& forbidden)
{
    auto down = [&keyboard](int a, int b)
    { return keyboard.state(a) == kKeyStateDown || keyboard.state(b) == kKeyStateDown; };
    m_modifiers = 0;
    if (down(29, 157))
        m_modifiers |= 4;
    if (down(42, 54))
        m_modifiers |= 2;
    if (down(56, 184))
        m_modifiers |= 1;

    const ShortcutKeyEntry* best = nullptr;
    for (const ShortcutKeyEntry& e : m_entries)
    {
        // A modifier outside Alt, Shift and Ctrl is never held.
        const bool modifierHeld = e.modifier == -1 || (e.modifier >= 0 && e.modifier <= 2 &&
                                                       (m_modifiers & (1u << e.modifier)) != 0);
        bool matched = false;
        if (modifierHeld && e.key >= 0 && e.key <= 255)
        {
            // Either Enter: one went down and neither went up.
            if (e.key == 28 || e.key == 156)
                matched = (keyboard.change(28) | keyboard.change(156)) == kKeyChangeDown;
            else
                matched = keyboard.change(e.key) == kKeyChangeDown;
        }
        if (!matched)
        {
            if (e.joyKey >= 0 && e.joyKey < 24)
                matched = joyChanges[e.joyKey] == 1;
            else if (e.joyKey >= 128 && e.joyKey < 144)
                matched = pseudoChanges[e.joyKey - 128] == 1;
        }
        if (!matched || std::find(forbidden.begin(), forbidden.end(), e.id) != forbidden.end())
            continue;
        if (!best || rankOf(e.modifier) < rankOf(best->modifier))
            best = &e;
    }
    return best ? best->id : -1;
}

int ShortcutKeyManager::GetKeyCode(int id) const
{
    for (const ShortcutKeyEntry& e : m_entries)
        if (e.id == id)
        {
            // Wide: a table text may hold any numbers; a code past int is
            // no code.
            const int64_t code =
                e.modifier == -1 ? e.key : int64_t(e.key) + int64_t(e.modifier) * 1000 + 10000;
            return code >= INT32_MIN && code <= INT32_MAX ? int(code) : -1;
        }
    return -1;
}

bool ShortcutKeyManager::IsModifierDown(int modifier) const
{
    if (modifier < 0 || modifier > 2)
        return false;
    return (m_modifiers & (1u << modifier)) != 0;
}
