// The debug page: an item hosting a dialog page of the trace service, into
// which the native control items are put.
#include "ixprobe.h"
#include "webpage.h"
#include "wnddlgitem.h"
#include "window.h"
#include "winwindow.h"
#include "xevent.h"
#include "xmswndui.h"
#include "xmswnduserdata.h"

namespace
{
// These are the Win32 values of WM_INITDIALOG, WM_COMMAND and WM_TIMER.
constexpr UINT kInitDialog = 0x110;
constexpr UINT kCommand = 0x111;
constexpr UINT kTimer = 0x113;
} // namespace

// The id is drawn once and kept in a static, so a sender and OnEvent compare the same number.
uint32_t DebugPage::EVENT_FINDNATIVEWND()
{
    static const uint32_t id = Event::ONLYID();
    return id;
}

void DebugPage::setSrc(const char* name)
{
    // The first page made stays: later names are ignored. If addDebugPage gave null, the next call
    // tries again.
    if (m_dialogWindow)
        return;
    registerLumoDialogs();
    void* page = ixprobe::getInstance()->addDebugPage(Window::gethInstance(), name ? name : "", kDialogId,
                                                      reinterpret_cast<void*>(&debugPageDialogProc));
    m_dialogWindow = static_cast<HWND>(page);
}

void DebugPage::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    // Refits the window on every tenth update only: 20 does, 25 does not.
    if (updateCount % 10 == 0 && m_dialogWindow)
        applyAutoSize(m_dialogWindow, false);
}

bool DebugPage::OnEvent(uint32_t message, Event* e)
{
    if (e && message == EVENT_FINDNATIVEWND())
    {
        // Hands over the address of the handle, not the handle, so the receiver must read through
        // it and may find null before setSrc has run.
        e->lParam = reinterpret_cast<intptr_t>(&m_dialogWindow);
        e->result = 1;
        return true;
    }
    return false;
}

LRESULT debugPageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message)
    {
    case kInitDialog:
    case kTimer:
        return 1;
    case kCommand:
    {
        // The control's id is the low 16 bits of wParam: 0x000103E9 gives 0x3E9, or 1001.
        HWND control = GetDlgItem(window, static_cast<int>(wParam & 0xFFFF));
        if (!control)
            return 1;
        const int64_t stored = xmswnduserdata::getUserData(control, "THISITEMPTR");
        if (auto* item = reinterpret_cast<Item*>(static_cast<intptr_t>(stored)))
        {
            // Holds the item while OnClick runs, as the script may drop the last other reference
            // to it.
            script::VREFT<Item> keep(item);
            item->scriptprc("OnClick");
        }
        return 1;
    }
    default:
        return 0;
    }
}

void _InitSomeCtrl()
{
    script::ScrivoObject::addClass("WndDlgItem", new WndDlgItem());
    script::ScrivoObject::addClass("DebugPage", new DebugPage());
}

const script::MemberTable& DebugPage::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<DebugPage, Item>({});
    return t;
}
