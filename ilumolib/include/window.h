#pragma once
// Window: the item that owns a native window and its item tree: it answers
// itself as every descendant's window and is the group of its subtree.
// Headless here: no native window (getHWnd is null), mouse input on, no
// cursor item; the windows of the desktop fill these in.
#include <cstdint>
#include <string>

#include "graphics.h"
#include "layer.h"
#include "wintypes.h"
#include "xlock.h"

using LOCK2 = xlock;

class LUMO2_API Window : public Layer
{
    LUMO_SCRIPT_CLASS(Window, "Window", Layer, Layer)

public:
    Window();
    ~Window() override;

    // A window is its own window.
    Window* getWindow() override { return this; }
    // Rebinds the window itself, and keeps a window change away from its
    // subtree: the items below still show in this window.
    bool OnEvent(uint32_t message, Event* e) override;

    // The frame: under the window lock the tree updates, then, with a
    // drawing context, the renderer is reset, the window paints as a layer
    // inside its own box and the picture is presented.
    void update() override;

    // Operations Window adds after Layer's.
    virtual LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void setGraph(Graphics* g) { m_graph = g; }

    HWND getHWnd() const { return m_hWnd; }
    LOCK2* getWindowLock() { return &m_lock; }
    bool getEnableMouse() const { return m_enableMouse; }
    void setEnableMouse(bool on) { m_enableMouse = on; }
    // The frame cursor name, when given.
    void __setCurCursor(const char* name)
    {
        if (name)
            m_frameCursor = name;
    }
    const char* __getCurCursor() const { return m_frameCursor.c_str(); }
    // The item that draws a cursor over the window.
    void setConnectCursorItem(Item* item);
    Item* getConnectCursorItem() const;
    std::string getCursor() const { return m_cursor; }
    void setPointFps(int fps) { m_pointFps = fps; }
    int getPointFps() const { return m_pointFps; }
    int getCurFps() const { return m_curFps; }
    Graphics* getGraph() override { return m_graph; }
    void enableContrlByOther(int on) { m_contrlByOther = on; }
    void* getOtherData() const { return m_otherData; }

    // The clock of the window system: the time of the current frame in
    // milliseconds.
    static int64_t CURTIME;

private:
    HWND m_hWnd = nullptr;
    std::string m_cursor;
    std::string m_frameCursor;
    int32_t m_pointFps = 40;
    int32_t m_curFps = 0;
    LOCK2 m_lock;
    Graphics* m_graph = nullptr;
    int32_t m_contrlByOther = 0;
    void* m_otherData = nullptr;
    script::VREFT<Item> m_cursorItem;
    bool m_enableMouse = true;
};
