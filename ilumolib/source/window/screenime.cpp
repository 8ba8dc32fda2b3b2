// The screen's input-method side: its two objects, the hooks through which
// text items reach the input method, and the screen painted as an item with
// the input method's windows on top.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics.h"
#include "imeengine.h"
#include "ixgraphics.h"
#include "screen.h"
#include "winmessage.h"
#include "wingdi.h"

// Connects the screen to the input-method engine through two objects: one measures and draws text,
// the other keeps the focus rectangle, caret, font and flags. The flags are static, so one value
// serves every instance: bit 1 turns the input method on and bit 2 selects custom drawing. With 1
// the system's composition window is positioned here, while with 3 messages go to the engine and
// its windows are painted by the screen. Screen::update calls Ime_Init before the first frame,
// which turns the initial 3 into 1. Drawing needs a Graphics handed to the first object
// beforehand, so each render method sets it again.
uint32_t IME_ScreenInfo::FLAGS = 3;

namespace
{
// Handed to the engine with imeFree as a pair in attach; the two must stay matched, as memory from
// one is released by the other.
void* imeAlloc(size_t n)
{
    return std::malloc(n);
}
void imeFree(void* p)
{
    std::free(p);
}
} // namespace

// ---- The bridge ----

IME_GraphConcept::IME_GraphConcept()
{
    m_dc = CreateCompatibleDC(nullptr);
    HGDIOBJ system = GetStockObject(SYSTEM_FONT);
    if (m_dc && system)
        SelectObject(m_dc, system);
    // Fills the font description that width and getTextExtent measure with, so measuring works
    // before any setFont call.
    if (system)
        GetObjectA(system, sizeof m_font, &m_font);
}

IME_GraphConcept::~IME_GraphConcept()
{
    if (m_dc)
    {
        // The stock font is selected back first, because GDI does not delete a font that is still
        // selected into a device context.
        SelectObject(m_dc, GetStockObject(SYSTEM_FONT));
        DeleteDC(m_dc);
    }
    if (m_ownFont)
        DeleteObject(m_ownFont);
}

int IME_GraphConcept::charLength(const char* text, int at) const
{
    // A lead byte right before the terminator counts as one byte, so a walk through the text
    // cannot step over its end.
    return ImeEngine::isLeadByte(static_cast<unsigned char>(text[at])) && text[at + 1] ? 2 : 1;
}

int IME_GraphConcept::width(const char* text, int length) const
{
    return static_cast<int>(platform_win::TextCellExtent(m_font, text, length).cx);
}

// Turns a byte offset into a pixel distance by measuring the text before it. The offset is clamped
// to the text, and a trailing flag moves it past the character it points at: offset 1 with
// trailing in "ab" measures both letters. The offset should be at a character's start, since a
// double-byte character is not looked for backwards.
int IME_GraphConcept::charToX(const char* text, int position, int trailing, int* x)
{
    if (!text)
        text = "";
    const int length = static_cast<int>(std::strlen(text));
    int n = std::clamp(position, 0, length);
    if (trailing && n < length && text[n] != 0)
        n += charLength(text, n);
    if (x)
        *x = width(text, n);
    return 1;
}

// Walks the characters, taking each width off x, until one covers the rest. Returns 0 on a hit and
// 1 when x lies past the text, with position then at the terminator and trailing set.
int IME_GraphConcept::xToChar(const char* text, int x, int* position, int* trailing)
{
    if (!text)
        text = "";
    int at = 0;
    while (text[at])
    {
        const int n = charLength(text, at);
        const int w = width(text + at, n);
        if (w >= x)
        {
            if (position)
                *position = at;
            // The right half of a character counts as trailing. With three characters 8 wide and x
            // = 13, the first leaves 5; the second covers it, so position is 1 and, as 5 >= 4,
            // trailing is 1.
            if (trailing)
                *trailing = x >= w / 2 ? 1 : 0;
            return 0;
        }
        x -= w;
        at += n;
    }
    if (position)
        *position = at;
    if (trailing)
        *trailing = 1;
    return 1;
}

uint32_t IME_GraphConcept::setColor(uint32_t colour)
{
    const uint32_t red = (colour >> 16) & 0xFF;
    const uint32_t green = (colour >> 8) & 0xFF;
    const uint32_t blue = colour & 0xFF;
    // Packs to 5-6-5 and drops the alpha: 0xFF8040 gives 31, 32 and 8, stored as 0xFC08.
    m_colour = static_cast<uint16_t>((blue >> 3) | ((green >> 2) << 5) | ((red >> 3) << 11));
    return m_colour;
}

void IME_GraphConcept::getTextExtent(const char* text, SIZE* size, int length)
{
    if (!size)
        return;
    if (!text)
        text = "";
    // A negative length means the whole string, as in drawText.
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    *size = platform_win::TextCellExtent(m_font, text, length);
}

void IME_GraphConcept::drawText(const char* text, const RECT* rect, int length)
{
    ixgraphics* eng = m_graphics ? m_graphics->getEng() : nullptr;
    if (!eng || !text || !rect)
        return;
    // setFont only records the font for the renderer; it is applied here at each draw, together
    // with the two extra values.
    eng->setFont(m_font.lfFaceName, m_font.lfWidth, m_font.lfHeight, m_font.lfWeight, m_font.lfItalic,
                 m_font.lfUnderline, static_cast<uint32_t>(m_extra1), m_extra2);
    // A length beyond the terminator is cut there, so it cannot read past the string.
    std::string part =
        length < 0 ? std::string(text) : std::string(text, strnlen(text, static_cast<size_t>(length)));
    // The renderer takes opaque ARGB: the 5-6-5 colour widened back.
    const uint32_t r = (m_colour >> 11) & 0x1F, g = (m_colour >> 5) & 0x3F, b = m_colour & 0x1F;
    // The top bits are repeated in the low ones so that full intensity returns to 255: 0xFC08
    // becomes 0xFFFF8242, close to the 0xFF8040 it came from.
    const uint32_t argb =
        0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    eng->drawString(part.c_str(), rect->left, rect->top, 0, 0, argb);
}

void IME_GraphConcept::fillRect(const RECT* rect, uint32_t colour)
{
    ixgraphics* eng = m_graphics ? m_graphics->getEng() : nullptr;
    if (!eng || !rect)
        return;
    // The floor keeps the reciprocal finite: the second scaleAlpha call undoes the first by 1/a,
    // and a colour with alpha 0 would otherwise divide by zero.
    const float a = std::max(static_cast<float>(colour >> 24) / 255.0f, 0.00001f);
    eng->scaleAlpha(a);
    eng->fillRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, colour);
    eng->scaleAlpha(1.0f / a);
}

void IME_GraphConcept::setFont(int width, int height, int weight, int italic, int underline, const char* face,
                               int extra1, int extra2)
{
    m_font = LOGFONTA{};
    m_font.lfHeight = height;
    m_font.lfWidth = width;
    m_font.lfWeight = weight;
    m_font.lfItalic = static_cast<BYTE>(italic);
    m_font.lfUnderline = static_cast<BYTE>(underline);
    m_font.lfCharSet = 134;
    m_font.lfOutPrecision = 4;
    m_font.lfClipPrecision = 0;
    m_font.lfQuality = 5;
    m_font.lfPitchAndFamily = 0x30;
    if (face)
    {
        std::strncpy(m_font.lfFaceName, face, sizeof m_font.lfFaceName);
        // strncpy leaves no terminator when the name fills the field, so the last byte is forced
        // to 0; a null face leaves the name empty.
        m_font.lfFaceName[sizeof m_font.lfFaceName - 1] = 0;
    }
    m_extra1 = extra1;
    m_extra2 = extra2;
    HFONT made = CreateFontIndirectA(&m_font);
    // The new font is selected before the old one is deleted, so the old one is no longer in use
    // by the device context.
    if (made && m_dc)
        SelectObject(m_dc, made);
    if (m_ownFont)
        DeleteObject(m_ownFont);
    m_ownFont = made;
}

// ---- The record ----

void IME_ScreenInfo::moveCompositionWindow()
{
    if (!context)
        return;
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    // The caret is kept relative to the focus rectangle: focus at (100,50) and caret (12,4) place
    // the window at (112,54).
    form.ptCurrentPos = POINT{focus.left + caret.x, focus.top + caret.y};
    ImmSetCompositionWindow(context, &form);
}

void IME_ScreenInfo::setCompositionFont()
{
    if (context)
        ImmSetCompositionFontA(context, &compositionFont);
}

void IME_ScreenInfo::setFlags(uint32_t set, uint32_t clear)
{
    // Clearing comes after setting, so a bit given in both ends up clear. The flags and the
    // engine's state change even without a context; only the steps below need one.
    FLAGS = (FLAGS | set) & ~clear;
    ImeEngine::enable((FLAGS & 1) != 0);
    if (!context)
        return;
    if ((FLAGS & 1) == 0)
        ImeEngine::screenComposition().clear();
    else
    {
        setCompositionFont();
        moveCompositionWindow();
    }
}

void IME_ScreenInfo::attach(HWND window)
{
    // The allocator goes in before initialize, so the engine has it from the start.
    ImeEngine::setAllocator(&imeAlloc, &imeFree);
    ImeEngine::initialize(window, false);
    ImeEngine::enable((FLAGS & 1) != 0);
    context = ImmGetContext(window);
    if (context)
        ImmReleaseContext(window, context);
}

void IME_ScreenInfo::setCaret(int dx, int dy)
{
    caret = POINT{dx, dy};
    // The position is stored in every mode, but the system's window is moved only when the input
    // method is on without custom drawing.
    if (FLAGS == 1)
        moveCompositionWindow();
}

void IME_ScreenInfo::setFocusRect(const RECT& rect)
{
    focus = rect;
    if (FLAGS == 1)
        moveCompositionWindow();
}

void IME_ScreenInfo::activate()
{
    ImeEngine::enable((FLAGS & 1) != 0);
    if (FLAGS == 1)
    {
        setCompositionFont();
        moveCompositionWindow();
    }
}

void IME_ScreenInfo::deactivate()
{
    // The composition is cancelled while the engine is still enabled. FLAGS stays as it is, so the
    // next activate restores the same mode.
    ImeEngine::cancelComposition(false);
    ImeEngine::enable(false);
}

bool IME_ScreenInfo::isHideCaret() const
{
    return ImeEngine::hideCaret();
}

// Returning true makes Screen::WndProc stop with 0. That happens only for the start of a
// composition with FLAGS at 1; in custom drawing this method only updates state and lets the
// message go on to processCustom.
bool IME_ScreenInfo::filterMessage(HWND, UINT msg, WPARAM, LPARAM)
{
    if (FLAGS == 0)
        return false;
    if (FLAGS == 1)
    {
        switch (msg)
        {
        case WM_INPUTLANGCHANGE:
            setCompositionFont();
            return false;
        case WM_IME_STARTCOMPOSITION:
            moveCompositionWindow();
            ImeEngine::setHideCaret(true);
            return true;
        case WM_IME_ENDCOMPOSITION:
            ImeEngine::setHideCaret(false);
            return false;
        default:
            return false;
        }
    }
    // Custom draw: the engine takes the composition messages after this.
    switch (msg)
    {
    case WM_IME_STARTCOMPOSITION:
        ImeEngine::screenComposition().clear();
        ImeEngine::setHideCaret(true);
        break;
    case WM_IME_ENDCOMPOSITION:
        ImeEngine::setHideCaret(false);
        break;
    case WM_DESTROY:
        ImeEngine::uninitialize();
        break;
    default:
        break;
    }
    return false;
}

bool IME_ScreenInfo::processCustom(HWND window, UINT msg, WPARAM wParam, LPARAM* lParam)
{
    // Bit 2 alone is not enough: the engine gets messages only when the input method is on as
    // well.
    if (FLAGS != 3 || !lParam)
        return false;
    bool consumed = false;
    ImeEngine::processMessage(window, msg, wParam, *lParam, consumed);
    return consumed;
}

// ---- The screen ----

Screen::Screen()
    : m_imeGraph(std::make_unique<IME_GraphConcept>()), m_imeInfo(std::make_unique<IME_ScreenInfo>())
{
}

void Screen::paintTo(Graphics* g)
{
    // Inside paint() only the window's own content is drawn; the input method's windows are added
    // when paintTo is called from outside it.
    if (m_framePaint)
    {
        Window::paintTo(g);
        return;
    }
    // Set before the window paints, so the bridge already draws to this target if an item uses it
    // meanwhile.
    m_imeGraph->setGraphics(g);
    Window::paintTo(g);
    // The composition goes first, so a candidate or reading window that overlaps it lies on top.
    Ime_RenderComposition(g);
    Ime_RenderCandidateReadingWindow(g);
}

void Screen::paint(Graphics* g)
{
    // The earlier value is put back rather than false, so a nested paint does not end the outer
    // one's state.
    const bool outer = m_framePaint;
    m_framePaint = true;
    Window::paint(g);
    m_framePaint = outer;
}

void Screen::Ime_Init()
{
    // Runs before attach, so on the first call there is no context and this only settles the mode;
    // attach then enables the engine again once it is initialized.
    m_imeInfo->setFlags(1, 2);
    m_imeInfo->attach(getHWnd());
    m_imeInfo->compositionFont = m_imeGraph->getLogFont();
}

void Screen::Ime_Enable(int on)
{
    // Touches bit 1 only, so the drawing mode survives switching off and on: 3 becomes 2, then 3
    // again.
    m_imeInfo->setFlags(on != 0 ? 1 : 0, on == 0 ? 1 : 0);
}

void Screen::Ime_CustomDraw(int on)
{
    m_imeInfo->setFlags(on ? 2 : 0, on ? 0 : 2);
}

void Screen::Ime_SetPosition(long x, long y)
{
    // Takes the focus rectangle's corner off because moveCompositionWindow adds it back. The
    // rectangle must therefore be current: x = 112 with left = 100 is stored as 12, and follows
    // the rectangle if that later moves.
    m_imeInfo->setCaret(static_cast<int>(x - m_imeInfo->focus.left),
                        static_cast<int>(y - m_imeInfo->focus.top));
}

bool Screen::Ime_IsHideCaret()
{
    return m_imeInfo->isHideCaret();
}

void Screen::Ime_OnFocusIn(RECT* rect)
{
    // The rectangle is stored before activation so the window is placed by the new one; null keeps
    // the previous rectangle.
    if (rect)
        m_imeInfo->setFocusRect(*rect);
    m_imeInfo->activate();
}

void Screen::Ime_OnFocusOut()
{
    m_imeInfo->deactivate();
}

void Screen::Ime_SetFont(int width, int height, int weight, int italic, int underline, const char* face,
                         int extra1, unsigned long textColour, int extra2)
{
    m_imeGraph->setFont(width, height, weight, italic, underline, face, extra1, extra2);
    m_imeInfo->editTextColour = static_cast<uint32_t>(textColour);
    // Copied after the graph has taken the new font. It reaches the system's composition window at
    // the next setCompositionFont, for instance on activation or a change of input language.
    m_imeInfo->compositionFont = m_imeGraph->getLogFont();
}

bool Screen::Ime_HandleMouse(unsigned message, POINT point, unsigned wParam, long lParam)
{
    return m_imeInfo->handleMouse(m_imeGraph.get(), getHWnd(), message, point.x, point.y, wParam, lParam);
}

void Screen::Ime_RenderCandidateReadingWindow(Graphics* g)
{
    m_imeGraph->setGraphics(g);
    // At most one of the two is drawn, and the reading window wins when both are shown.
    if (ImeEngine::readingShown())
        m_imeInfo->drawCandidateOrReading(m_imeGraph.get(), true);
    else if (ImeEngine::candidateShown())
        m_imeInfo->drawCandidateOrReading(m_imeGraph.get(), false);
}

void Screen::Ime_RenderComposition(Graphics* g)
{
    m_imeGraph->setGraphics(g);
    m_imeInfo->drawComposition(m_imeGraph.get());
}

void Screen::Ime_RenderIndicator(RECT* rect, Graphics* g)
{
    m_imeGraph->setGraphics(g);
    // A null rectangle draws the indicator where it was last placed.
    if (rect)
        m_imeInfo->indicator = *rect;
    m_imeInfo->drawIndicator(m_imeGraph.get());
}
