// The desktop's input method through SDL: text editing becomes a
// composition, the text input that ends it its result. The desktop draws its
// own windows where ImmSetCompositionWindow puts the text-input rectangle.
#include <cstdio>

#include "desktopstate.h"
#include "imm.h"
#include "immstate.h"

using namespace platform_win::detail;

namespace
{
size_t sequenceLength(std::string_view text, size_t i)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return std::min(n, text.size() - i);
}

// UTF-8 as GBK, character by character; characters without a GBK form are
// dropped and traced. caret (in characters) becomes a byte offset.
std::string toGbk(std::string_view utf8, int* caret)
{
    std::string gbk;
    int chars = 0;
    int caretBytes = -1;
    for (size_t i = 0; i < utf8.size(); ++chars)
    {
        if (caret && chars == *caret)
            caretBytes = static_cast<int>(gbk.size());
        size_t n = sequenceLength(utf8, i);
        std::string one;
        if (codepage::Utf8ToGbkStrict(utf8.substr(i, n), one))
            gbk += one;
        else
        {
            char line[112];
            std::snprintf(line, sizeof line,
                          "platform_win: input-method text of %u bytes has no GBK form; dropped\r\n",
                          static_cast<unsigned>(n));
            OutputDebugStringA(line);
        }
        i += n;
    }
    if (caret)
        *caret = caretBytes < 0 ? static_cast<int>(gbk.size()) : caretBytes;
    return gbk;
}

void editing(HWND focus, std::string_view utf8, int start, int)
{
    int caret = start;
    std::string gbk = toGbk(utf8, &caret);
    std::vector<ImeMessage> out;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        if (!contextOfLocked(m, focus))
            return;
        composeLocked(m, gbk, {}, caret, out);
    }
    sendAll(focus, out);
}

// The desktop's composition comes to the input-method layer from the start.
[[maybe_unused]] const bool g_hooked = []
{
    platform_win::SetTextEditingHook(editing);
    return true;
}();
} // namespace

namespace platform_win::detail
{
bool imeDesktopTextInput(std::string_view utf8)
{
    std::string gbk;
    std::vector<ImeMessage> out;
    HWND to;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        if (!m.composing)
            return false;
        to = targetLocked(m);
        if (!to)
            return false;
    }
    gbk = toGbk(utf8, nullptr);
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        if (gbk.empty())
        {
            clearCompositionLocked(m);
            out.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
        }
        else
            commitLocked(m, gbk, out);
    }
    sendAll(to, out);
    return true;
}
} // namespace platform_win::detail

BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form)
{
    HWND owner;
    LONG height;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        ImeContext* c = findContextLocked(m, himc);
        if (!c || !form)
            return FALSE;
        c->form = *form;
        owner = c->owner;
        height = c->font.lfHeight < 0 ? -c->font.lfHeight : c->font.lfHeight;
    }
    if (!(form->dwStyle & (CFS_POINT | CFS_FORCE_POSITION | CFS_RECT)))
        return TRUE;
    // The point is in the window's client area; SDL wants it in its window.
    platform_win::DesktopWindow dw;
    if (!platform_win::DesktopWindowOf(owner, &dw))
        return TRUE;
    SDL_Rect r{dw.client.left + form->ptCurrentPos.x, dw.client.top + form->ptCurrentPos.y, 1,
               height > 0 ? static_cast<int>(height) : 16};
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        m.textInputRect = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    }
    if (dw.sdlWindow && desktopInUse())
        SDL_SetTextInputRect(&r);
    return TRUE;
}
