// GameInput: set-up, the frame's work, users and shortcut users.
#include "gameinput.h"

#include <algorithm>
#include <cmath>

#include "gameinputstate.h"
#include "gamelib/config/myconfig.h"
#include "inputdevices.h"
#include "ixprobe.h"
#include "screen.h"
#include "tbdata.h"
#include "window.h"
#include "wintime.h"
#include "winwindow.h"

namespace
{
const char kClientDb[] = "k_g_clinet.mdb";
const char kConvTable[] = "inputconvers";
const char kUiDb[] = "GameUI.mdb";
const char kKeySetTable[] = "KEYSET";
const char kSequenceDb[] = "a001user.mdb";

// The live instance ("s_pGameInput" in the traces).
GameInput* g_instance = nullptr;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

// Keeps only the low 32 bits of the pointer, which is what the %x in the traces prints; in a
// 64-bit process two different users could therefore show the same value.
unsigned addr(const void* p)
{
    return unsigned(uintptr_t(p));
}

// A null item gives an empty string, so the result can go straight into a %s trace or a
// std::string.
const char* classOf(Item* item)
{
    return item ? item->getDuzClassName() : "";
}

// A plain function without arguments, so that OnCreat can hand it out as a reader; it answers from
// the live instance and gives false once there is none.
bool leftHeld()
{
    return GameInput::s_IsMouseButtonDown(0);
}

// The key event and sequence methods the users answer.
void callUser(Item* user, int id, const script::Argument& args)
{
    // Holds a reference for the length of the call, because the script may take the user off the
    // very list that kept it alive.
    script::VREFT<Item> keep(user);
    user->script_callfunc(id, args, nullptr);
}

// The user's native method only: its script function of that name has just
// run, and a user whose class has no such method would otherwise run the
// function a second time from the root dispatcher.
void callUserMethod(Item* user, int id, const script::Argument& args)
{
    script::VREFT<Item> keep(user);
    script::CLALLFUNEXDATA extra;
    extra.deferProcedure = true;
    extra.deferFor = user;
    user->script_callfunc(id, args, &extra);
}
} // namespace

// Reduces the DirectInput state to the fields FunctionKeyState reads: the six axes, the first of
// the hats and the buttons. Sliders, velocities and the other hats are dropped.
FkJoyState ToFkJoyState(const DIJOYSTATE2& joy)
{
    FkJoyState s;
    s.lX = joy.lX;
    s.lY = joy.lY;
    s.lZ = joy.lZ;
    s.lRx = joy.lRx;
    s.lRy = joy.lRy;
    s.lRz = joy.lRz;
    s.pov = joy.rgdwPOV[0];
    // The length of the source drives the copy, so FkJoyState::buttons must never be shorter than
    // rgbButtons; both hold 128 bytes.
    std::copy(std::begin(joy.rgbButtons), std::end(joy.rgbButtons), s.buttons);
    return s;
}

FkMouseState ToFkMouseState(const DIMOUSESTATE2& mouse)
{
    FkMouseState s;
    s.lX = mouse.lX;
    s.lY = mouse.lY;
    s.lZ = mouse.lZ;
    std::copy(std::begin(mouse.rgbButtons), std::end(mouse.rgbButtons), s.buttons);
    return s;
}

GameInput::GameInput()
{
    // Gives both joystick tables a defined code before any row is read. getInputConverse skips a
    // function key whose row is missing, and that key then keeps the 17 set here.
    for (int i = 0; i < kFunctionKeyCount; ++i)
    {
        m_defaultJoyKeys[i] = 17;
        m_ownJoyKeys[i] = 17;
    }
    for (std::string& name : m_dbNames)
        name = kSequenceDb;
    setVisible(false);
}

GameInput::~GameInput()
{
    // The check keeps a surplus instance, one that deleted itself in OnCreat, from unhooking the
    // live one. For an instance that already went through OnDelete there is nothing left to do
    // here.
    if (g_instance == this)
    {
        g_instance = nullptr;
        gameinput::SetLeftHeldReader(nullptr);
        gameinput::SetForbidKeyHandler(nullptr);
    }
}

// Climbs from the item's own window to the topmost one, because that is the window that becomes
// the foreground window and that the devices are initialised with. Returns null while the item has
// no window.
HWND GameInput::gameWindow()
{
    Window* w = getWindow();
    HWND h = w ? w->getHWnd() : nullptr;
    while (h)
    {
        HWND parent = GetParent(h);
        if (!parent)
            break;
        h = parent;
    }
    return h;
}

void GameInput::OnCreat()
{
    // One instance at a time: a second one deletes itself before it touches the hooks, the devices
    // or the tables. An earlier instance that is already destroyed does not count and is replaced.
    if (g_instance && g_instance != this && !g_instance->isDestroyed())
    {
        del();
        return;
    }
    g_instance = this;
    m_exclusive = InputUser();
    gameinput::SetLeftHeldReader(&leftHeld);
    gameinput::SetForbidKeyHandler(&GameInput::ForbidUserKey);

    HWND game = gameWindow();
    m_bJoystick = GetJoystickDevice()->Init(game);
    m_bKeyboard = GetKeyboardDevice()->Init(game);
    m_bMouse = GetMouseDevice()->Init(game);

    // The order matters: getSelfInputConverse copies the default tables when the player has no key
    // configuration, so they must be filled first. It also creates the state of type 0, so that
    // type has a state before any Init call gives it a list.
    getInputConverse();
    getSelfInputConverse();

    m_shortcuts = std::make_unique<ShortcutKeyManager>();
    m_shortcuts->Init();
    m_joySimMouse.Init();

    TBDATA::CDBTable keySet(kUiDb, kKeySetTable, true);
    // Rows beyond kKeySetCount are ignored, since m_keySet has no room for them. A row that is not
    // ready leaves its entry as it was, so entries keep the row numbers.
    const int rows = std::min(keySet.GetRowCount(), kKeySetCount);
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = keySet.GetRow(i);
        if (!row || !row->IsReady())
            continue;
        m_keySet[i].index = row->GetInt(3);
        if (const char* name = row->GetString(1))
            m_keySet[i].name = name;
    }
    Item::OnCreat();
}

// Fetches one row per function key and spreads it over the default, alternative and joystick
// tables. A missing row is traced and skipped: its key keeps the codes it had, and the load still
// counts as done.
bool GameInput::getInputConverse()
{
    TBDATA::CDBTable table(kClientDb, kConvTable, true);
    for (int32_t i = 0; i < kFunctionKeyCount; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetDbRow(7, &i);
        if (!row || !row->IsReady())
        {
            probe()->traceLevel(132, "GameInput::getInputConverse此列找不到 %s %s %d\n", kClientDb,
                                kConvTable, int(i));
            continue;
        }
        m_defaultKeys[i] = row->GetInt(0);
        m_altKeys[i] = row->GetInt(1);
        m_defaultJoyKeys[i] = row->GetInt(3);
        // The chord window is one value for the whole table, taken from the row of function key 0.
        // Init passes it to each list it creates, so a list made earlier keeps the value of its
        // time.
        if (i == 0)
            m_chordWindow = row->GetInt(6);
    }
    m_bConverseLoaded = true;
    return true;
}

// Fills the player's own tables and makes a new state of type 0 on them. The choice is made once
// for the whole table: either all 21 keys come from the configuration or all come from the
// defaults, never a mix. The tables are rewritten in place because the states borrow them; those
// of the other types go on reading m_ownJoyKeys.
void GameInput::getSelfInputConverse()
{
    Myconfig* config = Myconfig::GetInstance();
    const bool custom = config && !config->IsKeyConfigEmpty();
    for (int i = 0; i < kFunctionKeyCount; ++i)
    {
        m_ownKeys[i] = custom ? config->m_InputKeys[i][0] : m_defaultKeys[i];
        m_ownJoyKeys[i] = custom ? config->m_InputKeys[i][1] : m_defaultJoyKeys[i];
    }
    // A script called from the frame can bring us here while OnUpdate still holds a raw pointer to
    // this state, so it is parked and freed at the start of the next update.
    if (m_states[0])
        m_retiredStates.push_back(std::move(m_states[0]));
    m_states[0] = std::make_unique<FunctionKeyState>(m_ownKeys, m_ownJoyKeys, m_holdDelay);
}

// Type 1 reads the default keyboard codes and the types above it the alternative ones, while all
// of them share the player's joystick codes. An existing state is left alone, so a second Init of
// a type keeps its held keys and press times.
void GameInput::makeState(int type)
{
    if (m_states[type])
        return;
    if (type == 0)
        getSelfInputConverse();
    else
        m_states[type] = std::make_unique<FunctionKeyState>(type == 1 ? m_defaultKeys : m_altKeys,
                                                            m_ownJoyKeys, m_holdDelay);
}

// A null name keeps the current database but still rebuilds the type's list. A type out of range
// changes nothing, and Init turns it into false.
bool GameInput::SetDbname(int type, const char* name)
{
    if (type >= 0 && type < kTypes && name)
        m_dbNames[type] = name;
    return Init(type);
}

bool GameInput::Init(int type)
{
    if (type < 0 || type >= kTypes)
        return false;
    // The conversion table has to be loaded before the list is made, because the list takes
    // m_chordWindow and the state borrows the code tables.
    if (!m_bConverseLoaded)
        getInputConverse();
    if (!m_bConverseLoaded)
        return false;
    // A list may be running a user's call that brought us here: the old one
    // goes when the frame is over.
    if (m_lists[type])
        m_retiredLists.push_back(std::move(m_lists[type]));
    makeState(type);
    m_lists[type] = std::make_unique<DisposeList>();
    m_lists[type]->Init(m_chordWindow, m_dbNames[type].c_str(), type);
    return true;
}

void GameInput::dropDestroyedUsers()
{
    auto dead = [](const InputUser& u) { return !u.live(); };
    m_users.erase(std::remove_if(m_users.begin(), m_users.end(), dead), m_users.end());
    // A destroyed exclusive user has to be cleared, not just ignored: while m_exclusive.user is
    // set, callUserKeyChange calls nobody on m_users, so the remaining users would get no key
    // events.
    if (m_exclusive.user && !m_exclusive.live())
        m_exclusive = InputUser();
    auto gone = [](const script::VREFT<Item>& i) { return !i || i->isDestroyed(); };
    m_shortcutUsers.erase(std::remove_if(m_shortcutUsers.begin(), m_shortcutUsers.end(), gone),
                          m_shortcutUsers.end());
    m_exclusiveShortcutUsers.erase(
        std::remove_if(m_exclusiveShortcutUsers.begin(), m_exclusiveShortcutUsers.end(), gone),
        m_exclusiveShortcutUsers.end());
}

// When the read fails, the movement is zeroed so that the last delta is not applied again, but the
// buttons keep their last state, so a held button does not appear released.
void GameInput::readMouse()
{
    const DIMOUSESTATE2* m = GetMouseDevice()->GetState();
    if (m)
        m_mouseState = *m;
    else
        m_mouseState.lX = m_mouseState.lY = m_mouseState.lZ = 0;
}

void GameInput::OnUpdate(unsigned long tick)
{
    // Scripts called below may delete this item; the reference keeps the members valid until the
    // function returns, and the isDestroyed checks end the loops early.
    script::VREFT<GameInput> keep(this);
    // The lists and states replaced since the last update are freed here, before this frame takes
    // pointers to the current ones.
    m_retiredLists.clear();
    m_retiredStates.clear();
    dropDestroyedUsers();
    // Without focus or while switched off, no device is read and no user is called. The directions
    // are cleared with 361, so a direction held when the focus went does not stay in force.
    if (GetForegroundWindow() != gameWindow() || !m_bOnUse)
    {
        for (auto& s : m_states)
            if (s)
                s->SetDirectionAngle(361);
        Item::OnUpdate(tick);
        return;
    }
    // A mouse alone is not enough to run the frame: it needs the conversion tables and at least a
    // keyboard or a joystick.
    if (!m_bConverseLoaded || !(m_bKeyboard || m_bJoystick))
    {
        Item::OnUpdate(tick);
        return;
    }

    // One clock reading for the frame: the joystick mouse, the function keys
    // and the key sequences all see the same tick.
    const uint32_t now = timeGetTime();
    const uint8_t* keyboard = m_bKeyboard ? GetKeyboardDevice()->GetState() : nullptr;
    const DIJOYSTATE2* joyState = m_bJoystick ? GetJoystickDevice()->Poll() : nullptr;
    FkJoyState joyData;
    const FkJoyState* joy = nullptr;
    if (joyState)
    {
        joyData = ToFkJoyState(*joyState);
        joy = &joyData;
    }
    // A forbidden mouse button is passed as -1, which binds it to no function key. m_mouseKeys
    // itself stays unchanged, so the binding returns when the ban is lifted.
    for (int b = 0; b < 2; ++b)
        m_effectiveMouseKeys[b] = m_mouseKeyForbidden[b] ? -1 : m_mouseKeys[b];
    // The states whose devices were read this frame: a script call below
    // may replace a state, and a new one reads the buffers itself.
    const FunctionKeyState* read[kTypes] = {};
    for (int t = 0; t < kTypes; ++t)
        if (FunctionKeyState* s = m_states[t].get())
        {
            s->UpdateDeviceKeys(keyboard, joy);
            read[t] = s;
        }
    // Must follow the UpdateDeviceKeys loop, since it works on the joystick states and changes
    // that loop has just stored in the state of type 0.
    if (FunctionKeyState* s0 = m_states[0].get())
    {
        m_joySimMouse.Update(s0->joyButtonStates(), s0->pseudoKeyStates(), s0->joyButtonChanges(),
                             s0->pseudoKeyChanges(), now);
    }
    if (m_bMouse)
        readMouse();
    const FkMouseState mouse = ToFkMouseState(m_mouseState);

    for (int t = 0; t < kTypes && !isDestroyed(); ++t)
    {
        FunctionKeyState* s = m_states[t].get();
        if (!s)
            continue;
        // Comparing addresses is enough to spot a replaced state: the old one is retired, not
        // freed, during the frame, so a new state cannot be given its address. Only the object
        // that ran UpdateDeviceKeys this frame may use the short form, which relies on what that
        // call stored.
        if (s == read[t])
            s->UpdateFunctionKeys(&mouse, m_mouseOnUse != 0, m_effectiveMouseKeys, now);
        else
            s->UpdateFunctionKeys(keyboard, joy, &mouse, m_mouseOnUse != 0, m_effectiveMouseKeys, now);
        // A type can have a state without a list, as type 0 has between OnCreat and its first
        // Init. Its values and direction are still updated; only the sequences are skipped.
        DisposeList* list = m_lists[t].get();
        if (!list)
            continue;
        InputUpdate u;
        u.released = s->releasedMask();
        u.pressed = s->pressedMask();
        u.held = s->heldMask();
        // Goes through GetGameInputSlotState and not straight to the state, so that the list sees
        // 8, no direction, while directions are switched off.
        u.direction = GetGameInputSlotState(t);
        u.directionChange = s->directionChange();
        u.pressTimes = s->pressTimes();
        u.haveNow = true;
        u.now = now;
        // The list walks a copy, because a user called from it may add or remove users. The copy
        // holds references to them and must outlive DisposeKeyList, as the update only points to
        // it.
        const std::vector<InputUser> users = m_users;
        u.users = &users;
        u.exclusive = m_exclusive;
        list->DisposeKeyList(u);
    }

    // Key events, key-major: every type of key 0 first. A user's call may
    // replace a state, so each is fetched again.
    for (int k = 0; k < kKeyboardKeyCount && !isDestroyed(); ++k)
    {
        for (int l = 0; l < kTypes; ++l)
        {
            if (!m_states[l])
                continue;
            const int kc = m_states[l]->keyboardChange(k);
            if (kc != kKeyChangeNone)
                callUserKeyChange(k, kc == kKeyChangeDown, l, 0);
            // The state is tested again because the keyboard event above may have deleted this
            // input, and OnDelete moves the states out.
            if (k < kJoyButtonKeys && m_states[l])
            {
                const int jc = m_states[l]->joyButtonChanges()[k];
                if (jc != kKeyChangeNone)
                    callUserKeyChange(k, jc == kKeyChangeDown, l, 1);
            }
            if (k < kPseudoKeyCount && m_states[l])
            {
                const int pc = m_states[l]->pseudoKeyChanges()[k];
                if (pc != kKeyChangeNone)
                    callUserKeyChange(k + kPseudoKeyFirst, pc == kKeyChangeDown, l, 1);
            }
        }
    }

    // Shortcuts are looked up in the device changes of type 0 alone, after the key events have
    // gone out; -1 means that none was triggered.
    if (!isDestroyed() && m_states[0] && m_shortcuts)
    {
        const FunctionKeyState* s0 = m_states[0].get();
        const int id = m_shortcuts->Process(s0->keyboardKeys(), s0->joyButtonChanges(),
                                            s0->pseudoKeyChanges(), m_forbiddenShortcuts);
        if (id != -1)
            deliverShortcut(id);
    }
    Item::OnUpdate(tick);
}

// Hands a shortcut to the users: to the exclusive user added last if there is one, otherwise to
// each shortcut user. A user gets its script function first and then its native method.
void GameInput::deliverShortcut(int id)
{
    static const int methodId = script::idOf("DI_ShortcutKey");
    const script::ARGS args(long{id});
    if (!m_exclusiveShortcutUsers.empty())
    {
        script::VREFT<Item> target = m_exclusiveShortcutUsers.back();
        // If the last exclusive user is already destroyed, the shortcut is dropped and does not
        // pass to the one before it; dropDestroyedUsers clears the entry at the next update.
        if (!target || target->isDestroyed())
            return;
        const size_t n = m_exclusiveShortcutUsers.size();
        target->scriptprc("DI_ShortcutKey", args);
        // The native method follows only if the script left the list at the same length. If there
        // were two exclusive users and the script took its own off, the length is 1 instead of 2
        // and the method is not called.
        if (m_exclusiveShortcutUsers.size() == n && !target->isDestroyed())
            callUserMethod(target.get(), methodId, args);
        return;
    }
    // Walks a copy, so a script can change the list freely. The length is taken once before the
    // loop: after a user changes it, later users still get their script function, but no native
    // method while the length differs.
    const std::vector<script::VREFT<Item>> users = m_shortcutUsers;
    const size_t n = m_shortcutUsers.size();
    for (const script::VREFT<Item>& u : users)
    {
        if (!u || u->isDestroyed())
            continue;
        u->scriptprc("DI_ShortcutKey", args);
        if (m_shortcutUsers.size() == n && !u->isDestroyed())
            callUserMethod(u.get(), methodId, args);
    }
}

void GameInput::callUserKeyChange(int key, bool down, int type, int device)
{
    static const int downId = script::idOf("DI_ONKEYDOWN");
    static const int upId = script::idOf("DI_ONKEYUP");
    const script::ARGS args{long(key), long(device)};
    // An exclusive user shuts out all the others, even for types it does not listen to: an event
    // of another type then reaches nobody.
    if (!m_exclusive.user)
    {
        // The list is read again at each step: a user may add or remove
        // users while it is called.
        for (size_t i = 0; i < m_users.size(); ++i)
        {
            // A copy and not a reference, since adding or removing users during the call can move
            // or free the vector's elements.
            const InputUser rec = m_users[i];
            Item* user = rec.live();
            if (!user || !rec.enabled || rec.type != type)
                continue;
            callUser(user, down ? downId : upId, args);
        }
        return;
    }
    Item* user = m_exclusive.live();
    if (user && m_exclusive.type == type)
        callUser(user, down ? downId : upId, args);
}

bool GameInput::OnDelete()
{
    // Only the live instance clears the hooks. From here on the static functions find no instance
    // and either do nothing or return their empty answers.
    if (g_instance == this)
    {
        g_instance = nullptr;
        gameinput::SetLeftHeldReader(nullptr);
        gameinput::SetForbidKeyHandler(nullptr);
    }
    // A frame or a user's call may still be inside them: they go with the
    // item itself.
    for (int t = 0; t < kTypes; ++t)
    {
        if (m_states[t])
            m_retiredStates.push_back(std::move(m_states[t]));
        if (m_lists[t])
            m_retiredLists.push_back(std::move(m_lists[t]));
    }
    m_retiredShortcuts = std::move(m_shortcuts);
    // A deleted input calls no users, and keeps none: a user (an AI group
    // control) holds its character and the tree above it, and once this is
    // no longer the instance it cannot take itself off the list. Calls in
    // progress walk copies of the lists.
    m_users.clear();
    m_exclusive = InputUser();
    m_shortcutUsers.clear();
    m_exclusiveShortcutUsers.clear();
    return Item::OnDelete();
}

void GameInput::update()
{
    xprobescope scope(__FILE__, __LINE__, "GameInput::update");
    Item::update();
}

// ---- users ----

bool GameInput::addUser(Item* user, int type)
{
    if (!user || type < 0 || type >= kTypes)
        return false;
    // A user can be on the list only once, whatever the type. To change its type it has to be
    // deleted and added again.
    for (const InputUser& u : m_users)
        if (u.user.get() == user)
        {
            probe()->traceLevel(132, "添加的用户已经存在 指针%d 类型 %d\n", int(uintptr_t(user)), type);
            return false;
        }
    InputUser rec;
    rec.user = script::VREFT<Item>(user);
    rec.type = type;
    // The class name is stored with the record, where setForbidKeyOnUser takes it for its trace.
    rec.className = classOf(user);
    m_users.push_back(std::move(rec));
    return true;
}

// Ends the user's exclusivity as well, even if it is not on the list; the result speaks only of
// the list.
bool GameInput::DeleteUser(Item* user)
{
    if (user && m_exclusive.user.get() == user)
        m_exclusive = InputUser();
    for (auto it = m_users.begin(); it != m_users.end(); ++it)
        if (it->user.get() == user)
        {
            m_users.erase(it);
            return true;
        }
    return false;
}

void GameInput::SetUserOnUse(Item* user, bool enabled)
{
    // Disabling the exclusive user gives the events back to the others. Enabling it again does not
    // restore the exclusivity; SetExclusiveUser has to be called anew.
    if (!enabled && user && m_exclusive.user.get() == user)
        m_exclusive = InputUser();
    for (InputUser& u : m_users)
        if (u.user.get() == user)
        {
            u.enabled = enabled;
            return;
        }
}

// There is one exclusive user, and setting another replaces it without remembering the first.
// Switching off works only for the user that is exclusive now, so a late call from a former one
// does no harm; it stays on the list as an ordinary user.
void GameInput::SetExclusiveUser(Item* user, bool enable, int type)
{
    if (!user)
        return;
    if (!enable)
    {
        if (m_exclusive.user.get() == user)
            m_exclusive = InputUser();
        return;
    }
    if (type < 0 || type >= kTypes)
        return;
    bool known = false;
    for (const InputUser& u : m_users)
        known = known || u.user.get() == user;
    // The exclusive user is also put on the list, so it goes on receiving events when its
    // exclusivity ends. If it is there already, it keeps its registered type there, even when the
    // exclusive type differs.
    if (!known)
        addUser(user, type);
    m_exclusive = InputUser();
    m_exclusive.user = script::VREFT<Item>(user);
    m_exclusive.type = type;
    m_exclusive.className = classOf(user);
}

void GameInput::setForbidKeyOnUser(Item* user, int key, int mode)
{
    InputUser* rec = nullptr;
    for (InputUser& u : m_users)
        if (u.user.get() == user)
        {
            rec = &u;
            break;
        }
    if (!rec)
    {
        probe()->traceLevel(132, "setForbidKeyOnUser no this user user %s iKey %d \n", classOf(user), key);
        return;
    }
    // The key is checked for every mode but 2, so a caller that forbids all keys must still pass
    // one from 0 to 15.
    if (mode != 2 && (key < 0 || key > 15))
    {
        probe()->traceLevel(132, "setForbidKeyOnUser iKey为非法值 user %s iKey %d \n", rec->className.c_str(),
                            key);
        return;
    }
    // Mode 0 forbids one key, 1 allows it again, 2 allows all, and any other value forbids all 21.
    // Key 4 with mode 0 sets bit 0x10; forbidding all gives (1 << 21) - 1 = 0x1FFFFF.
    switch (mode)
    {
    case 0:
        rec->forbiddenKeys |= 1u << key;
        break;
    case 1:
        rec->forbiddenKeys &= ~(1u << key);
        break;
    case 2:
        rec->forbiddenKeys = 0;
        break;
    default:
        rec->forbiddenKeys = (1u << kFunctionKeyCount) - 1;
        break;
    }
}

// ---- shortcut users ----

namespace
{
void removeFrom(std::vector<script::VREFT<Item>>& list, Item* item)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [item](const script::VREFT<Item>& i) { return i.get() == item; }),
               list.end());
}

bool contains(const std::vector<script::VREFT<Item>>& list, Item* item)
{
    return std::any_of(list.begin(), list.end(),
                       [item](const script::VREFT<Item>& i) { return i.get() == item; });
}
} // namespace

void GameInput::AddShortcutUser(Item* item)
{
    if (!item)
        return;
    probe()->traceLevel(132, "addshortcutuser ox%x , %s\n", addr(item), classOf(item));
    if (!contains(m_shortcutUsers, item))
        m_shortcutUsers.push_back(script::VREFT<Item>(item));
}

// Leaves both lists, as an exclusive user is on the ordinary one too.
void GameInput::DelShortcutUser(Item* item)
{
    if (!item)
        return;
    probe()->traceLevel(132, "delshortcutuser ox%x , %s\n", addr(item), classOf(item));
    removeFrom(m_exclusiveShortcutUsers, item);
    removeFrom(m_shortcutUsers, item);
}

// The exclusive list works as a stack whose back receives the shortcuts. Removing before adding
// avoids a duplicate and moves a user already there to the back; when the last one leaves, the one
// before it takes over.
void GameInput::AddExclusiveShortcutUser(Item* item)
{
    if (!item)
        return;
    AddShortcutUser(item);
    removeFrom(m_exclusiveShortcutUsers, item);
    m_exclusiveShortcutUsers.push_back(script::VREFT<Item>(item));
}

void GameInput::DelExclusiveShortcutUser(Item* item)
{
    if (item)
        removeFrom(m_exclusiveShortcutUsers, item);
}

// Mode 0 forbids one shortcut, 1 allows it again, 2 allows all and 3 forbids all; other modes
// change nothing. OnUpdate hands the resulting list to the shortcut manager.
void GameInput::SetForbidShortcutKey(int id, int mode)
{
    std::vector<int>& f = m_forbiddenShortcuts;
    switch (mode)
    {
    case 0:
        if (std::find(f.begin(), f.end(), id) == f.end())
            f.push_back(id);
        break;
    case 1:
        f.erase(std::remove(f.begin(), f.end(), id), f.end());
        break;
    case 2:
        f.clear();
        break;
    case 3:
        // Copies the ids known at this moment, so shortcuts that appear in a later reload are not
        // covered. Without a manager the list stays as it was.
        if (m_shortcuts)
        {
            f.clear();
            for (const ShortcutKeyEntry& e : m_shortcuts->entries())
                f.push_back(e.id);
        }
        break;
    default:
        break;
    }
}

// ---- simulated keys and the mouse ----

void GameInput::SimulateKeyDownOrUp(int f, bool down)
{
    if (f < 0 || f >= kFunctionKeyCount)
        return;
    script::VREFT<GameInput> keep(this);
    // Sends the key directly to the lists, outside the frame's update. The function key states are
    // not touched, so GetKeyDownTime and the held masks know nothing of it.
    uint32_t times[kFunctionKeyCount] = {};
    // Dates the press 5 ms back, so it already has a duration when the list sees it; all other
    // press times stay 0.
    if (down)
        times[f] = timeGetTime() - 5;
    for (int t = 0; t < kTypes && !isDestroyed(); ++t)
    {
        DisposeList* list = m_lists[t].get();
        if (!list)
            continue;
        InputUpdate u;
        // The release bit is set in both cases: down = true gives a press and its release in one
        // update, with nothing left held, and down = false gives a release alone.
        u.released = 1u << f;
        u.pressed = down ? 1u << f : 0;
        u.held = 0;
        u.direction = 0;
        u.directionChange = 0;
        u.pressTimes = times;
        const std::vector<InputUser> users = m_users;
        u.users = &users;
        u.exclusive = m_exclusive;
        list->DisposeKeyList(u);
    }
}

D3DXVECTOR3 GameInput::GetMouseMove()
{
    if (m_bMouse)
    {
        MouseDevice* mouse = GetMouseDevice();
        mouse->m_read = true;
        readMouse();
        // The frame's own read takes this state instead of reading again.
        mouse->m_read = false;
    }
    // Tested after the read, so the stored mouse state is refreshed even while input is switched
    // off; the caller just gets no movement.
    if (!m_bOnUse || !m_bMouse)
        return D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 v(float(m_mouseState.lX), float(m_mouseState.lY), float(m_mouseState.lZ));
    // The mouse deltas are whole numbers, so this is true only when both x and y are 0. Only then
    // does the joystick mouse supply them; the wheel value in z stays the mouse's own.
    if (std::fabs(v.x) < 0.1f && std::fabs(v.y) < 0.1f)
    {
        v.x = m_joySimMouse.movementX();
        v.y = m_joySimMouse.movementY();
    }
    return v;
}

void GameInput::StartCheckMouseDis()
{
    m_mouseCheckStart = timeGetTime();
}

void GameInput::CheckMouseDis()
{
    D3DXVECTOR3 v = GetMouseMove();
    m_mouseCheckStart = timeGetTime();
    // The first movement after a rest is limited to 20 per axis before the scaling by 20. With a
    // delta of 50 after rest, x becomes 20 and then 400; on the next call the last movement is
    // 400, so the same 50 passes unlimited and gives 1000.
    if (std::fabs(m_lastMouseMove.x) < 0.01f && std::fabs(m_lastMouseMove.y) < 0.01f)
    {
        v.x = std::clamp(v.x, -20.0f, 20.0f);
        v.y = std::clamp(v.y, -20.0f, 20.0f);
    }
    v.x *= 20;
    v.y *= 20;
    m_lastMouseMove = v;
    if (Screen::screen)
    {
        Screen::screen->setVar("g_Mouse_MoveX", VREF(new script::DoubleObject(v.x)).get());
        Screen::screen->setVar("g_Mouse_MoveY", VREF(new script::DoubleObject(v.y)).get());
    }
}

// Goes from a name to its function key index, then to the player's own keyboard code and its key
// name. An unknown name gives an empty string, and so does a code outside 0-255, such as 512 for a
// key that is not bound.
std::string GameInput::GetDefineKeyByStr(const char* name) const
{
    if (!name)
        return std::string();
    for (const KeySetEntry& e : m_keySet)
    {
        if (e.name != name)
            continue;
        // The first entry with the name decides: if its index is outside 0-14, the search ends
        // with an empty string.
        if (e.index < 0 || e.index > 14)
            return std::string();
        const int code = m_ownKeys[e.index];
        if (code < 0 || code > 255)
            return std::string();
        return KeyName(code);
    }
    return std::string();
}

// ---- static functions ----

GameInput* GameInput::s_GetInstance()
{
    return g_instance;
}

bool GameInput::s_addUser(Item* user, int type)
{
    if (!g_instance)
    {
        probe()->traceLevel(132, "添加一个用户 类型错误 %d 指针为0x%x 类型是 %s \n", type, addr(user),
                            classOf(user));
        return false;
    }
    probe()->traceLevel(130, "添加一个用户 类型为 %d 指针为 0x%x 类型是 %s \n", type, addr(user),
                        classOf(user));
    return g_instance->addUser(user, type);
}

bool GameInput::s_DeleteUser(Item* user)
{
    if (!g_instance)
    {
        probe()->traceLevel(132, "删除用户指针错误 0x%x  类型是 %s \n", addr(user), classOf(user));
        return false;
    }
    probe()->traceLevel(130, "删除用户指针 0x%x  类型是 %s \n", addr(user), classOf(user));
    return g_instance->DeleteUser(user);
}

void GameInput::s_SetExclusiveUser(Item* user, bool enable, int type)
{
    // The type is checked here even when exclusivity is being switched off, where SetExclusiveUser
    // would ignore it, so a caller must pass a valid type to let go as well.
    if (!g_instance || type < 0 || type >= kTypes)
    {
        probe()->traceLevel(132, "添加一个独占用户 类型错误 %d   指针 0x%x 类型是 %s 是否可用 %d\n", type,
                            addr(user), classOf(user), int(enable));
        return;
    }
    probe()->traceLevel(130, "设置独占用户 类型为 0x%x 指针 0x%x 类型是 %s 是否可用 %d\n", unsigned(type),
                        addr(user), classOf(user), int(enable));
    g_instance->SetExclusiveUser(user, enable, type);
}

void GameInput::s_SetUserOnUse(Item* user, bool enabled)
{
    if (!g_instance)
    {
        probe()->traceLevel(132, "设置用户的使用错误，没有s_pGameInput 指针 0x%x  类型是 %s 是否可用 %d\n",
                            addr(user), classOf(user), int(enabled));
        return;
    }
    probe()->traceLevel(130, "设置用户的使用 指针 0x%x  类型是 %s 是否可用 %d\n", addr(user), classOf(user),
                        int(enabled));
    g_instance->SetUserOnUse(user, enabled);
}

// Also installed by OnCreat as the forbid key handler, so its signature has to match what
// SetForbidKeyHandler takes.
void GameInput::ForbidUserKey(Item* user, int key, int mode)
{
    probe()->traceLevel(130, "对用户设置禁止的功能键 类型为 %d 指针为 0x%x key %d \n", mode, addr(user), key);
    if (g_instance)
        g_instance->setForbidKeyOnUser(user, key, mode);
}

void GameInput::s_SetForbidShortcutKey(int id, int mode)
{
    probe()->traceLevel(130, "对用户设置禁止的快捷键 类型为 %d  iKeyIndex %d \n", mode, id);
    if (g_instance)
        g_instance->SetForbidShortcutKey(id, mode);
}

void GameInput::s_AddShortcutUser(Item* item)
{
    if (g_instance)
        g_instance->AddShortcutUser(item);
}

void GameInput::s_DelShortcutUser(Item* item)
{
    if (g_instance)
        g_instance->DelShortcutUser(item);
}

void GameInput::s_AddExclusiveShortcutUser(Item* item)
{
    if (g_instance)
        g_instance->AddExclusiveShortcutUser(item);
}

void GameInput::s_DelExclusiveShortcutUser(Item* item)
{
    if (g_instance)
        g_instance->DelExclusiveShortcutUser(item);
}

void GameInput::s_SetOnUse(bool on)
{
    if (g_instance)
        g_instance->m_bOnUse = on;
}

// Hides the directions from the readers and the sequence lists only; the states go on computing
// them.
void GameInput::s_SetDirOnUse(bool on)
{
    if (g_instance)
        g_instance->m_dirOnUse = on ? 1 : 0;
}

// Stops the mouse buttons from pressing function keys; the movement from GetMouseMove does not
// depend on it.
void GameInput::s_SetMouseOnUse(bool on)
{
    if (g_instance)
        g_instance->m_mouseOnUse = on ? 1 : 0;
}

void GameInput::s_SetDbname(int type, const char* name)
{
    if (!g_instance)
    {
        probe()->traceLevel(132, "设置用户序列数据库错误 没有s_pGameInput 库名 %s ,类型 , %d\n",
                            name ? name : "", type);
        return;
    }
    probe()->traceLevel(130, "设置用户序列数据库 库名 %s ,类型 , %d\n", name ? name : "", type);
    g_instance->SetDbname(type, name);
}

void GameInput::s_SetJoyMouseSpeed(float speed)
{
    if (g_instance)
        g_instance->m_joySimMouse.SetSpeed(speed);
}

void GameInput::s_SimulateKeyDownOrUp(int f, bool down)
{
    probe()->traceLevel(139, "GameInput::s_SimulateKeyDownOrUp index %d , bDown %d\n", f, int(down));
    if (g_instance)
        g_instance->SimulateKeyDownOrUp(f, down);
}

// Sends 21 separate releases, one per function key. Each call looks the instance up again, so it
// does no harm if a user called on the way deletes the input.
void GameInput::s_SimulateAllKeysUp()
{
    for (int f = 0; f < kFunctionKeyCount; ++f)
        s_SimulateKeyDownOrUp(f, false);
}

namespace
{
// The state of the type when its direction may be read.
const FunctionKeyState* directionState(int type)
{
    GameInput* g = g_instance;
    if (!g || type < 0 || type >= GameInput::kTypes)
        return nullptr;
    if (!g->m_dirOnUse || !g->m_bOnUse || !g->m_bConverseLoaded || !(g->m_bKeyboard || g->m_bJoystick))
        return nullptr;
    return g->state(type);
}
} // namespace

int GameInput::GetGameInputSlotState(int type)
{
    const FunctionKeyState* s = directionState(type);
    return s ? s->GetDirection8() : 8;
}

// 361 lies outside the valid angles and stands for no direction, whether the type is wrong,
// directions are off or no direction key is held.
float GameInput::s_GetDirectionAngle(int type)
{
    if (!g_instance || type < 0 || type >= kTypes)
    {
        probe()->traceLevel(132, "查询方向类型错误或是找不到s_pGameInput %d\n", type);
        return 361;
    }
    const FunctionKeyState* s = directionState(type);
    return s ? float(s->directionAngle()) : 361.0f;
}

int GameInput::GetKeyDownTime(int f, int type)
{
    probe()->traceLevel(130, "查询按键按下时间 功能键序号%d , 类型为 %d\n", f, type);
    if (!g_instance || type < 0 || type >= kTypes)
    {
        probe()->traceLevel(
            132, "查询按键按下时间错误，类型不对或是s_pGameInput不存在 功能键序号%d , 类型为 %d\n", f, type);
        return -1;
    }
    const FunctionKeyState* s = g_instance->state(type);
    // A press time of 0 means the key has no press on record, which gives -1 as a wrong index
    // does.
    if (!s || f < 0 || f >= kFunctionKeyCount || s->pressTimes()[f] == 0)
        return -1;
    // Unsigned subtraction stays right when timeGetTime wraps: a press at 0xFFFFFFF0 read at 0x10
    // gives 32 ms.
    return int(timeGetTime() - s->pressTimes()[f]);
}

bool GameInput::s_IsMouseButtonDown(int button)
{
    if (!g_instance || button < 0 || button > 1)
        return false;
    // Answers from the state of type 0 as its last update left it and does not read the device.
    const FunctionKeyState* s = g_instance->state(0);
    return s && s->mouseButtonStates()[button] == kKeyStateDown;
}

bool GameInput::s_IsModifierDown(int modifier)
{
    return g_instance && g_instance->m_shortcuts && g_instance->m_shortcuts->IsModifierDown(modifier);
}

D3DXVECTOR3 GameInput::s_GetMouseMove()
{
    return g_instance ? g_instance->GetMouseMove() : D3DXVECTOR3(0, 0, 0);
}

// Returns the live table of 21 codes, not a copy: ReloadCustomKeys rewrites it in place, and it
// ends with the instance, so callers should not keep the pointer.
const int* GameInput::s_GetOwnKeyTable()
{
    return g_instance ? g_instance->m_ownKeys : nullptr;
}

const int* GameInput::s_GetOwnJoyTable()
{
    return g_instance ? g_instance->m_ownJoyKeys : nullptr;
}

void GameInput::ReloadCustomKeys()
{
    if (!g_instance)
    {
        probe()->traceLevel(132, "重新加载自定义按键错误，没有s_pGameInput\n");
        return;
    }
    probe()->traceLevel(130, "重新加载自定义按键\n");
    // Only the state of type 0 is made anew, which also forgets its held keys and press times; the
    // lists and their database names stay. The shortcuts and the joystick mouse are set up again
    // afterwards, in the order OnCreat uses.
    g_instance->getSelfInputConverse();
    if (g_instance->m_shortcuts)
        g_instance->m_shortcuts->Init();
    g_instance->m_joySimMouse.Init();
}
