// The input event dispatcher (inputeventdisp.h).
#include "inputeventdisp.h"

#include <algorithm>

#include "wininput.h"

InputEventDispObj::~InputEventDispObj()
{
    ForgetListeners();
}

void InputEventDispObj::ForgetListeners()
{
    m_bGone = true;
    // Taken out first: a listener told may try to remove itself.
    std::vector<InputListener*> listeners;
    listeners.swap(m_Listeners);
    for (InputListener* l : listeners)
        if (l)
            l->OnDispatcherGone(this);
}

bool InputEventDispObj::OnDelete()
{
    ForgetListeners();
    return Item::OnDelete();
}

void InputEventDispObj::AddListener(InputListener* listener)
{
    if (!listener || m_bGone)
        return;
    if (std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end())
        return;
    m_Listeners.push_back(listener);
}

void InputEventDispObj::RemoveListener(InputListener* listener)
{
    if (!listener)
        return;
    auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (it == m_Listeners.end())
        return;
    if (m_nReporting > 0)
    {
        // Moving the last entry now would skip it in the running report.
        *it = nullptr;
        m_bHoles = true;
        return;
    }
    *it = m_Listeners.back();
    m_Listeners.pop_back();
}

void InputEventDispObj::Compact()
{
    if (!m_bHoles)
        return;
    m_bHoles = false;
    for (size_t i = 0; i < m_Listeners.size();)
    {
        if (m_Listeners[i])
        {
            ++i;
            continue;
        }
        m_Listeners[i] = m_Listeners.back();
        m_Listeners.pop_back();
    }
}

void InputEventDispObj::PollKeys()
{
    for (int k = 0; k < 255; ++k)
    {
        const bool was = m_KeyStates[k] & kDown;
        const bool now = (static_cast<uint16_t>(GetAsyncKeyState(k)) & 0x8000) != 0;
        uint8_t s = now ? kDown : 0;
        if (now != was)
            s |= now ? kPressed : kReleased;
        m_KeyStates[k] = s;
    }
}

void InputEventDispObj::Report()
{
    ++m_nReporting;
    // The size is read anew each step: a listener added meanwhile is
    // called in this report too.
    for (size_t i = 0; i < m_Listeners.size() && !m_bGone; ++i)
    {
        InputListener* const l = m_Listeners[i];
        if (!l)
            continue;
        for (int k = 0; k < 256; ++k)
        {
            const uint8_t s = m_KeyStates[k];
            if (!s)
                continue;
            // After every call: the listener may have removed itself, or
            // the dispatcher may be gone.
            if (s & kDown)
            {
                l->OnKeyInput(0, k);
                if (m_bGone || i >= m_Listeners.size() || m_Listeners[i] != l)
                    break;
            }
            if (s & kReleased)
            {
                l->OnKeyInput(1, k);
                if (m_bGone || i >= m_Listeners.size() || m_Listeners[i] != l)
                    break;
            }
            if (s & kPressed)
            {
                l->OnKeyInput(2, k);
                if (m_bGone || i >= m_Listeners.size() || m_Listeners[i] != l)
                    break;
            }
        }
    }
    if (--m_nReporting == 0)
        Compact();
}

void InputEventDispObj::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    if (m_bGone)
        return;
    // Kept for the report: a listener's script may delete the item and drop
    // the tree's reference to it.
    script::VREFT<InputEventDispObj> hold;
    if (GetRef() > 0)
        hold = this;
    PollKeys();
    Report();
}

const script::MemberTable& InputEventDispObj::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<InputEventDispObj, Item>({});
    return t;
}
