// The screen's input-method side: its two objects, the hooks through which
// text items reach the input method, and the screen painted as an item with
// the input method's windows on top.
#include "screen.h"

Screen::Screen()
    : m_imeGraph(std::make_unique<IME_GraphConcept>()), m_imeInfo(std::make_unique<IME_ScreenInfo>())
{
}

void Screen::paintTo(Graphics* g)
{
    if (m_framePaint)
    {
        Window::paintTo(g);
        return;
    }
    m_imeGraph->setGraphics(g);
    Window::paintTo(g);
    Ime_RenderComposition(g);
    Ime_RenderCandidateReadingWindow(g);
}

void Screen::paint(Graphics* g)
{
    const bool outer = m_framePaint;
    m_framePaint = true;
    Window::paint(g);
    m_framePaint = outer;
}

// The engine behind these hooks is not part of the runtime yet: focus,
// caret, font and enable calls change nothing.
void Screen::Ime_Init() {}
void Screen::Ime_Enable(int) {}
void Screen::Ime_CustomDraw(int) {}
void Screen::Ime_SetPosition(long, long) {}
bool Screen::Ime_IsHideCaret()
{
    return false;
}
void Screen::Ime_OnFocusIn(RECT*) {}
void Screen::Ime_OnFocusOut() {}
void Screen::Ime_SetFont(int, int, int, int, int, const char*, int, unsigned long, int) {}

bool Screen::Ime_HandleMouse(unsigned message, POINT point, unsigned wParam, long lParam)
{
    return m_imeInfo->handleMouse(m_imeGraph.get(), getHWnd(), message, point.x, point.y, wParam, lParam);
}

void Screen::Ime_RenderCandidateReadingWindow(Graphics* g)
{
    m_imeGraph->setGraphics(g);
}
void Screen::Ime_RenderComposition(Graphics* g)
{
    m_imeGraph->setGraphics(g);
}

void Screen::Ime_RenderIndicator(RECT*, Graphics* g)
{
    m_imeGraph->setGraphics(g);
}
