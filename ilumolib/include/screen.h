#pragma once
// Screen: the root item of the runtime, the one Window that owns the main
// window. Screen::screen points at it while it exists.
#include <cstdint>
#include <memory>

#include "screenime.h"
#include "window.h"

class LUMO2_API Screen : public Window
{
    LUMO_SCRIPT_CLASS(Screen, "Screen", Window, Window)

public:
    // Made with its two input-method objects.
    Screen();
    ~Screen() override;

    // Paces and runs one frame: waits until the window's frame interval
    // has passed since the last frame's base, or runs the frame.
    void update() override;

    // The screen's window procedure.
    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Starts the runtime: reads the command line, picks the start script,
    // loads the plug-ins, opens the window and runs the main loop. Returns 0.
    static int main(HINSTANCE instance, HINSTANCE previous, HWND parent, char* cmdLine, int show);
    // The main loop until the runtime ends, then the shutdown.
    void mainUpdate();
    // The main loop alone: messages pumped, the top-level window moved by
    // its caption, frames paced; returns when the screen goes, a quit
    // message comes or the process is asked to stop.
    void mainLoop();
    // The message a top-level window of another thread sends the screen's
    // window to ask "OnClose" on the runtime's thread; answers 1 when the
    // script keeps the window.
    static constexpr UINT kCloseQuery = 0x8000 + 0x4C2; // WM_APP based

    // Paints the screen as an item: the bridge takes the graphics, the tree
    // paints, then the input method's composition and candidate or reading
    // window go on top.
    void paintTo(Graphics* g) override;
    // The window's own frame paint: the input method's windows are left to
    // the input method there.
    void paint(Graphics* g) override;

    // Input-method hooks: text items call them on focus changes and from
    // their caret, the first frame runs Ime_Init, and the 3D plug-in turns
    // custom drawing on in full screen and draws the input method's windows
    // after the screen's children.
    void Ime_Init();
    void Ime_Enable(int on);
    void Ime_CustomDraw(int on);
    void Ime_SetPosition(long x, long y);
    bool Ime_IsHideCaret();
    bool Ime_HandleMouse(unsigned message, POINT point, unsigned wParam, long lParam);
    void Ime_OnFocusIn(RECT* rect);
    void Ime_OnFocusOut();
    void Ime_SetFont(int width, int height, int weight, int italic, int underline, const char* face,
                     int extra1, unsigned long textColour, int extra2);
    void Ime_RenderCandidateReadingWindow(Graphics* g);
    void Ime_RenderComposition(Graphics* g);
    void Ime_RenderIndicator(RECT* rect, Graphics* g);
    IME_GraphConcept* getImeGraph() const { return m_imeGraph.get(); }
    IME_ScreenInfo* getImeInfo() const { return m_imeInfo.get(); }

    // Runs the byte-rate step of the frame pacing (at most once a second).
    static void updateByteRates(int64_t now);
    // Sleeps until ms have passed or input arrives for the thread.
    static void waitFrameEvent(DWORD ms);
    // Updates the sixteen timer lists of the system timer with the time.
    static void tickSystemTimers(int64_t now);
    // Forgets the pacing state, as before the first frame (tests).
    static void resetPacing();

    // The runtime clock at the end of the last frame.
    static int64_t LASTFRAMETIME;

    // The one screen; null before it is made and after teardown.
    static Screen* screen;

private:
    std::unique_ptr<IME_GraphConcept> m_imeGraph;
    std::unique_ptr<IME_ScreenInfo> m_imeInfo;
    bool m_framePaint = false;
};

// The one-time shutdown of the runtime: the timers stopped, the screen's
// tree deleted, the memory files released and the plug-ins asked to free
// their memory. Later calls return at once.
LUMO2_API void releaseRuntime();
// A new start of the runtime in this process: a shutdown that has finished
// runs again at that start's end. False while a shutdown runs.
LUMO2_API bool rearmRuntime();
// The library's unload step: finds the shutdown done (a normal end ran it)
// or marks it done; it never runs it over objects already destroyed.
LUMO2_API void releaseRuntimeAtUnload();
// Calls the export "LumoReleaseYouMemory" of every loaded object that has
// one of its own (at most 200 objects).
LUMO2_API void releasePluginMemory();
// Whether the shutdown has begun (items stop taking their scroll bars down).
LUMO2_API bool runtimeClosing();
// The top-level window's procedure while the main loop runs.
LUMO2_API LRESULT topWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Keeps the pointer off the taskbar (saving the clip it had).
LUMO2_API void clipCursorToWorkArea();
