// Shortcut keys and the simulated key feeder.
#include "shortcutkey.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gamelib/config/myconfig.h"
#include "item.h"
#include "tbdata.h"

namespace
{
const char kClientDb[] = "k_g_clinet.mdb";
const char kShortcutTable[] = "shortcutkey";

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

bool ShortcutKeyManager::Init()
{
    m_entries.clear();
    Myconfig* config = Myconfig::GetInstance();
    if (config && !config->IsKeyConfigEmpty())
    {
        for (int j = 0; j < 100; ++j)
        {
            const int c = config->m_ShortcutKeys[j];
            const int g = config->m_ShortcutKeys2[j];
            if (c >= 0 || g >= 0)
                m_entries.push_back(FromKeyCode(j, c, g));
        }
        return true;
    }
    TBDATA::CDBTable table(kClientDb, kShortcutTable, true);
    if (!table.IsValid())
        return true;
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row || !row->IsReady())
            continue;
        m_entries.push_back(FromKeyText(row->GetInt(0), row->GetString(1), row->GetInt(2)));
    }
    return true;
}

int ShortcutKeyManager::Process(const int keyStates[296], const int keyChanges[256], const int joyChanges[24],
                                const int pseudoChanges[16], const std::vector<int>& forbidden)
{
    auto down = [keyStates](int a, int b) { return keyStates[a] == 1 || keyStates[b] == 1; };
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
            if (e.key == 28 || e.key == 156)
                matched = (keyChanges[28] | keyChanges[156]) == 1;
            else
                matched = keyChanges[e.key] == 1;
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
            return e.modifier == -1 ? e.key : e.key + e.modifier * 1000 + 10000;
    return -1;
}

bool ShortcutKeyManager::IsModifierDown(int modifier) const
{
    if (modifier < 0 || modifier > 2)
        return false;
    return (m_modifiers & (1u << modifier)) != 0;
}

// ---- the simulated key feeder ----

SimKeyDisposer::SimKeyDisposer() : m_state(std::make_unique<FunctionKeyState>(nullptr, nullptr, 50)) {}

SimKeyDisposer::~SimKeyDisposer() = default;

void SimKeyDisposer::SetDbname(const char* name)
{
    if (!name)
        return;
    // A user's call inside Feed may come here: the running list goes when
    // the outermost Feed is over.
    if (m_list)
        m_retired.push_back(std::move(m_list));
    m_list = std::make_unique<DisposeList>();
    m_list->Init(int(m_chordWindow), name, 0);
}

void SimKeyDisposer::SetUser(Item* item)
{
    m_users.clear();
    InputUser u;
    u.user = script::VREFT<Item>(item);
    m_users.push_back(std::move(u));
}

void SimKeyDisposer::RemoveUser(Item* item)
{
    if (!m_users.empty() && m_users.front().user.get() == item)
        m_users.clear();
}

void SimKeyDisposer::Feed(const bool values[kFunctionKeyCount])
{
    if (!values || !m_state || !m_list)
        return;
    ++m_depth;
    m_state->ApplyFunctionKeys(values);
    InputUpdate u;
    u.released = m_state->releasedMask();
    u.pressed = m_state->pressedMask();
    u.held = m_state->heldMask();
    u.direction = m_state->GetDirection8();
    u.directionChange = m_state->directionChange();
    u.pressTimes = m_state->pressTimes();
    const std::vector<InputUser> users = m_users;
    u.users = &users;
    m_list->DisposeKeyList(u);
    if (--m_depth == 0)
        m_retired.clear();
}

void SimKeyDisposer::SetHoldDelay(int ms)
{
    m_holdDelay = ms < 0 ? 0u : uint32_t(ms);
    if (m_state)
        m_state->SetHoldDelay(ms);
}

int SimKeyDisposer::GetDirection8() const
{
    return m_state ? m_state->GetDirection8() : 8;
}
