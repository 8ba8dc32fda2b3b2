// The embedded browser item: one synchronous request to the host window for
// a browser window over the item's rectangle, and the item's end when that
// window closes.
#include "web2.h"

#include <cstring>

#include "codepage.h"
#include "ixprobe.h"
#include "launchermsg.h"
#include "screen.h"
#include "window.h"
#include "winmessage.h"
#include "winwindow.h"

namespace
{
template <class... A> void trace(const char* format, A... values)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, values...);
}

// Copies text into a field of size bytes, zero-terminated. A text that does
// not fit is cut before the first character that would not, so no
// double-byte character is split, and the cut is traced.
void copyField(char* field, size_t size, const std::string& text, const char* what)
{
    std::memset(field, 0, size);
    size_t n = 0;
    while (n < text.size())
    {
        const bool pair =
            codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size();
        const size_t next = n + (pair ? 2 : 1);
        if (next > size - 1)
            break;
        n = next;
    }
    if (n < text.size())
        trace("Web2 %s of %d bytes cut to %d\n", what, static_cast<int>(text.size()), static_cast<int>(n));
    std::memcpy(field, text.data(), n);
}

// The runtime's main window: the item's window, else the screen's.
HWND mainWindowOf(Item& item)
{
    Window* w = item.getWindow();
    HWND h = w ? w->getHWnd() : nullptr;
    if (!h && Screen::screen)
        h = Screen::screen->getHWnd();
    return h;
}
} // namespace

void Web2::fillRequest(WebWindowRequest& request)
{
    std::memset(&request, 0, sizeof request);
    copyField(request.address, sizeof request.address, m_src, "src");
    request.x = getX();
    request.y = getY();
    request.width = getWidth();
    request.height = getHeight();
    copyField(request.border, sizeof request.border, m_border, "border");
    request.result = nullptr;
}

void Web2::OnCreated()
{
    Item::OnCreated();
    WebWindowRequest request;
    fillRequest(request);
    // Synchronous: the record lives here until the host has answered.
    if (HWND root = getRootWindow(mainWindowOf(*this)))
        SendMessageA(root, WM_CREATEWEB, 0, reinterpret_cast<LPARAM>(&request));
    m_browserWindow = request.result;
}

void Web2::update()
{
    Item::update();
    if (m_browserWindow && isActive() && !IsWindow(m_browserWindow))
    {
        m_browserWindow = nullptr;
        del();
    }
}

const script::MemberTable& Web2::scriptMemberTable()
{
    using M = script::Members<Web2>;
    static const auto border = [](Web2& w, script::MemberArgs& a)
    {
        if (a.count() < 1)
            return script::Ret::err();
        w.setBorder(std::string(a.text(0)).c_str());
        return script::Ret::ok();
    };
    static const auto write = [](Web2& w, script::MemberArgs& a)
    {
        if (a.count() >= 1)
            w.setBorder(std::string(a.text(0)).c_str());
        return true;
    };
    static const script::MemberTable t = script::MemberTable::make<Web2, Item>({
        M::method("border", border).doc("(style) the frame of the embedded browser window"),
        M::method("setborder", border).doc("(style) the same as border"),
        M::setter("border", write).doc("as border(style)"),
        M::setter("setborder", write).doc("as border(style)"),
    });
    return t;
}
