// Native dialog controls placed by scripts into a debug page.
#include "wnddlgitem.h"

#include <strings.h>

#include "ixprobe.h"
#include "webpage.h"
#include "window.h"
#include "wincontrols.h"
#include "winerror.h"
#include "xevent.h"
#include "xmswndui.h"
#include "xmswnduserdata.h"

// Lets page scripts put real Windows controls into a debug page and work them. A script picks a
// kind, and CreateWndItem asks the parents for the page's window with an event, creates the child
// window there, places it and stores the item's address on it. Text and rectangle are kept in
// members, so they can be set before the control exists; once it does, the setters also pass them
// to the window. A null m_control means no control has been made, and code that needs the window
// tests it first. COUNTER supplies the control ids, from 10001 up.
int WndDlgItem::COUNTER = 10000;

namespace
{
// Setting and clearing the item's address must use this same key, or a stale pointer stays on the
// window.
constexpr const char* kItemKey = "THISITEMPTR";

struct Kind
{
    const char* name;
    const char* windowClass;
    DWORD exStyle;
    DWORD style;
    // The window class has to be registered by InitCommonControls before CreateWindowExA can find
    // it.
    bool commonControl;
};

// Each control is a visible child (0x50000000) of the page.
const Kind kKinds[] = {
    {"button", "BUTTON", 0x188, 0x50000000, false},
    {"radio", "BUTTON", 0x188, 0x50000009, false},
    {"checkbox", "BUTTON", 0x188, 0x50000003, false},
    {"text", "STATIC", 0, 0x5000000C, false},
    {"line", "STATIC", 0, 0x50000011, false},
    {"edit", "EDIT", 0x200, 0x50000004, false},
    {"list", "LISTBOX", 0x20000, 0x50210100, false},
    {"listctr", "SysListView32", 0, 0x50B10001, true},
};

const Kind* findKind(const std::string& name)
{
    // The whole name must match but case does not count, so "Button" finds the "button" row. An
    // unknown or empty name gives nullptr, which CreateWndItem reports.
    for (const Kind& k : kKinds)
        if (strcasecmp(k.name, name.c_str()) == 0)
            return &k;
    return nullptr;
}
} // namespace

WndDlgItem::WndDlgItem() : m_id(++COUNTER) {}

WndDlgItem::~WndDlgItem()
{
    // Clears the stored address so that a window outliving this item no longer leads to freed
    // memory.
    if (m_control)
        xmswnduserdata::setUserData(m_control, kItemKey, 0, 0);
}

void WndDlgItem::setSrc(const char* text)
{
    m_text = text ? text : "";
    if (m_control)
        SetWindowTextA(m_control, m_text.c_str());
}

bool WndDlgItem::OnDelete()
{
    if (m_control)
    {
        // The link is cut first, because the two calls below send messages to the window, and
        // nothing handling them should reach this item through the key.
        xmswnduserdata::setUserData(m_control, kItemKey, 0, 0);
        // Minimising shows a hidden window: it is hidden after.
        CloseWindow(m_control);
        ShowWindow(m_control, SW_HIDE);
    }
    return true;
}

void WndDlgItem::setAutoRect(const char* x, const char* y, const char* width, const char* height)
{
    m_rect[0] = x ? x : "";
    m_rect[1] = y ? y : "";
    m_rect[2] = width ? width : "";
    m_rect[3] = height ? height : "";
    if (m_control)
        xmswndui::SetWndAutoRect(m_control, m_rect[0].c_str(), m_rect[1].c_str(), m_rect[2].c_str(),
                                 m_rect[3].c_str());
}

void WndDlgItem::CreateWndItem()
{
    // A control is made once. Choosing another kind later does not replace it.
    if (m_control)
        return;
    Event e(DebugPage::EVENT_FINDNATIVEWND(), 0, 0);
    // The answering parent leaves the address of its window handle in lParam; zero means that none
    // answered.
    if (!outEventToParent(&e, false) || e.lParam == 0)
    {
        alert("未发现 hwnd");
        return;
    }
    m_page = *reinterpret_cast<HWND*>(e.lParam);
    const Kind* kind = findKind(m_kind);
    HWND control = nullptr;
    // With no matching row, control stays null, so the trace here is followed by the alert below.
    if (!kind)
        ixprobe::getInstance()->trace("错误的按钮类型:%s", m_kind.c_str());
    else
    {
        if (kind->commonControl)
            InitCommonControls();
        // The control starts as one pixel at the origin and gets its real place from
        // SetWndAutoRect below. For a child window the menu argument carries the control id, which
        // GetDlgCtrlID later returns.
        control = CreateWindowExA(kind->exStyle, kind->windowClass, m_text.empty() ? " " : m_text.c_str(),
                                  kind->style, 0, 0, 1, 1, m_page,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(m_id)), Window::gethInstance(),
                                  nullptr);
    }
    if (!control)
    {
        alert("CreateWndItem 错误：%s err=%d %x", m_kind.c_str(), static_cast<int>(GetLastError()),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_page)));
        return;
    }
    // Set only after success, so a failed attempt can be repeated.
    m_control = control;
    xmswndui::SetWndAutoRect(m_control, m_rect[0].c_str(), m_rect[1].c_str(), m_rect[2].c_str(), m_rect[3].c_str());
    const uint64_t self = reinterpret_cast<uintptr_t>(this);
    // The address travels as two 32-bit halves, low half first: 0x00007FF612345678 is stored as
    // 0x12345678 and 0x00007FF6.
    xmswnduserdata::setUserData(m_control, kItemKey, static_cast<uint32_t>(self), static_cast<uint32_t>(self >> 32));
}

int WndDlgItem::getCheck() const
{
    // The -1 keeps "no control" apart from "unchecked"; the script's GetCheck turns it into an
    // error.
    if (!m_control)
        return -1;
    return static_cast<int>(IsDlgButtonChecked(m_page, GetDlgCtrlID(m_control)));
}

bool WndDlgItem::setCheck(bool on)
{
    if (!m_control)
        return false;
    CheckDlgButton(m_page, GetDlgCtrlID(m_control), on ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

// Reads the window and not m_text, so what the user typed is returned. The buffer holds 511 bytes
// and a terminator; longer text is cut.
std::string WndDlgItem::getControlText() const
{
    if (!m_control)
        return {};
    char text[512] = {};
    GetWindowTextA(m_control, text, sizeof text);
    return text;
}

const script::MemberTable& WndDlgItem::scriptMemberTable()
{
    using M = script::Members<WndDlgItem>;
    using script::MemberArgs;
    using script::Ret;
    auto buttonStyle = [](WndDlgItem& w, MemberArgs& a)
    {
        // The kind is set before creation because a control already made is not remade. Any other
        // argument count leaves the kind as it was and goes on to create.
        if (a.count() == 1)
            w.setKind(std::string(a.text(0)).c_str());
        w.CreateWndItem();
        return Ret::ok();
    };
    static const script::MemberTable t = script::MemberTable::make<WndDlgItem, Item>({
        M::event("OnClick", "() the native control was clicked"),
        M::method("buttonstyle", buttonStyle).doc("(kind) the kind of native control the item makes (\"button\", \"radio\", \"check\", \"text\", \"edit\", \"list\"...) and makes it"),
        M::method("ID",
                  [](WndDlgItem& w, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          w.setControlId(static_cast<int>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(number) the control's number in its dialog page"),
        M::method("GetCheck",
                  [](WndDlgItem& w, MemberArgs&)
                  {
                      const int check = w.getCheck();
                      return check < 0 ? Ret::err() : Ret::integer(check);
                  }).doc("() 1 when the check box or radio button is checked, else 0"),
        M::method("SetCheck",
                  [](WndDlgItem& w, MemberArgs& a)
                  {
                      if (!w.getControl())
                          return Ret::err();
                      // Without an argument the state stays unchanged, yet the call still
                      // succeeds.
                      if (a.count() >= 1)
                          w.setCheck(a.toLong(0) != 0);
                      return Ret::ok();
                  }).doc("(on) checks or clears the check box or radio button"),
        M::method("SetWndAutoRect",
                  [](WndDlgItem& w, MemberArgs& a)
                  {
                      // Fewer than four arguments change nothing and raise no error.
                      if (a.count() >= 4)
                          w.setAutoRect(std::string(a.text(0)).c_str(), std::string(a.text(1)).c_str(),
                                        std::string(a.text(2)).c_str(), std::string(a.text(3)).c_str());
                      return Ret::ok();
                  }).doc("(x, y, width, height) the control's place and size in the page, in pixels or percentages"),
        M::getter("src", [](WndDlgItem& w) { return Ret::text(w.getControlText()); }).doc("the control's text"),
        M::setter("buttonstyle",
                  [](WndDlgItem& w, MemberArgs& a)
                  {
                      w.setKind(std::string(a.text(0)).c_str());
                      w.CreateWndItem();
                      return true;
                  }).doc("as buttonstyle(kind)"),
    });
    return t;
}
