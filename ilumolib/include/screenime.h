#pragma once
// The screen's input-method objects: the drawing bridge through which the
// input method measures and draws its windows with the runtime's renderer,
// and the screen's input-method record that its window messages and hooks
// reach. Both live as long as the screen. Until the input-method engine
// arrives the record takes no message and draws nothing.
#include <cstdint>

#include "lumo2_api.h"
#include "wintypes.h"

class Graphics;

// The screen's bridge: the input method draws into the graphics handed to
// it before each drawing call, inside a drawing area the size of the
// screen's client area.
class LUMO2_API IME_GraphConcept
{
public:
    IME_GraphConcept() = default;
    virtual ~IME_GraphConcept() = default;
    IME_GraphConcept(const IME_GraphConcept&) = delete;
    IME_GraphConcept& operator=(const IME_GraphConcept&) = delete;

    // The drawing area, 800 x 600 until the screen's window is sized.
    void getScreenSize(int* width, int* height) const
    {
        if (width)
            *width = m_width;
        if (height)
            *height = m_height;
    }
    void setScreenSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    void setGraphics(Graphics* g) { m_graphics = g; }
    Graphics* getGraphics() const { return m_graphics; }

private:
    int32_t m_width = 800;
    int32_t m_height = 600;
    Graphics* m_graphics = nullptr; // not owned
};

// The screen's input-method record. Until the engine arrives it takes no
// message: every answer is "not taken".
class LUMO2_API IME_ScreenInfo
{
public:
    IME_ScreenInfo() = default;
    IME_ScreenInfo(const IME_ScreenInfo&) = delete;
    IME_ScreenInfo& operator=(const IME_ScreenInfo&) = delete;

    // A message the input method keeps from the window: true when taken.
    bool filterMessage(HWND, UINT, WPARAM, LPARAM) { return false; }
    // The custom-draw processing, which may rewrite lParam: true when taken.
    bool processCustom(HWND, UINT, WPARAM, LPARAM*) { return false; }
    // A click on the input method's windows: true when taken.
    bool handleMouse(IME_GraphConcept*, HWND, UINT, int, int, WPARAM, LPARAM) { return false; }
};
