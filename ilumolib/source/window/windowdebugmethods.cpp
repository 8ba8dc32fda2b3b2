// The window's debugging methods: the debug window embedded in the window,
// the debug keys, the item register, memory probes and logs, shared blocks,
// the watch on a method id and a simulated fault.
#include <csignal>
#include <string>
#include <vector>

#include "itemdiag.h"
#include "ixkeel.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "lumoexports.h"
#include "system.h"
#include "window.h"
#include "xmswndui.h"

using script::MemberArgs;
using script::MemberEntry;
using script::Ret;

namespace
{
using M = script::Members<Window>;

// From here on the window shows only the debug window: the flip switch
// keeps it from painting its items. Once per process.
Ret onlySystemWnd(Window& w, MemberArgs&)
{
    if (Window::NOFLIP)
        return Ret::ok();
    Window::NOFLIP = true;
    HWND window = w.getHWnd();
    Window::DEBUGWND = static_cast<HWND>(ixprobe::getInstance()->attachDebugWindow("lumo ", window, 1));
    HWND debug = Window::DEBUGWND;
    if (!debug)
        return Ret::ok();
    w.setWndSize(640, 480, true);
    w.setSize(640, 480);
    xmswndui::SetWndAutoRect(debug, "0", "0", "100%", "100%");
    setWindowBorder(debug, "no");
    SetParent(debug, window);
    changeWindowStyle(debug, static_cast<LONG>(WS_POPUP), static_cast<LONG>(WS_CHILD), 0);
    applyAutoSize(window, false);
    w.scriptprc("OnDebugWndCreated");
    return Ret::ok();
}

Ret openDebugKey(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int on = static_cast<int>(a.toLong(0));
    Window::DEBUGKEYS = on != 0;
    g_AllowDebugWnd = on;
    ixprobe::getInstance()->trace("设置允许调试窗口:%d\r\n", on);
    return Ret::ok();
}

// With the debug keys on the fault is real, so the crash reporter sees it;
// otherwise only the alert shows.
Ret simulateFault(Window& w, MemberArgs&)
{
    w.alert("模拟非法\n");
    if (Window::DEBUGKEYS)
        std::raise(SIGSEGV);
    else
        ixprobe::getInstance()->trace("__asm_int_3: no fault while the debug keys are off\r\n");
    return Ret::ok();
}

// The probe block is given back at once: only the allocation is the test.
Ret showMem(Window& w, MemberArgs&)
{
    w.ItemSystem::__tidy();
    ixmalloc* heap = ixmalloc::getInstance();
    if (void* block = heap->allocate(0xFFFFFF, 0, __FILE__, __LINE__, "SHOWMEN"))
        heap->free(block, __FILE__, __LINE__, "SHOWMEN");
    w.alert("检查内存OK");
    return Ret::ok();
}

Ret openMemLog(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const long on = a.toLong(0);
    ixprobe::getInstance()->trace("设置内存分配析构日志:%s\r\n", on != 0 ? "true" : "false");
    if (ixkeel* keel = ixkeel::getInstance())
        keel->control(3, static_cast<int64_t>(on), 0, 0);
    return Ret::ok();
}

// A shared block is left in the share for later processes: it is not kept.
Ret mallocShare(Window&, MemberArgs& a)
{
    ixmalloc* heap = ixmalloc::getInstance();
    if (a.count() == 1)
    {
        const int size = static_cast<int>(a.toLong(0));
        ixprobe::getInstance()->trace("gml xmalloc share:%d\r\n", size);
        heap->allocate(static_cast<size_t>(size), 2, __FILE__, __LINE__, "xmallocshare");
    }
    else if (a.count() == 2)
    {
        const std::string name(a.text(0));
        const int size = static_cast<int>(a.toLong(1));
        ixprobe::getInstance()->trace("gml realloc ahare:%s %d\r\n", name.c_str(), size);
        heap->namedBlock(static_cast<size_t>(size), name.c_str(), 2, __FILE__, __LINE__, "xmallocshare");
    }
    else
        SystemMessageBox("err xmallocshare");
    return Ret::ok();
}

Ret watchMethodId(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int id = static_cast<int>(a.toLong(0));
    System::setHascordWatch(id);
    ixprobe::getInstance()->trace("获得hascord=%d的字符\r\n", id);
    return Ret::ok();
}
} // namespace

// The debugging family of the window's rows.
std::vector<MemberEntry> windowDebuggingRows()
{
    return {
        M::method("onlysystemwnd", onlySystemWnd)
            .doc("() from now on the window shows only the debug window (raises OnDebugWndCreated)"),
        M::method("OPENDEBUGKEY", openDebugKey).doc("(on) allows the debug keys and the debug window"),
        M::method("__asm_int_3", simulateFault)
            .doc("() a deliberate crash, for testing the crash reporter while the debug keys are on (else "
                 "only a message)"),
        M::method("SHOWMEN", showMem)
            .doc("() tidies the items and checks that a large block of memory can still be had"),
        M::method("openmemlog", openMemLog).doc("(on) logs every memory allocation and release"),
        M::method("xmallocshare", mallocShare)
            .doc("(name, size) sets aside a shared block of memory (a size alone: unnamed)"),
        M::method("showhascodestr", watchMethodId)
            .doc("(id) traces the name the member id stands for, when it is next looked up"),
    };
}
