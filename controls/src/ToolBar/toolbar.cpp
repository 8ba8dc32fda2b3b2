// The tool bar: slots of icons laid out in a grid over a background, the
// script members of "ToolBar", and the register of tool bars.
#include "ToolBar/toolbar.h"

#include <algorithm>
#include <cstring>

#include "common/livechild.h"
#include "scrivomembers.h"
#include "system.h"

// ---- Register ----

std::vector<CToolBar*> CToolBarManagement::m_ToolBarList;

namespace
{
// The object holds no data of its own: the list is a static member, so every caller works on the
// same register whichever instance it goes through.
CToolBarManagement g_toolBarManagement;
// Tool bars destroyed during the process's exit may outlive the list.
bool g_toolBarListGone = false;
// Statics of one source file are destroyed in reverse order of definition. This guard is defined
// after m_ToolBarList, so it goes first and raises the flag while the list still exists. The flag
// is a plain bool without a destructor, so it stays readable for tool bars destroyed later still.
// Moving the guard above the list would break this.
struct ToolBarListGuard
{
    ~ToolBarListGuard() { g_toolBarListGone = true; }
} g_toolBarListGuard;
} // namespace

CToolBarManagement* CToolBarManagement::GetInstance()
{
    return &g_toolBarManagement;
}

// Init calls this as its last step, so a tool bar that was only constructed or copied cannot be
// found by ID or name.
void CToolBarManagement::AddToolBar(CToolBar* bar)
{
    if (bar && !g_toolBarListGone)
        m_ToolBarList.push_back(bar);
}

void CToolBarManagement::RemoveToolBar(CToolBar* bar)
{
    // The destructor comes through here, possibly after the list has been destroyed; touching the
    // vector then would be undefined behaviour.
    if (g_toolBarListGone)
        return;
    // std::remove moves the entries to keep to the front and erase cuts off the rest, so all
    // entries of this bar go in one pass and the others keep their order. A bar that was never
    // registered changes nothing.
    m_ToolBarList.erase(std::remove(m_ToolBarList.begin(), m_ToolBarList.end(), bar), m_ToolBarList.end());
}

CToolBar* CToolBarManagement::FindToolBar(unsigned id)
{
    if (g_toolBarListGone)
        return nullptr;
    // A bar marked as destroyed can still be listed, because it leaves the list only in its
    // destructor; hence the isDestroyed test. When two bars share an ID, the one registered first
    // wins.
    for (CToolBar* bar : m_ToolBarList)
        if (!bar->isDestroyed() && bar->GetID() == id)
            return bar;
    return nullptr;
}

CToolBar* CToolBarManagement::FindToolBar(const char* name)
{
    // The null test must come before the loop: comparing a std::string with a null pointer is
    // undefined.
    if (!name || g_toolBarListGone)
        return nullptr;
    // GetName returns a std::string, so this compares the text, case included, and not the
    // pointers.
    for (CToolBar* bar : m_ToolBarList)
        if (!bar->isDestroyed() && bar->GetName() == name)
            return bar;
    return nullptr;
}

void CToolBarManagement::ShowToolBar(unsigned id)
{
    // An unknown ID is silently ignored, as in the three methods that follow.
    if (CToolBar* bar = FindToolBar(id))
        bar->setVisible(true);
}

void CToolBarManagement::ShowToolBar(const char* name)
{
    if (CToolBar* bar = FindToolBar(name))
        bar->setVisible(true);
}

void CToolBarManagement::HideToolBar(unsigned id)
{
    if (CToolBar* bar = FindToolBar(id))
        bar->setVisible(false);
}

void CToolBarManagement::HideToolBar(const char* name)
{
    if (CToolBar* bar = FindToolBar(name))
        bar->setVisible(false);
}

// ---- Tool bar ----

CToolBar::CToolBar(const CToolBar& other)
    : Item(), m_vIcon(other.m_vIcon), m_nID(other.m_nID), m_nIconMaxCount(other.m_nIconMaxCount),
      m_nIconColCount(other.m_nIconColCount), m_nIconWidth(other.m_nIconWidth),
      m_nIconHeight(other.m_nIconHeight), m_nGridWidth(other.m_nGridWidth), m_nGridHeight(other.m_nGridHeight),
      m_nDataOnState(other.m_nDataOnState), m_nDataOutState(other.m_nDataOutState),
      m_nMouseKeyState(other.m_nMouseKeyState), m_strName(other.m_strName), m_pBkImage(other.m_pBkImage)
{
}

// The Item base is not assigned, so this bar keeps its own position, size and children. The copied
// pointers still refer to the other bar's children; LiveChildOf does not find them among this
// bar's own, so iconAt and GetBkImage answer null for them.
CToolBar& CToolBar::operator=(const CToolBar& other)
{
    if (this == &other)
        return *this;
    m_vIcon = other.m_vIcon;
    m_nID = other.m_nID;
    m_nIconMaxCount = other.m_nIconMaxCount;
    m_nIconColCount = other.m_nIconColCount;
    m_nIconWidth = other.m_nIconWidth;
    m_nIconHeight = other.m_nIconHeight;
    m_nGridWidth = other.m_nGridWidth;
    m_nGridHeight = other.m_nGridHeight;
    m_nDataOnState = other.m_nDataOnState;
    m_nDataOutState = other.m_nDataOutState;
    m_nMouseKeyState = other.m_nMouseKeyState;
    m_strName = other.m_strName;
    m_pBkImage = other.m_pBkImage;
    return *this;
}

CToolBar::~CToolBar()
{
    // The list holds plain pointers, so clearing it deletes no icon.
    m_vIcon.clear();
    CToolBarManagement::GetInstance()->RemoveToolBar(this);
}

// Every access to a slot goes through here, so an index past the end and an icon that a script has
// deleted both come back as null. Callers must test the result and should not keep it across calls
// that may run scripts.
CIcon* CToolBar::iconAt(size_t k)
{
    return k < m_vIcon.size() ? LiveChildOf(this, m_vIcon[k]) : nullptr;
}

std::vector<CIcon*> CToolBar::GetIcons()
{
    // The result has one entry per slot, with null for a gone icon, so an index in it is also the
    // index AddIcon takes.
    std::vector<CIcon*> icons(m_vIcon.size());
    for (size_t k = 0; k < m_vIcon.size(); ++k)
        icons[k] = iconAt(k);
    return icons;
}

Item* CToolBar::GetBkImage()
{
    return LiveChildOf(this, m_pBkImage);
}

// The size is read again and the icon looked up again on each round, so f may delete icons or
// change the list; range iterators could be left dangling by that. Slots whose icon is gone are
// skipped.
template <class F> void CToolBar::forEachIcon(F f)
{
    // An icon's operation may run scripts that change the list: walk by index.
    for (size_t k = 0; k < m_vIcon.size(); ++k)
        if (CIcon* icon = iconAt(k))
            f(icon);
}

// Searches in slot order and returns the first live match, so with duplicate IDs or names the
// later icons cannot be reached by key.
CIcon* CToolBar::findIcon(IconKey key)
{
    if (key.m_byName && !key.m_name)
        return nullptr;
    for (size_t k = 0; k < m_vIcon.size(); ++k)
    {
        CIcon* icon = iconAt(k);
        if (icon && (key.m_byName ? icon->GetName() == key.m_name : icon->GetID() == key.m_id))
            return icon;
    }
    return nullptr;
}

// The grid size serves both as the margin before the first slot and as the gap between slots. With
// 30 by 30 icons and a 5 by 5 grid, column 2, row 1 lands at x = 35 * 2 + 5 = 75 and y = 35 * 1 +
// 5 = 40.
void CToolBar::placeIcon(CIcon* icon, unsigned column, unsigned row) const
{
    const unsigned x = (m_nIconWidth + m_nGridWidth) * column + m_nGridWidth;
    const unsigned y = (m_nIconHeight + m_nGridHeight) * row + m_nGridHeight;
    icon->setPos(static_cast<int>(x), static_cast<int>(y));
}

// Places the slots again from the stored sizes and column count, so callers must store the new
// values first. With 3 columns, slot 4 comes to column 1, row 1; with a column count of 0 the row
// never advances and all slots stand in one line.
void CToolBar::relayout()
{
    unsigned column = 0, row = 0;
    for (size_t k = 0; k < m_vIcon.size(); ++k)
    {
        if (CIcon* icon = iconAt(k))
            placeIcon(icon, column, row);
        // The column advances for a gone icon too, which leaves its place blank and keeps the
        // other icons where their index puts them.
        ++column;
        if (m_nIconColCount > 0 && column >= m_nIconColCount)
        {
            column = 0;
            ++row;
        }
    }
}

// Sets the bar's fields first, because the slot loop below reads the sizes, the column count and
// the mouse key state from them. The bar enters the register last, when its slots are in place.
void CToolBar::Init(unsigned id, const char* name, unsigned x, unsigned y, unsigned width, unsigned height,
                    unsigned iconWidth, unsigned iconHeight, unsigned gridWidth, unsigned gridHeight,
                    unsigned iconMaxCount, unsigned iconColCount, unsigned dataOnState, unsigned dataOutState,
                    unsigned mouseKeyState)
{
    SetPosition(x, y);
    SetSize(width, height);
    m_nID = id;
    m_strName = name ? name : "";
    m_nIconWidth = iconWidth;
    m_nIconHeight = iconHeight;
    m_nGridWidth = gridWidth;
    m_nGridHeight = gridHeight;
    // A count of 0 is raised to 1, so the loop below runs at least once.
    m_nIconMaxCount = iconMaxCount ? iconMaxCount : 1;
    m_nIconColCount = iconColCount;
    m_nDataOnState = dataOnState;
    m_nDataOutState = dataOutState;
    m_nMouseKeyState = mouseKeyState;

    // The background is the first child, below the icons.
    m_pBkImage = __NEW(__FILE__, __LINE__, "img3d", this, true);
    for (unsigned n = 0; n < m_nIconMaxCount; ++n)
    {
        auto* icon = dynamic_cast<CIcon*>(__NEW(__FILE__, __LINE__, "Icon", this, true));
        // The cast gives null both when nothing was created and when the new item is no CIcon; the
        // bar then keeps the slots made so far.
        if (!icon)
            break;
        // The slot starts without pictures and with fixed values; the bar's own data states are
        // not passed here but reach the icon when AddIcon fills the slot.
        icon->Init("", "", static_cast<int>(m_nIconWidth), static_cast<int>(m_nIconHeight), 1u, 1u, 4u, 0u, 0,
                   int64_t(1000), 1u);
        icon->SetMouseKeyState(m_nMouseKeyState);
        // The list size before the push is the index this icon is about to get. With 3 columns,
        // index 7 goes to column 7 % 3 = 1, row 7 / 3 = 2. A column count of 0 means a single row
        // and needs its own branch, as it would otherwise be a division by zero.
        const unsigned k = static_cast<unsigned>(m_vIcon.size());
        if (m_nIconColCount == 0)
            placeIcon(icon, k, 0);
        else
            placeIcon(icon, k % m_nIconColCount, k / m_nIconColCount);
        m_vIcon.push_back(icon);
    }
    CToolBarManagement::GetInstance()->AddToolBar(this);
}

// Sets up the icon already standing in the slot instead of creating one, so the slot keeps its
// position and its place in the list. A slot whose icon has been deleted stays empty. The icon
// takes its size and data states from the bar.
void CToolBar::AddIcon(unsigned index, unsigned iconId, const char* iconName, const char* image1,
                       const char* image2, unsigned iconState, unsigned coolDownState, unsigned coolDownStyle,
                       int64_t coolDownTime, unsigned coolDownCount)
{
    CIcon* icon = iconAt(index);
    if (!icon)
        return;
    icon->InitIcon(image1, image2, static_cast<int>(m_nIconWidth), static_cast<int>(m_nIconHeight),
                   m_nDataOnState, m_nDataOutState, iconState, coolDownState, static_cast<int>(coolDownStyle),
                   coolDownTime, coolDownCount);
    icon->SetInfo(iconId, iconName);
}

void CToolBar::AddIcon(unsigned index, unsigned iconId, const char* iconName, const char* image1,
                       const char* image2, int frameWidth, int frameHeight, int columns, int rows,
                       unsigned iconState, unsigned coolDownState, int64_t coolDownTime, unsigned coolDownCount,
                       unsigned aniIndex)
{
    CIcon* icon = iconAt(index);
    if (!icon)
        return;
    // Two sizes are passed: the frame size given by the caller and the bar's icon size. Swapping
    // the pairs would still compile, since all four are integers.
    icon->InitIcon(image1, image2, frameWidth, frameHeight, columns, rows, static_cast<int>(m_nIconWidth),
                   static_cast<int>(m_nIconHeight), m_nDataOnState, m_nDataOutState, iconState, coolDownState,
                   coolDownTime, coolDownCount, aniIndex);
    icon->SetInfo(iconId, iconName);
}

// Negative coordinates survive the unsigned parameters: a script's -10 arrives as 4294967286 and
// the cast turns it back into -10.
void CToolBar::SetPosition(unsigned x, unsigned y)
{
    setPos(static_cast<int>(x), static_cast<int>(y));
}

void CToolBar::SetSize(unsigned width, unsigned height)
{
    if (Item* bk = GetBkImage())
        bk->setSize(static_cast<int>(width), static_cast<int>(height));
    setSize(static_cast<int>(width), static_cast<int>(height));
}

void CToolBar::SetBkImage(const char* path)
{
    Item* bk = GetBkImage();
    if (!bk)
        return;
    bk->setSrc(path ? path : "");
    // The first Init calls SetSize before the background exists, so that call sizes only the bar;
    // here the background takes over the bar's current size.
    bk->setSize(getWidth(), getHeight());
}

void CToolBar::SetIconMaxCount(unsigned n)
{
    // With 5 slots, 3 is refused and the old value stays, while 0, 5 and 8 are stored.
    if (n != 0 && n < m_vIcon.size())
        return;
    m_nIconMaxCount = n;
}

void CToolBar::SetIconColCount(unsigned n)
{
    // An unchanged count skips the relayout, so icons that were moved by other means stay where
    // they are.
    if (n == m_nIconColCount)
        return;
    m_nIconColCount = n;
    relayout();
}

// The size is stored before the relayout because placeIcon derives the distance between slots from
// it. AddIcon also reads the stored size for icons filled later.
void CToolBar::SetIconSize(unsigned width, unsigned height)
{
    m_nIconWidth = width;
    m_nIconHeight = height;
    forEachIcon([&](CIcon* icon) { icon->SetSize(width, height); });
    relayout();
}

// Only the positions change; the icons keep their size.
void CToolBar::SetGridSize(unsigned gridWidth, unsigned gridHeight)
{
    m_nGridWidth = gridWidth;
    m_nGridHeight = gridHeight;
    relayout();
}

// IconKey converts implicitly from an unsigned or a const char*, so one method serves both kinds
// of lookup. The key only borrows the name pointer, which must stay valid until the call returns.
// The per-icon methods below work the same way.
void CToolBar::SetIconDataOnState(IconKey key, unsigned state)
{
    if (CIcon* icon = findIcon(key))
        icon->SetDataOnState(state);
}

void CToolBar::SetIconDataOutState(IconKey key, unsigned state)
{
    if (CIcon* icon = findIcon(key))
        icon->SetDataOutState(state);
}

void CToolBar::SetIconState(IconKey key, unsigned state)
{
    if (CIcon* icon = findIcon(key))
        icon->SetIconState(state);
}

void CToolBar::SetIconCoolDownState(IconKey key, int state)
{
    if (CIcon* icon = findIcon(key))
        icon->SetCoolDownState(static_cast<unsigned>(state));
}

void CToolBar::SetIconCoolDownStyle(IconKey key, int style)
{
    if (CIcon* icon = findIcon(key))
        icon->SetCoolDownStyle(style);
}

void CToolBar::SetIconCoolDownTime(IconKey key, int64_t ms)
{
    if (CIcon* icon = findIcon(key))
        icon->SetCoolDownTime(ms);
}

void CToolBar::SetIconCoolDownCount(IconKey key, unsigned count)
{
    if (CIcon* icon = findIcon(key))
        icon->SetCoolDownCount(count);
}

void CToolBar::SetIconRotateStartAngle(IconKey key, float degrees)
{
    if (CIcon* icon = findIcon(key))
        icon->SetRotateStartAngle(degrees);
}

void CToolBar::SetIconFontStyle(IconKey key, const char* font, int a, int b)
{
    if (CIcon* icon = findIcon(key))
        icon->SetFontStyle(font, a, b);
}

void CToolBar::SetIconFontColor(IconKey key, int color)
{
    if (CIcon* icon = findIcon(key))
        icon->SetFontColor(color);
}

void CToolBar::SetIconAccelerateKeyText(IconKey key, const char* text)
{
    if (CIcon* icon = findIcon(key))
        icon->SetAccelerateKeyText(text);
}

void CToolBar::SetIconCountText(IconKey key, int count)
{
    if (CIcon* icon = findIcon(key))
        icon->SetCountText(count);
}

// An answer of 0 can mean that the icon is not cooling down or that there is no such icon; callers
// that care must check for the icon separately.
int CToolBar::IsCoolDown(IconKey key)
{
    CIcon* icon = findIcon(key);
    return icon ? icon->IsCoolDown() : 0;
}

void CToolBar::StartIcon(IconKey key)
{
    if (CIcon* icon = findIcon(key))
        icon->StartIcon();
}

void CToolBar::StartIcon(IconKey key, int64_t elapsedMs)
{
    if (CIcon* icon = findIcon(key))
        icon->StartIcon(elapsedMs);
}

int CToolBar::GetIconCountTextNum(IconKey key)
{
    CIcon* icon = findIcon(key);
    return icon ? icon->GetCountTextNum() : 0;
}

// The icon stays in the list, so the indexes of the other slots do not shift and AddIcon can fill
// this slot again.
void CToolBar::DeleteIcon(IconKey key)
{
    if (CIcon* icon = findIcon(key))
        icon->SetIconState(4);
}

// Reaches the icons that are live now; the bar keeps no copy of the value. The same holds for the
// two font methods below.
void CToolBar::SetIconInvalidState(unsigned state)
{
    forEachIcon([&](CIcon* icon) { icon->SetInvalidState(state); });
}

void CToolBar::SetFontStyle(const char* font, int a, int b)
{
    forEachIcon([&](CIcon* icon) { icon->SetFontStyle(font, a, b); });
}

void CToolBar::SetFontColor(int color)
{
    forEachIcon([&](CIcon* icon) { icon->SetFontColor(color); });
}

// The bar stores the state as well, so its own field agrees with what the icons were given.
void CToolBar::SetMouseKeyState(unsigned state)
{
    forEachIcon([&](CIcon* icon) { icon->SetMouseKeyState(state); });
    m_nMouseKeyState = state;
}

void CToolBar::Clear()
{
    forEachIcon([](CIcon* icon) { icon->SetIconState(4); });
}

// ---- Script members of "ToolBar" ----

namespace
{
using M = script::Members<CToolBar>;
using script::MemberArgs;
using script::Ret;

// The member names, interned in this order when the first call builds the
// member table.
void internNames()
{
    // A function-local static is initialised once, on the first call; later calls only pass the
    // check. The bool exists to give the lambda something to initialise.
    static const bool interned = []
    {
        for (const char* name :
             {"Init", "AddIcon", "SetPosition", "SetSize", "SetBkImage", "SetIconMaxCount", "SetIconColCount",
              "SetIconSize", "SetGridSize", "SetIconDataOnState", "SetIconDataOutState", "SetIconState",
              "SetIconInvalidState", "SetIconCoolDownState", "SetIconCoolDownStyle", "SetIconCoolDownTime",
              "SetIconCoolDownCount", "SetIconRotateStartAngle", "SetFontStyle", "SetIconFontStyle",
              "SetFontColor", "SetIconFontColor", "SetIconCountText", "SetMouseKeyState", "Clear",
              "DeleteIcon"})
            System::hascord(name, -1);
        return true;
    }();
    (void)interned;
}

// A negative argument wraps round to a large value: slot -1 becomes 4294967295, which iconAt finds
// past the end of the list, so AddIcon does nothing.
unsigned u(const MemberArgs& a, int i)
{
    return static_cast<unsigned>(a.toLong(i));
}

// Keeps 32 bits also where long is wider, and keeps the sign of values that fit.
int i32(const MemberArgs& a, int i)
{
    return static_cast<int>(a.toLong(i));
}

// Makes an owned, null-terminated copy. When used as str(a, i).c_str() inside a call, the
// temporary lives until that call's full expression ends, so the pointer must not be stored beyond
// it.
std::string str(const MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// The icon key of a script call: an ID when the first argument's integer
// value is above 0, else the first argument's text as a name. f is called
// with either.
template <class F> void withKey(const MemberArgs& a, F f)
{
    // An argument of 7 looks for ID 7, while 0 or -3 is taken as a name, so a script cannot
    // address an icon by the ID 0. Since f is called with an unsigned in one branch and a const
    // char* in the other, it has to be a generic lambda.
    const long id = a.toLong(0);
    if (id > 0)
        f(static_cast<unsigned>(id));
    else
        f(str(a, 0).c_str());
}

// A method of exactly n arguments; another count fails and changes nothing.
#define TOOLBAR_METHOD(name, n, body)                                                                        \
    M::method(name,                                                                                          \
              [](CToolBar& bar, MemberArgs& a)                                                               \
              {                                                                                              \
                  if (a.count() != (n))                                                                      \
                      return Ret::err();                                                                     \
                  body;                                                                                      \
                  return Ret::ok();                                                                          \
              })
// A per-icon method of (key, integer).
#define TOOLBAR_KEYED(name, Member, conv)                                                                    \
    TOOLBAR_METHOD(name, 2, withKey(a, [&](auto key) { bar.Member(key, conv); }))
} // namespace

// Returns the one table shared by all tool bars. Each entry converts the script's arguments and
// calls the method of CToolBar; the macros check the argument count before anything on the bar is
// touched.
const script::MemberTable& CToolBar::scriptMemberTable()
{
    // The table is built on the first dispatch.
    internNames();
    // The script's Init gives only the ID and name; the rest is fixed here: a bar of 500 by 100 at
    // (0, 0) with one 30 by 30 slot, which the grid of 5 puts at (5, 5). AddIcon likewise fixes
    // the states and cool-down values that scripts do not pass.
    static const script::MemberTable t = script::MemberTable::make<CToolBar, Item>({
        TOOLBAR_METHOD("Init", 2,
                       bar.Init(u(a, 0), str(a, 1).c_str(), 0, 0, 500, 100, 30, 30, 5, 5, 1, 0, 1, 1, 1)).doc("(id, name) makes the tool bar's background and its empty icon slots; call it once"),
        TOOLBAR_METHOD("AddIcon", 5,
                       bar.AddIcon(u(a, 0), u(a, 1), str(a, 2).c_str(), str(a, 3).c_str(), str(a, 4).c_str(), 4u,
                                   0u, 0u, int64_t(1000), 1u)).doc("(slot, id, name, picture, cover) puts an icon into the slot: its id, name, picture and cool-down cover"),
        TOOLBAR_METHOD("SetPosition", 2, bar.SetPosition(u(a, 0), u(a, 1))).doc("(x, y) moves the tool bar"),
        TOOLBAR_METHOD("SetSize", 2, bar.SetSize(u(a, 0), u(a, 1))).doc("(width, height) sizes the tool bar and its background"),
        TOOLBAR_METHOD("SetBkImage", 1, bar.SetBkImage(str(a, 0).c_str())).doc("(file) the background picture"),
        TOOLBAR_METHOD("SetIconMaxCount", 1, bar.SetIconMaxCount(u(a, 0))).doc("(count) how many slots the tool bar has"),
        TOOLBAR_METHOD("SetIconColCount", 1, bar.SetIconColCount(u(a, 0))).doc("(count) how many slots stand in one row"),
        TOOLBAR_METHOD("SetIconSize", 2, bar.SetIconSize(u(a, 0), u(a, 1))).doc("(width, height) the size of each icon"),
        TOOLBAR_METHOD("SetGridSize", 2, bar.SetGridSize(u(a, 0), u(a, 1))).doc("(width, height) the room between the slots"),
        TOOLBAR_KEYED("SetIconDataOnState", SetIconDataOnState, u(a, 1)).doc("(icon, state) as the icon's SetDataOnState, for the icon of that id or name"),
        TOOLBAR_KEYED("SetIconDataOutState", SetIconDataOutState, u(a, 1)).doc("(icon, state) as the icon's SetDataOutState, for the icon of that id or name"),
        TOOLBAR_KEYED("SetIconState", SetIconState, u(a, 1)).doc("(icon, state) as the icon's SetIconState, for the icon of that id or name"),
        TOOLBAR_METHOD("SetIconInvalidState", 1, bar.SetIconInvalidState(u(a, 0))).doc("(state) as the icon's SetInvalidState, for every icon"),
        TOOLBAR_KEYED("SetIconCoolDownState", SetIconCoolDownState, i32(a, 1)).doc("(icon, on) as the icon's SetCoolDownState, for the icon of that id or name"),
        TOOLBAR_KEYED("SetIconCoolDownStyle", SetIconCoolDownStyle, i32(a, 1)).doc("(icon, style) as the icon's SetCoolDownStyle, for the icon of that id or name"),
        // The time is the 32-bit integer value, widened with its sign.
        TOOLBAR_KEYED("SetIconCoolDownTime", SetIconCoolDownTime, static_cast<int64_t>(i32(a, 1))).doc("(icon, ms) as the icon's SetCoolDownTime, for the icon of that id or name"),
        TOOLBAR_KEYED("SetIconCoolDownCount", SetIconCoolDownCount, u(a, 1)).doc("(icon, count) as the icon's SetCoolDownCount, for the icon of that id or name"),
        TOOLBAR_KEYED("SetIconRotateStartAngle", SetIconRotateStartAngle, static_cast<float>(a.toDouble(1))).doc("(icon, degrees) as the icon's SetRotateStartAngle, for the icon of that id or name"),
        TOOLBAR_METHOD("SetFontStyle", 3, bar.SetFontStyle(str(a, 0).c_str(), i32(a, 1), i32(a, 2))).doc("(face, width, height) the texts' font on every icon"),
        TOOLBAR_METHOD("SetIconFontStyle", 4,
                       withKey(a, [&](auto key) { bar.SetIconFontStyle(key, str(a, 1).c_str(), i32(a, 2), i32(a, 3)); })).doc("(icon, face, width, height) the texts' font on the icon of that id or name"),
        TOOLBAR_METHOD("SetFontColor", 1, bar.SetFontColor(i32(a, 0))).doc("(colour) the texts' colour on every icon"),
        TOOLBAR_KEYED("SetIconFontColor", SetIconFontColor, i32(a, 1)).doc("(icon, colour) the texts' colour on the icon of that id or name"),
        TOOLBAR_KEYED("SetIconCountText", SetIconCountText, i32(a, 1)).doc("(icon, count) the number drawn in the corner of the icon of that id or name"),
        TOOLBAR_METHOD("SetMouseKeyState", 1, bar.SetMouseKeyState(u(a, 0))).doc("(state) as the icon's SetMouseKeyState, for every icon"),
        M::method("Clear",
                  [](CToolBar& bar, MemberArgs&)
                  {
                      // This entry is written without the macro and does not look at its
                      // arguments, so a call with any number of them succeeds.
                      bar.Clear();
                      return Ret::ok();
                  }).doc("() empties every slot"),
        TOOLBAR_METHOD("DeleteIcon", 1, withKey(a, [&](auto key) { bar.DeleteIcon(key); })).doc("(icon) empties the slot of the icon of that id or name"),
    });
    return t;
}
