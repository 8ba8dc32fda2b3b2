// The shortcut bindings' loading and the simulated key feeder: the parts
// that read the settings, the tables and the item tree.
#include "gamelib/config/myconfig.h"
#include "item.h"
#include "shortcutkey.h"
#include "tbdata.h"

namespace
{
const char kClientDb[] = "k_g_clinet.mdb";
const char kShortcutTable[] = "shortcutkey";
} // namespace

bool ShortcutKeyManager::Init()
{
    m_entries.clear();
    Myconfig* config = Myconfig::GetInstance();
    // The loop index j becomes the shortcut id, so a slot with both codes negative is skipped and
    // leaves a gap; later ids do not shift.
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
    // Without the table there are simply no shortcuts, and loading still reports success.
    if (!table.IsValid())
        return true;
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row || !row->IsReady())
            continue;
        // Column 0 is the shortcut id, 1 the key text such as "modifier&key", 2 the joystick key.
        m_entries.push_back(FromKeyText(row->GetInt(0), row->GetString(1), row->GetInt(2)));
    }
    return true;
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
    // SetUser keeps at most one entry, so comparing the front one is enough.
    if (!m_users.empty() && m_users.front().user.get() == item)
        m_users.clear();
}

void SimKeyDisposer::Feed(const bool values[kFunctionKeyCount])
{
    // This return stands before the depth count, so each increment below meets its decrement.
    if (!values || !m_state || !m_list)
        return;
    ++m_depth;
    // The new values go in first: the masks, direction and press times read below describe the
    // state after this step.
    m_state->ApplyFunctionKeys(values);
    InputUpdate u;
    u.released = m_state->releasedMask();
    u.pressed = m_state->pressedMask();
    u.held = m_state->heldMask();
    u.direction = m_state->GetDirection8();
    u.directionChange = m_state->directionChange();
    u.pressTimes = m_state->pressTimes();
    // A copy, because a user called from DisposeKeyList may come back to SetUser or RemoveUser and
    // change m_users while the list still reads it.
    const std::vector<InputUser> users = m_users;
    u.users = &users;
    m_list->DisposeKeyList(u);
    // In a nested Feed the count falls from 2 to 1 and the replaced lists stay, since the outer
    // call may still run inside one.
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
