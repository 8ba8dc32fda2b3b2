// KeySetMgr and KeyReceiver: the bindings loaded, shown, rebound, reset and
// saved. The settings record is written only by StoreKeysToConfig (at Save,
// and once at creation on a first start); the resets change the panel alone.
#include "keyset.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gamelib/config/myconfig.h"
#include "gamelib/keyinput/gameinput.h"
#include "gamestatic/gamestatic.h"
#include "interface/scriptcommand/scriptcommand.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "screen.h"

namespace
{
constexpr char kKeySetTable[] = "KEYSET";
constexpr char kShortcutSetSource[] = "ShortcutKeySet";
constexpr char kShortcutSetTable[] = "ShortcutKeySet1";
constexpr char kJoySimMSetTable[] = "JoySimMSet";
constexpr char kConvTable[] = "inputconvers";
constexpr char kShortcutTable[] = "shortcutkey";
constexpr char kJoySimMTable[] = "JoySimM";

// The six modifier keys: left and right Ctrl, left and right Shift, left
// and right Alt. Released alone they are bound as plain keys.
bool isModifierKey(int code)
{
    return code == 29 || code == 157 || code == 42 || code == 54 || code == 56 || code == 184;
}

// The text the screen's page gives a joystick code; present tells whether
// the procedure answered a value.
std::string joystickName(int code, bool* present = nullptr)
{
    // Cleared first, so each early return below reports "no answer". An answered value whose text
    // is null still counts as present, with an empty name; SetListColumn relies on that
    // difference.
    if (present)
        *present = false;
    if (!Screen::screen)
        return std::string();
    script::CFUNRESULT r = Screen::screen->scriptprc("GetJoyStickKeyName", script::ARGS(long(code)));
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return std::string();
    if (present)
        *present = true;
    const char* text = r.value()->to_string();
    return text ? std::string(text) : std::string();
}

void keySetChanged()
{
    if (Screen::screen)
        Screen::screen->scriptprc("KeySetChange");
}

// Each row of the source table as the display row of the same key in the
// game UI database: its caption column and, when given, one number column
// copied. The rows are kept, since a made row goes with its last holder.
void seedShownRows(const char* db, const char* source, const char* shownTable, int captionColumn, int numberColumn,
                   std::vector<xref<TBDATA::CDBRow>>& kept)
{
    TBDATA::CDBTable from;
    from.Select(db, ("SELECT * FROM " + std::string(source)).c_str(), nullptr, true);
    const int rows = from.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = from.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const int32_t key = row->GetInt(0);
        // Column 0 of the source row is the key of the display row, so a shortcut or function has
        // the same number in both tables and the Set...Column methods can find it by array index.
        xref<TBDATA::CDBRow> shown(new TBDATA::CDBRow(ksc::kGameUiDb, shownTable, 0, &key, 1));
        if (!shown->IsValid())
            continue;
        // A null caption leaves the display row's column as it is, and the row is still kept.
        if (const char* caption = row->GetString(captionColumn))
            shown->SetString(captionColumn, caption);
        if (numberColumn >= 0)
            shown->SetInt(numberColumn, row->GetInt(numberColumn));
        kept.push_back(shown);
    }
}
} // namespace

KeySetMgr::KeySetMgr()
{
    // -1 marks a slot with nothing bound. The default arrays keep it for any conversion that has
    // no valid row in inputconvers, so a reset leaves such a slot unbound.
    std::fill(std::begin(m_KeyboardKeys), std::end(m_KeyboardKeys), -1);
    std::fill(std::begin(m_JoystickKeys), std::end(m_JoystickKeys), -1);
    std::fill(std::begin(m_DefaultKeyboardKeys), std::end(m_DefaultKeyboardKeys), -1);
    std::fill(std::begin(m_DefaultJoystickKeys), std::end(m_DefaultJoystickKeys), -1);
    std::fill(std::begin(m_ShortcutKeys), std::end(m_ShortcutKeys), -1);
    // The rest come from the settings record at creation; -1 until then.
    std::fill(std::begin(m_ShortcutKeys2), std::end(m_ShortcutKeys2), -1);
    std::fill(std::begin(m_JoySimM), std::end(m_JoySimM), -1);
}

// The order matters: the display rows are made first, because the column setters give up on a row
// that is not valid; then the record and the defaults are loaded; the first-start step copies from
// those defaults; the refreshes come last, so that the lists show the final bindings.
void KeySetMgr::OnCreat()
{
    // The shortcut rows the page lists, and the joystick-mouse functions.
    seedShownRows(ksc::kGameUiDb, kShortcutSetSource, kShortcutSetTable, 1, 3, m_ShownRows);
    seedShownRows(CGameStatic::kClientDb, kJoySimMTable, kJoySimMSetTable, 2, -1, m_ShownRows);

    const Myconfig* config = Myconfig::GetInstance();
    for (int i = 0; i < kInputCount; ++i)
    {
        m_KeyboardKeys[i] = config->m_InputKeys[i][0];
        m_JoystickKeys[i] = config->m_InputKeys[i][1];
    }
    std::copy(std::begin(config->m_ShortcutKeys), std::end(config->m_ShortcutKeys), m_ShortcutKeys);
    std::copy(std::begin(config->m_ShortcutKeys2), std::end(config->m_ShortcutKeys2), m_ShortcutKeys2);
    std::copy(std::begin(config->m_JoySimM), std::end(config->m_JoySimM), m_JoySimM);

    for (int32_t i = 0; i < kInputCount; ++i)
    {
        // The default row for conversion i supplies the keyboard code from column 0 and the
        // joystick code from column 3. They go into the default arrays alone; the live bindings
        // change only through ResetBankFromDefaults.
        TBDATA::CDBRow row(CGameStatic::kClientDb, kConvTable, 7, &i, 0);
        if (!row.IsValid())
            continue;
        m_DefaultKeyboardKeys[i] = row.GetInt(0);
        m_DefaultJoystickKeys[i] = row.GetInt(3);
    }

    // A first start: the defaults become the bindings and reach the file
    // at once.
    if (config->IsKeyConfigEmpty())
    {
        ResetBankFromDefaults(0);
        ResetBankFromDefaults(1);
        ResetShortcutKeyData();
        ResetJoySimM();
        StoreKeysToConfig();
    }
    RefreshSetToList();
    RefreshShortcutKeyToList();
    RefreshJoySimMToList();
    Item::OnCreat();
}

bool KeySetMgr::OnDelete()
{
    // Ends the exclusive use that SetSelect may have begun, in case the panel closes while a cell
    // is still waiting for its key.
    GameInput::s_DelShortcutUser(this);
    m_ShownRows.clear();
    return Item::OnDelete();
}

// The row is stored unchecked, since its limit depends on the kind and, for unknown kinds, on the
// device that answers; ChangeKey tests it before touching an array. Only row -1 gives up the
// exclusive use, whatever the kind.
void KeySetMgr::SetSelect(int kind, int row)
{
    m_iType = kind;
    m_iIndex = row;
    ixprobe::getInstance()->trace("KeySetMgr::SetSelect m_iType %d , m_iIndex %d\n", kind, row);
    if (row == -1)
        GameInput::s_DelShortcutUser(this);
    else
        GameInput::s_AddExclusiveShortcutUser(this);
}

// Binds a released key or button to the selected cell in four steps: filter the input, settle the
// kind and its row limit, free the value from its old slot, then store and show it. The early
// returns leave the selection standing, so the player can press something else; only a completed
// binding ends it.
void KeySetMgr::ChangeKey(int code, int device)
{
    if (m_iIndex == -1)
        return;
    const bool joystick = device != 0;
    // Input from the wrong device is ignored, not treated as a cancel: with kind 0 selected, a
    // released joystick button returns here and the cell goes on waiting for a key.
    if (!joystick && (m_iType == InputJoystick || m_iType == ShortcutJoystick || m_iType == JoySimM))
        return;
    if (joystick && (m_iType == InputKeyboard || m_iType == ShortcutKeyboard))
        return;
    if (code < 0 || code > kMaxCode)
    {
        ixprobe::getInstance()->trace("KeyDefine::ChangeKey  illegal key!\n");
        return;
    }
    // Any other kind is a shortcut cell for a key and a joystick-mouse cell
    // for a button.
    int kind = m_iType;
    // For example, kind 7 with a button becomes JoySimM and is limited to rows 0 to 5, while with
    // a key it becomes ShortcutKeyboard and may use rows 0 to 99.
    if (kind < InputKeyboard || kind > JoySimM)
        kind = joystick ? JoySimM : ShortcutKeyboard;
    const int rows = kind == InputKeyboard || kind == InputJoystick ? kInputCount
                     : kind == JoySimM                              ? kJoySimMCount
                                                                    : kShortcutCount;
    const int row = m_iIndex;
    // The row indexes the binding arrays directly below, so this test is what keeps a row from the
    // page within the array of the chosen kind.
    if (row < 0 || row >= rows)
        return;

    if (joystick)
    {
        // The old slot must be cleared before the new one is written. In the reverse order the
        // clearing would find the fresh binding too and blank it. Binding a button to the slot
        // that already has it just blanks and rewrites that slot.
        ClearJoystickKey(code);
        if (kind == InputJoystick)
        {
            m_JoystickKeys[row] = code;
            SetListColumn(row, code, 1);
        }
        else if (kind == ShortcutJoystick)
        {
            m_ShortcutKeys2[row] = code;
            SetShortcutKeyListColumn(row, code, 1);
        }
        else
        {
            m_JoySimM[row] = code;
            SetJoySimMColumn(row, code);
        }
    }
    else if (kind == InputKeyboard)
    {
        // An input conversion takes the bare code, whatever modifiers are held. Clearing 31
        // therefore also frees a shortcut stored as plain 31, but not one stored as 12031.
        ClearKeyboardKey(code);
        m_KeyboardKeys[row] = code;
        SetListColumn(row, code, 0);
    }
    else
    {
        int value = code;
        // A modifier released alone keeps its bare code even if another is still down: Ctrl (29)
        // released under a held Shift stays 29 instead of becoming 11029.
        if (!isModifierKey(code))
        {
            // The first modifier found down wins, so a combination stores one modifier only. Code
            // 31 gives 10031 with Alt, 11031 with Shift and 12031 with Ctrl; with Alt and Ctrl
            // both down it gives 10031.
            if (GameInput::s_IsModifierDown(0))
                value = code + 10000;
            else if (GameInput::s_IsModifierDown(1))
                value = code + 11000;
            else if (GameInput::s_IsModifierDown(2))
                value = code + 12000;
        }
        ClearKeyboardKey(value);
        m_ShortcutKeys[row] = value;
        SetShortcutKeyListColumn(row, value, 0);
    }

    // The page's procedure may delete the item: it stays alive to the end.
    script::VREFT<KeySetMgr> keep(this);
    // The exclusive use ends before the page's procedure runs, so ClearSelect already finds the
    // panel out of the game input's way.
    GameInput::s_DelShortcutUser(this);
    scriptprc("ClearSelect");
    // Written after the procedure has run, which is why the item must outlive that call. From here
    // further keys are ignored until SetSelect names a row again.
    m_iIndex = -1;
}

// Input conversions and shortcuts share one set of keyboard values, so both arrays are searched.
// Neither loop stops at the first match, so duplicates, such as those a loaded record may hold,
// are all cleared. Values are compared whole, modifier part included.
void KeySetMgr::ClearKeyboardKey(int value)
{
    for (int i = 0; i < kInputCount; ++i)
        if (m_KeyboardKeys[i] == value)
        {
            m_KeyboardKeys[i] = -1;
            SetListColumn(i, -1, 0);
        }
    for (int j = 0; j < kShortcutCount; ++j)
        if (m_ShortcutKeys[j] == value)
        {
            m_ShortcutKeys[j] = -1;
            SetShortcutKeyListColumn(j, -1, 0);
        }
}

// A button may sit in any of three arrays, and all are searched, so a button given to a
// joystick-mouse function disappears from the input conversions and the shortcuts as well.
void KeySetMgr::ClearJoystickKey(int code)
{
    for (int i = 0; i < kInputCount; ++i)
        if (m_JoystickKeys[i] == code)
        {
            m_JoystickKeys[i] = -1;
            SetListColumn(i, -1, 1);
        }
    for (int j = 0; j < kShortcutCount; ++j)
        if (m_ShortcutKeys2[j] == code)
        {
            m_ShortcutKeys2[j] = -1;
            SetShortcutKeyListColumn(j, -1, 1);
        }
    for (int k = 0; k < kJoySimMCount; ++k)
        if (m_JoySimM[k] == code)
        {
            m_JoySimM[k] = -1;
            SetJoySimMColumn(k, -1);
        }
}

// The shared record gets the whole set of bindings before it is saved, and the page's KeySetChange
// runs last, so a handler that reads the record sees the new values.
void KeySetMgr::StoreKeysToConfig()
{
    Myconfig* config = Myconfig::GetInstance();
    for (int i = 0; i < kInputCount; ++i)
    {
        config->m_InputKeys[i][0] = m_KeyboardKeys[i];
        config->m_InputKeys[i][1] = m_JoystickKeys[i];
    }
    std::copy(std::begin(m_ShortcutKeys), std::end(m_ShortcutKeys), config->m_ShortcutKeys);
    std::copy(std::begin(m_ShortcutKeys2), std::end(m_ShortcutKeys2), config->m_ShortcutKeys2);
    std::copy(std::begin(m_JoySimM), std::end(m_JoySimM), config->m_JoySimM);
    Myconfig::Save();
    keySetChanged();
}

// Only the live array is overwritten; the texts stay as they were until a refresh, and a bank
// other than 0 or 1 changes nothing.
void KeySetMgr::ResetBankFromDefaults(int bank)
{
    if (bank == 0)
        std::copy(std::begin(m_DefaultKeyboardKeys), std::end(m_DefaultKeyboardKeys), m_KeyboardKeys);
    else if (bank == 1)
        std::copy(std::begin(m_DefaultJoystickKeys), std::end(m_DefaultJoystickKeys), m_JoystickKeys);
}

// Only shortcuts that have a valid row in the table are reset; the others keep their current
// bindings. The table text is turned into the same number form that ChangeKey stores, so defaults
// and player bindings compare alike.
void KeySetMgr::ResetShortcutKeyData()
{
    TBDATA::CDBTable table(CGameStatic::kClientDb, kShortcutTable, true);
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const int j = row->GetInt(0);
        // The key column comes from data and is used as an array index, so rows outside 0 to 99
        // are skipped.
        if (j < 0 || j >= kShortcutCount)
            continue;
        const char* text = row->GetString(1);
        const std::vector<std::string> pieces = SplitString(text ? text : "", "&", 0);
        // One piece is a bare scan code: "31" gives 31. Two pieces are modifier and scan code:
        // "2&31" gives 10000 + 2 * 1000 + 31 = 12031, Ctrl with 31. Any other number of pieces
        // leaves the keyboard value alone, though the joystick code below is still taken.
        if (pieces.size() == 1)
            m_ShortcutKeys[j] = std::atoi(pieces[0].c_str());
        else if (pieces.size() == 2)
            m_ShortcutKeys[j] = 10000 + std::atoi(pieces[0].c_str()) * 1000 + std::atoi(pieces[1].c_str());
        m_ShortcutKeys2[j] = row->GetInt(2);
    }
}

void KeySetMgr::ResetJoySimM()
{
    TBDATA::CDBTable table(CGameStatic::kClientDb, kJoySimMTable, true);
    const int rows = table.GetRowCount();
    for (int i = 0; i < rows; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const int k = row->GetInt(0);
        // Functions outside 0 to 5 are dropped, and a function without a row keeps its present
        // button.
        if (k >= 0 && k < kJoySimMCount)
            m_JoySimM[k] = row->GetInt(1);
    }
}

void KeySetMgr::RefreshSetToList()
{
    for (int i = 0; i < kInputCount; ++i)
    {
        SetListColumn(i, m_JoystickKeys[i], 1);
        SetListColumn(i, m_KeyboardKeys[i], 0);
    }
}

void KeySetMgr::RefreshShortcutKeyToList()
{
    for (int j = 0; j < kShortcutCount; ++j)
    {
        SetShortcutKeyListColumn(j, m_ShortcutKeys[j], 0);
        SetShortcutKeyListColumn(j, m_ShortcutKeys2[j], 1);
    }
}

void KeySetMgr::RefreshJoySimMToList()
{
    for (int k = 0; k < kJoySimMCount; ++k)
        SetJoySimMColumn(k, m_JoySimM[k]);
}

// Writes one cell of the KEYSET list: column 2 holds the keyboard text and column 5 the joystick
// text. The binding arrays are not touched, so callers store the code themselves.
void KeySetMgr::SetListColumn(int row, int code, int device)
{
    const int32_t key = row;
    TBDATA::CDBRow shown(ksc::kGameUiDb, kKeySetTable, 3, &key, 0);
    if (!shown.IsValid())
    {
        ixprobe::getInstance()->trace("KeySetMgr::SetListColumn() open KEYSET error GAMEUI_KEYSET_ID %d.\n", row);
        return;
    }
    std::string text;
    // An unbound slot is written as empty text, which is how the Clear methods blank a cell.
    if (code != -1)
    {
        if (device == 0)
            text = ScriptCommand::GetKeyName(code);
        else
        {
            bool present = false;
            text = joystickName(code, &present);
            // The generic name is used only when the page's procedure gave no value; an empty name
            // it did answer is shown as empty.
            if (!present)
                text = "JoyStick";
        }
    }
    shown.SetString(device == 0 ? 2 : 5, text.c_str());
    shown.Update();
}

void KeySetMgr::SetShortcutKeyListColumn(int shortcut, int value, int device)
{
    const int32_t key = shortcut;
    TBDATA::CDBRow shown(ksc::kGameUiDb, kShortcutSetTable, 3, &key, 0);
    if (!shown.IsValid())
        return;
    // The keyboard value may carry a modifier, so it goes through GetKeyCodeName, not the
    // GetKeyName used for the bare codes of the input conversions. An unbound -1 is passed on to
    // the naming calls as well.
    if (device == 0)
        shown.SetString(2, ScriptCommand::GetKeyCodeName(value).c_str());
    else
        shown.SetString(4, joystickName(value).c_str());
    shown.Update();
}

void KeySetMgr::SetJoySimMColumn(int function, int code)
{
    const int32_t key = function;
    TBDATA::CDBRow shown(ksc::kGameUiDb, kJoySimMSetTable, 0, &key, 0);
    if (!shown.IsValid())
        return;
    // If the page's procedure answers nothing, the cell is blank; the "JoyStick" stand-by text
    // belongs to the input conversions' list alone.
    shown.SetString(3, joystickName(code).c_str());
    shown.Update();
}

void KeySetMgr::ResetKeyboard()
{
    ResetBankFromDefaults(0);
    RefreshSetToList();
}

// Covers the joystick column of the input conversions and the joystick-mouse functions. The
// shortcuts' joystick codes are restored by ResetShortcutKey instead.
void KeySetMgr::ResetStick()
{
    ResetBankFromDefaults(1);
    RefreshSetToList();
    ResetJoySimM();
    RefreshJoySimMToList();
}

void KeySetMgr::ResetShortcutKey()
{
    ResetShortcutKeyData();
    RefreshShortcutKeyToList();
}

int KeySetMgr::Save()
{
    // The record has to hold the new bindings before the game input is told to read its keys
    // again; swapped, it would load the previous ones.
    StoreKeysToConfig();
    GameInput::ReloadCustomKeys();
    return 1;
}

const script::MemberTable& KeySetMgr::scriptMemberTable()
{
    using M = script::Members<KeySetMgr>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<KeySetMgr, Item>({
        M::method("SetSelect",
                  [](KeySetMgr& k, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      k.SetSelect(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(kind, row) selects the cell whose binding the next released key or button takes: kind 0 input "
                 "keyboard, 1 input joystick, 2 shortcut keyboard, 3 shortcut joystick, 4 joystick mouse; row -1 "
                 "ends the selection"),
        M::method("DI_ONKEYUP",
                  [](KeySetMgr& k, MemberArgs& a)
                  {
                      if (a.count() < 2)
                      {
                          ixprobe::getInstance()->trace("KeyDefine::DI_ONKEYDOWN Not enough args.\n");
                          return Ret::err();
                      }
                      k.ChangeKey(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(code, device) a released key (device 0) or joystick button (device 1), as the game input "
                 "reports it: bound to the selected cell, taken from any other slot of its device; then the "
                 "item's ClearSelect runs"),
        M::method("ResetKeyboard",
                  [](KeySetMgr& k, MemberArgs&)
                  {
                      k.ResetKeyboard();
                      return Ret::ok();
                  })
            .doc("() the input conversions' keyboard keys back to their defaults (not saved)"),
        M::method("ResetStick",
                  [](KeySetMgr& k, MemberArgs&)
                  {
                      k.ResetStick();
                      return Ret::ok();
                  })
            .doc("() the input conversions' and joystick mouse's buttons back to their defaults (not saved)"),
        M::method("ResetShortcutKey",
                  [](KeySetMgr& k, MemberArgs&)
                  {
                      k.ResetShortcutKey();
                      return Ret::ok();
                  })
            .doc("() the shortcuts listed in shortcutkey back to their defaults (not saved)"),
        M::method("Save", [](KeySetMgr& k, MemberArgs&) { return Ret::integer(k.Save()); })
            .doc("() writes every binding to the settings file and has the game input read them; 1"),
        M::event("ClearSelect", "run on the item after a key or button was bound"),
    });
    return t;
}

const script::MemberTable& KeyReceiver::scriptMemberTable()
{
    using M = script::Members<KeyReceiver>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<KeyReceiver, Item>({
        M::method("DI_ONKEYUP",
                  [](KeyReceiver& k, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      script::ARGS args;
                      // Arguments past the second are handed on too, in their order, so the page's
                      // procedure sees the same list as this method did.
                      for (int i = 0; i < a.count(); ++i)
                          args.add(a.value(i).get());
                      k.scriptprc("DI_ONKEYUP", args);
                      return Ret::ok();
                  })
            .doc("(code, device, ...) runs the item's own procedure DI_ONKEYUP with the same arguments (the "
                 "page defines it); fewer than two arguments run nothing"),
    });
    return t;
}
