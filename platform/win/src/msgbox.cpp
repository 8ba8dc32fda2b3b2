// Message boxes: the test hook, else the headless back-end.
#include <mutex>
#include <string>
#include <vector>

#include "codepage.h"
#include "windebug.h"
#include "winmsgbox.h"
#include "winstate.h"

namespace
{
// Shows a message box by handing it to the first taker. MessageBoxA and MessageBoxW pack their
// arguments into one call record, and showBox offers it to the installed hook, then to the
// desktop, and last writes a line to the debug output and answers with the default button. The
// hook is the shared state: it is read and swapped under the lock but runs outside it.
struct MessageBoxState
{
    std::mutex lock;
    platform_win::MessageBoxHook hook;
};

// Built on first use and never freed, so a box shown while static objects are being destroyed
// still finds its lock.
MessageBoxState& state()
{
    static MessageBoxState* s = new MessageBoxState;
    return *s;
}

// The buttons of a box in the order they appear.
std::vector<int> buttonsOf(UINT type)
{
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
        return {IDOK};
    }
}

const char* answerName(int id)
{
    switch (id)
    {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    case IDTRYAGAIN:
        return "Try Again";
    case IDCONTINUE:
        return "Continue";
    default:
        return "?";
    }
}

int showBox(const platform_win::MessageBoxCall& call)
{
    // A copy is taken under the lock, so a hook replaced by another thread meanwhile stays alive
    // for this call.
    platform_win::MessageBoxHook hook;
    {
        MessageBoxState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        hook = s.hook;
    }
    // The hook runs unlocked: it may show boxes or replace itself.
    if (hook)
        return hook(call);
    std::vector<std::pair<int, const char*>> buttons;
    for (int id : buttonsOf(call.type))
        buttons.emplace_back(id, answerName(id));
    int shown = 0;
    // False means that no box was shown, and the call falls through to the logged default answer.
    if (platform_win::detail::desktopMessageBox(call, buttons, &shown))
        return shown;

    int answer = platform_win::DefaultMessageBoxAnswer(call.type);
    std::string line = "MessageBox [";
    line.append(call.caption);
    line += "] ";
    line.append(call.text);
    line += " -> ";
    line += answerName(answer);
    line += "\r\n";
    OutputDebugStringA(line.c_str());
    return answer;
}
} // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    platform_win::MessageBoxCall call{owner, text ? text : "", caption ? caption : "Error", type, false};
    return showBox(call);
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type)
{
    // Null is sorted out before the conversion: no text becomes an empty string, no caption
    // becomes "Error". The converted strings are locals, so they last until showBox has returned.
    std::string gbkText = text ? codepage::Utf16ToGbk(text) : std::string();
    std::string gbkCaption = caption ? codepage::Utf16ToGbk(caption) : std::string("Error");
    platform_win::MessageBoxCall call{owner, gbkText, gbkCaption, type, true};
    return showBox(call);
}

namespace platform_win
{
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // After the swap the parameter holds the previous hook, which the caller can put back later.
    std::swap(s.hook, hook);
    return hook;
}

int DefaultMessageBoxAnswer(UINT type)
{
    std::vector<int> buttons = buttonsOf(type);
    // The default-button bits count in steps of 0x100: MB_YESNO with MB_DEFBUTTON2 gives n = 1 and
    // so IDNO. An index past the last button falls back to the first.
    size_t n = (type & MB_DEFMASK) >> 8;
    return n < buttons.size() ? buttons[n] : buttons.front();
}
} // namespace platform_win
