/*
 * Connects one character's game input to its sibling components. The input type and the role's
 * database name may arrive in either order: SetKeyboardType and SetBodyId each pass the name to
 * GameInput once both are known. After that CallGameKey forwards fired sequences and OnUpdate
 * polls the direction, both under m_control, and both fetch their targets through Fsm() and
 * Posmgr(), which test on each call that the item still lives. One-shot key hooks run apart from
 * this, through the window's script and regardless of m_control.
 */
#include "ifkeyboard.h"

#include <cstdio>
#include <random>

#include "fsminterface.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamelib/keyinput/gameinput.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "posmgrinterface.h"
#include "tbdata.h"
#include "window.h"

namespace
{
// The static_cast from void* adjusts no address, so QueryInterface2 has to store exactly a T* for
// T::kId.
template <class T> T* AskInterface(Item* item)
{
    void* part = nullptr;
    if (!item || !item->QueryInterface2(T::kId, &part))
        return nullptr;
    return static_cast<T*>(part);
}

// Still there: not destroyed.
inline bool Live(const script::VREFT<Item>& item)
{
    return item && !item->isDestroyed();
}
} // namespace

IfKeyboard::IfKeyboard()
{
    setVisible(false);
}

void IfKeyboard::OnUpdate(unsigned long updateCount)
{
    if (m_control)
        FeedDirection();
    Item::OnUpdate(updateCount);
}

bool IfKeyboard::OnDelete()
{
    // Leaves the game input first, so that it no longer holds this user while the references below
    // are dropped.
    GameInput::s_DeleteUser(this);
    m_fsmItem = nullptr;
    m_posmgrItem = nullptr;
    m_fsm = nullptr;
    m_posmgr = nullptr;
    return Item::OnDelete();
}

void IfKeyboard::SetKeyboardType(int type)
{
    ixprobe::getInstance()->traceLevel(130, "IfKeyboard m_iKeyboardtype id %d\n", type);
    m_keyboardType = type;
    GameInput::s_addUser(this, type);
    if (!m_dbName.empty())
        GameInput::s_SetDbname(type, m_dbName.c_str());
}

void IfKeyboard::SetDbName(int type, const char* dbName)
{
    ixprobe::getInstance()->traceLevel(130, "IfKeyboard FUN_SETDBNAME keyboardtype %d , dbname\n", type);
    m_keyboardType = type;
    GameInput::s_addUser(this, type);
    GameInput::s_SetDbname(type, dbName ? dbName : "");
}

bool IfKeyboard::SetBodyId(int roleId)
{
    const int32_t key = roleId;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
    if (!row.IsValid())
    {
        ixprobe::getInstance()->traceLevel(
            302, "ActionManager初始化,失败,库K_G_SERVER,表ROLEDT中没有[%d]记录 \n", roleId);
        return false;
    }
    const char* db = row.GetString(6);
    m_dbName = db ? db : "";
    // -1 means no input type yet; SetKeyboardType then hands the name over later.
    if (m_keyboardType != -1 && !m_dbName.empty())
        GameInput::s_SetDbname(m_keyboardType, m_dbName.c_str());
    return true;
}

void IfKeyboard::CallGameKey(int sequence)
{
    ixprobe::getInstance()->traceLevel(130, "IfKeyboard callgamekey 序列%d通过\n", sequence);
    if (m_print)
    {
        char text[64];
        std::snprintf(text, sizeof text, "IfKeyboard callgamekey 序列%d通过\n", sequence);
        ixprobe::getInstance()->print(text);
    }
    FsmInterface* fsm = Fsm();
    if (fsm && m_control)
        fsm->ProcessDirInput(sequence);
}

void IfKeyboard::FeedDirection()
{
    float a = GameInput::s_GetDirectionAngle(m_keyboardType);
    if (FsmInterface* fsm = Fsm())
    {
        // A refused direction goes on as -1, so the position manager does not follow a direction
        // the state machine turned down.
        if (!fsm->SetInputDir(a))
            a = -1.0f;
    }
    PosmgrInterface* posmgr = Posmgr();
    if (!posmgr)
        return;
    // The position manager's directions point the other way; 361 (none) and
    // -1 (refused by the state machine) pass as they are.
    if (a < 360.0f && a > -0.5f)
    {
        // Half a turn, wrapped: 90 becomes 270, and 270 becomes 450, then 90. Exactly 180 gives
        // 360 and stays 360, since only larger values wrap.
        a += 180.0f;
        if (a > 360.0f)
            a -= 360.0f;
    }
    if (KsPosmgr* manager = dynamic_cast<KsPosmgr*>(posmgr))
        manager->SetKeyDir(a);
}

bool IfKeyboard::AddKeyEvent(int key, const char* function)
{
    // emplace leaves an existing hook as it is and reports false; a null function is stored as
    // empty text.
    return m_keyEvents.emplace(key, function ? function : "").second;
}

bool IfKeyboard::OnKeyDown(int key, int device)
{
    if (device != 0)
        return false;
    auto it = m_keyEvents.find(key);
    if (it == m_keyEvents.end())
        return true;
    // Dropped first: the hook may add itself again.
    const std::string function = it->second;
    m_keyEvents.erase(it);
    if (Window* window = getWindow())
    {
        // The script may remove this item, so a reference holds it until the call returns.
        script::VREFT<Item> keep(this);
        window->scriptprc(function.c_str());
    }
    return true;
}

void IfKeyboard::ReleasePause()
{
    static const int acceptInput = script::CHashString::hascord("Acceptinput");
    Item* parent = getParent();
    if (!parent)
        return;
    if (GameInput::GetKeyDownTime(5, m_keyboardType) < 1)
        parent->funtosub(2, acceptInput, script::ARGS(long(20)), nullptr);
    if (GameInput::GetKeyDownTime(6, m_keyboardType) < 1)
        parent->funtosub(2, acceptInput, script::ARGS(long(25)), nullptr);
}

void IfKeyboard::DisableKey(int flag)
{
    if (flag != 0)
    {
        GameInput::ForbidUserKey(this, 0, 2);
        return;
    }
    static std::minstd_rand pick{std::random_device{}()};
    // The remainder is 0 to 2, so the key is 4, 5 or 6: a draw of 7 leaves 1 and picks key 5. One
    // generator serves all instances.
    const int key = 4 + int(pick() % 3);
    GameInput::ForbidUserKey(this, key, 0);
}

void IfKeyboard::SetFsmItem(Item* item)
{
    if (!item)
        return;
    m_fsmItem = script::VREFT<Item>(item);
    // An item without the interface still replaces the old one and leaves m_fsm null, so Fsm()
    // answers null.
    m_fsm = AskInterface<FsmInterface>(item);
}

void IfKeyboard::SetPosmgrItem(Item* item)
{
    if (!item)
        return;
    m_posmgrItem = script::VREFT<Item>(item);
    m_posmgr = AskInterface<PosmgrInterface>(item);
}

FsmInterface* IfKeyboard::Fsm() const
{
    return m_fsm && Live(m_fsmItem) ? m_fsm : nullptr;
}

PosmgrInterface* IfKeyboard::Posmgr() const
{
    return m_posmgr && Live(m_posmgrItem) ? m_posmgr : nullptr;
}
