// The window's script methods that reach what lies around the runtime: the
// host window (a text sent to it), the desktop's file-type and URL
// registrations, the clipboard, the key item, the calling thread's
// priority, delayed calls, host names and the two translation maps.
//
// A method that reads an argument the script did not pass refuses the call
// with the error result and changes nothing.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ixprobe.h"
#include "lumofile.h"
#include "qfxmodule.h"
#include "scrivomembers.h"
#include "staticmethod.h"
#include "system.h"
#include "window.h"
#include "winmessage.h"

using script::MemberArgs;
using script::MemberEntry;
using script::Ret;

namespace
{
using M = script::Members<Window>;

template <class... A> void trace(const char* format, A... values)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, values...);
}

// What the host window receives for runjscript (WM_USER + 179).
constexpr UINT kHostTextMessage = 0x4B3;
constexpr size_t kHostTextSize = 10240;

Ret runjscript(Window& w, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string_view text = a.text(0);
    if (text.size() >= kHostTextSize)
    {
        w.alert("运行jscript字符串必须<10240字节：%s", std::string(text).c_str());
        return Ret::err();
    }
    // The send returns once the receiver has read the buffer.
    std::vector<char> buffer(kHostTextSize, '\0');
    text.copy(buffer.data(), text.size());
    if (HWND root = getRootWindow(w.getHWnd()))
        SendMessageA(root, kHostTextMessage, 0, reinterpret_cast<LPARAM>(buffer.data()));
    return Ret::ok();
}

// The name becomes part of desktop registration files: only letters,
// digits, '_' and '-'.
bool registrationName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name)
    {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-')
            return false;
    }
    return true;
}

Ret regrunbylumo2(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string extension(a.text(0));
    const std::string program = qfxGetProgramPath();
    trace("regrunbylumo2:%s\n", extension.c_str());
    if (!registrationName(extension))
    {
        trace("regrunbylumo2: refused name [%s]\n", extension.c_str());
        return Ret::err();
    }
    System::createFileType(program.c_str(), extension.c_str());
    return Ret::ok();
}

Ret connecturltolumo2(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string protocol(a.text(0));
    trace("connecturltolumo2:%s\n", protocol.c_str());
    if (!registrationName(protocol))
    {
        trace("connecturltolumo2: refused name [%s]\n", protocol.c_str());
        return Ret::err();
    }
    const std::string program = qfxGetProgramPath();
    System::createURLProtocol(program.c_str(), protocol.c_str());
    return Ret::ok();
}

Ret setClipBoardData(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    StaticMethod::SetClipBoardData(std::string(a.text(0)).c_str());
    return Ret::ok();
}

Ret getClipBoardData(Window&, MemberArgs&)
{
    const int n = StaticMethod::GetClipBoardDataLen();
    if (n < 1)
        return Ret::text("");
    // The clipboard may change between the two calls: the copy is bounded.
    std::vector<char> block(static_cast<size_t>(n) + 1, '\0');
    StaticMethod::GetClipBoardData(block.data(), n + 1);
    return Ret::text(block.data());
}

// The calling item becomes the key item, or stops being it.
Ret regUseKey(Window& w, MemberArgs& a)
{
    if (a.count() < 1 || !a.extra())
        return Ret::err();
    Item* caller = dynamic_cast<Item*>(a.extra()->caller);
    if (!caller)
        return Ret::err();
    const long on = a.toLong(0);
    if (on == 1)
        w.setKeyItem(caller);
    else if (on == 0 && w.getState() && w.getState()->keyItem.get() == caller)
        w.setKeyItem(nullptr);
    return Ret::ok();
}

// The nice value of a Win32 thread priority; false for a value the Win32
// call refuses.
bool niceOfPriority(int priority, int& nice)
{
    switch (priority)
    {
    case -15: // idle
        nice = 19;
        return true;
    case -2:
        nice = 10;
        return true;
    case -1:
        nice = 5;
        return true;
    case 0:
        nice = 0;
        return true;
    case 1:
        nice = -5;
        return true;
    case 2:
        nice = -10;
        return true;
    case 15: // time critical
        nice = -20;
        return true;
    default:
        return false;
    }
}

// Non-zero when the calling thread took the priority. Raising it needs a
// privilege a user normally lacks; the failure is only traced.
int setCallingThreadPriority(int priority)
{
    int nice = 0;
    if (!niceOfPriority(priority, nice))
        return 0;
    const pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0 ? 1 : 0;
}

Ret setThreadPriority(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int p = static_cast<int>(a.toLong(0));
    const int r = setCallingThreadPriority(p);
    trace("设置线程优先级 in=%d s=%d r=%d\n", p, p, r);
    return Ret::ok();
}

Ret callFunByThread(Window& w, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    Item* item = dynamic_cast<Item*>(a.object(0));
    if (!item)
        return Ret::err();
    const int delay = a.count() > 2 ? static_cast<int>(a.toLong(2)) : 0;
    w.callFunByThread(item, std::string(a.text(1)).c_str(), nullptr, delay);
    return Ret::ok();
}

Ret domainNameToIP(Window&, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::err();
    return Ret::text(Window::DomainNameToIP(std::string(a.text(0)).c_str()));
}

Ret loadTranslateFile(Window&, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    File file(std::string(a.text(0)).c_str(), "rb");
    const int size = file.size();
    if (file.getFileBuf() && size > 0)
        TranslateInit(file.getFileBuf(), size);
    return Ret::ok();
}

template <const char* (*Map)(const char*)> Ret translate(Window&, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    const std::string text(a.text(0));
    return Ret::text(Map(text.c_str()));
}
} // namespace

// The rows of the host, system, input and translation family.
std::vector<MemberEntry> windowHostRows()
{
    return {
        M::method("callFunByThread", callFunByThread)
            .doc("(item, function, ms) runs the item's function on the window's worker thread, after ms "
                 "milliseconds"),
        M::method("runjscript", runjscript)
            .doc("(text) sends the text (under 10240 bytes) to the window that hosts the program"),
        M::method("regrunbylumo2", regrunbylumo2)
            .doc("(extension) registers this program on the desktop as the opener of files with the "
                 "extension"),
        M::method("connecturltolumo2", connecturltolumo2)
            .doc("(protocol) registers this program on the desktop as the opener of protocol: links "
                 "(letters, digits, _ and - only)"),
        M::method("setClipBoardData", setClipBoardData).doc("(text) puts the text on the clipboard"),
        M::method("getClipBoardData", getClipBoardData).doc("() the text on the clipboard"),
        M::method("REGUSEKEY", regUseKey)
            .doc("(on) the calling item receives the keys first (1), or stops receiving them (0)"),
        M::method("SetThreadPriority", setThreadPriority)
            .doc("(priority) the calling thread's priority, -15 (idle) to 15 (time critical)"),
        M::method("DomainNameToIP", domainNameToIP).doc("(host) the host's address, as text"),
        M::method("Translate", translate<&translateText>)
            .doc("(text) the text in the player's language, from the translation table"),
        M::method("Translate2", translate<&untranslateText>)
            .doc("(text) a translated text back in the page's own language"),
        M::method("LoadTranslateFile", loadTranslateFile)
            .doc("(file) reads the translation table used by Translate"),
    };
}
