#pragma once
// Window: the item that owns a native window and its item tree: it answers
// itself as every descendant's window and is the group of its subtree.
// Headless here: no native window (getHWnd is null), mouse input on, no
// cursor item; the windows of the desktop fill these in.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics.h"
#include "layer.h"
#include "wintypes.h"
#include "winwindow.h"
#include "xlock.h"

using LOCK2 = xlock;

// One delayed script call: the function, when it is due (ms of the runtime
// clock) and the item it runs on, held until the call is made.
struct WindowThreadCall
{
    std::string name;
    int64_t due = 0;
    script::VREFT<Item> item;
};

// What a window keeps of its start and its frames.
struct WindowState
{
    std::string scriptPath; // the file given to init
    script::VREFT<Item> keyItem;
    bool movedByProgram = false;
    bool systemMenu = true;
    std::string lastCursor;
    int pendingWidth = 0;
    int pendingHeight = 0;
    float uiScaleX = 1.0f;
    float uiScaleY = 1.0f;

    // Frame statistics: four rings of 16-bit samples, the slot being the
    // update count modulo kRingSize.
    static constexpr int kRingSize = 220;
    uint16_t frameRing[kRingSize] = {};  // frame durations
    uint16_t updateRing[kRingSize] = {}; // tree update times
    uint16_t paintRing[kRingSize] = {};  // paint and present times
    uint16_t loadRing[kRingSize] = {};   // file loading times
    uint32_t secondMax = 0;              // highest frame duration of the second
    uint32_t lastFrame = 0;              // duration of the last frame
    int64_t secondMark = 0;              // time of the last once-a-second step
    uint32_t secondCount = 0;
    int64_t rateMarkTime = 0; // getSmoothFps averages from this mark
    uint32_t rateMarkCount = 0;
    std::string appMessages; // the application messages of the frame
    script::VREFT<Item> d3d; // paints the window in place of the tree

    // Delayed calls: a run entry's place in the pending list becomes null and
    // is reused. Both lists are guarded by the process-wide call lock.
    std::vector<std::unique_ptr<WindowThreadCall>> pendingCalls;
    bool threadStarted = false;
    bool threadStop = false;    // the worker leaves at its next pass
    uint64_t threadPasses = 0;  // passes the worker has finished
};

class LUMO2_API Window : public Layer
{
    LUMO_SCRIPT_CLASS(Window, "Window", Layer, Layer)

public:
    Window();
    ~Window() override;

    // Binds the item to a native window: the top-level title becomes the
    // file text; a root item binds the renderer; the window is subclassed
    // when asked; then the start steps run and the window shows.
    void init(HWND window, const char* file, int show, int subclass);
    // The start steps, once per window (before its first frame).
    void __startwnd(HWND window);
    // "OnDelete" answering 0 refuses; the previous procedure comes back; the
    // screen's deletion ends the process.
    bool del() override;
    const WindowState* getState() const { return m_state; }
    // The window state the script methods set (windowshape.cpp).
    void setMovedByProgram(bool on) { m_state->movedByProgram = on; }
    void setSystemMenu(bool on) { m_state->systemMenu = on; }
    HWND getDebugWindow() const { return m_debugWindow; }
    WNDPROC getPrevProc() const { return m_prevProc; }
    // The handle given to the last init that had one.
    static HWND MAINHWND;
    // The renderer every window shares, once bound.
    static ixgraphics* FLATRENDER;
    // The trace service's debug window, null while it has none.
    static HWND DEBUGWND;
    // The module instance handle: a null handle keeps the one stored.
    static void sethInstance(HINSTANCE instance);
    static HINSTANCE gethInstance();

    // The window's script methods (windowmethods.cpp). A name the window
    // does not know goes to Item's dispatcher: Layer's methods are not a
    // window's.
    using ScrivoTableClass = Window;
    static const script::MemberTable& scriptMemberTable();
    const script::MemberTable* script_memberTable() override;
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override;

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

    // Message handling. Return, Escape, Space and F1 to F10 are window keys:
    // their presses and characters reach the tree even with a key item.
    static bool isWindowKey(int key);
    // Builds one mouse event at the pointer and sends it to target.
    void __mouseevent(HWND window, Window* target, int code, WPARAM wParam, LPARAM lParam);
    // The window's top-level ancestor is the foreground window.
    bool isRootForeground() const;
    void invalidate();
    // The next frame is drawn and presented even if it shows what is shown.
    void redrawNextFrame();
    // F2 and F3 work only while this is on; F3 flips the overlay switch.
    static bool DEBUGKEYS;
    static bool SHOWSYSMSG;
    // The item that receives keyboard input, null for none.
    void setKeyItem(Item* item) { m_state->keyItem = item; }
    // The mouse screen position stored by presses and the input step.
    POINT getStoredMouse() const { return m_mouse; }

    // Input of each frame (windowinput.cpp). The frame calls, in this order:
    // frameInputStart before the tree update, inputStep next while the
    // window is shown normally, cursorStep after the tree update.
    // The frame cursor from the window's own cursor, the moved-this-frame
    // flag cleared, the focus following the foreground, a destroyed key
    // item dropped.
    void frameInputStart();
    // The pointer: held inside the UI-scaled screen while in the foreground,
    // stored, drags ended or moved, and a move event when it moved.
    void inputStep();
    // The frame cursor applied in the foreground, and the connect-cursor
    // item asked to draw (or dropped once destroyed).
    void cursorStep();

    // Geometry (windowgeometry.cpp). The item size is the client size times
    // the UI scale.
    using Layer::setPos;
    using Layer::setSize;
    bool setSize(int width, int height) override;
    // The item position, and the top-level window moved there; later
    // WM_MOVEs leave the item where the program put it.
    void setPos(int x, int y) override;
    // The client size of the window and of its top-level ancestor; kept as
    // pending while the window is not shown normally.
    void setWndSize(int width, int height, bool apply);
    // A pending client size applied once the window is shown normally.
    void applyPendingWndSize();
    void centerToScreen(int unused);
    bool isNormalWindowShow() const;
    void setUiScale(float x, float y);
    // Property writes: most become the method of the same name.
    bool script_setvalue(int id, script::ScriptObject* value, const char* name, script::ScrivoObject* owner) override;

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

    // The frame (windowframe.cpp): one frame of a window with a native
    // window; a window bound to none runs the steps that need no native
    // window (its tree, statistics, paint).
    void _update(HWND window);
    // Paints and presents; the device context is not read.
    void flip(HDC dc);
    // Clips to the window's box and paints it as a layer.
    void paint(Graphics* g) override;
    // Frames per second since the rate mark; 1 right after it.
    uint32_t getSmoothFps();
    // The 3D item paints (and presents) the window in place of the tree.
    void regD3D(Item* item) { m_state->d3d = item; }
    Item* getD3D() const { return m_state->d3d.get(); }
    // The frame rate of the last once-a-second step.
    void setCurFps(int fps) { m_curFps = fps; }
    // While on, flip does nothing (the window shows only native windows).
    static bool NOFLIP;
    // Network frames: the frame number advances after each frame that left
    // no received network message waiting; the connections add the messages
    // they leave waiting and the ones they queue in a frame.
    static uint64_t NETFRAME;
    static uint32_t NETWAITING;
    static uint32_t NETQUEUED;

    // The debug views (windowdebug.cpp). The debug text is one process-wide
    // buffer of 2047 bytes: 4 rebuilds it from this window's figures, any
    // other value answers it as it stands.
    const char* getSystemDebugMsg(int which);
    static void setSystemDebugMsg(const char* text);
    // Appends text and CR LF to the messages of the current frame.
    void addAppMsg(const char* text);
    // The overlay over the window's picture while the overlay switch is on.
    void outsysmsg(Graphics* g);
    static HWND getAppTextWnd() { return nullptr; }
    static void OpenSystemWnd() {}
    // The IO-performance switch of the debug page: connections time the
    // named calls they run while it is on.
    static int IOPERFORMANCE;

    // The worker thread and utilities (windowutil.cpp).
    // Queues a call of the item's script function name, without arguments,
    // delay ms from now. The call is made on the main thread: the worker
    // thread only times it.
    void callFunByThread(Item* item, const char* name, const script::Argument* args, int delay);
    // Slot 4 is the delayed-call worker.
    void run(int thread) override;
    // Waits until the worker has finished passes more passes (tests).
    void waitThreadPasses(uint64_t passes);
    // Tells the worker to leave, waits for it and drops the calls not yet
    // made (the window's end).
    void stopThreadCalls();
    // The process-wide will-exit flag.
    static int IsWillExit();
    static void SetWillExit(int flag);
    // The first IPv4 address of a host name as "a.b.c.d"; empty when it has
    // none.
    static std::string DomainNameToIP(const char* host);

private:
    WindowState* m_state = nullptr;
    WNDPROC m_prevProc = nullptr;
    Graphics* m_ownGraph = nullptr;
    POINT m_mouse{};
    int64_t m_prevFrameTime = 0;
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
    HWND m_debugWindow = nullptr;
    // The key item, when it still lives.
    Item* liveKeyItem() const;
    // A key or character event: to the key item unless windowFirst or
    // there is none, else to the window's tree.
    void sendKeyEvent(UINT message, WPARAM wParam, LPARAM lParam, bool windowFirst);
};

// The main thread: the thread of the last window start or frame. Before any
// window has started, no thread is the main one and every thread passes.
LUMO2_API void setMainThread();
LUMO2_API bool isMainThread();
// The guard of the operations that belong to the main thread: on another
// thread it shows and traces the alert naming the operation, stops in a
// debugger when one is attached, and answers false: the operation must not
// run. True on the main thread.
LUMO2_API bool checkMainThread(const char* name);
// Reads pairs of lines (key, value) into the forward and backward maps.
LUMO2_API void TranslateInit(const char* text, int length);
// The mapped text of a text longer than one byte, else the text itself.
LUMO2_API const char* translateText(const char* text);
LUMO2_API const char* untranslateText(const char* text);
// A formatted box (at most 2000 bytes) titled "system message".
LUMO2_API void SystemMessageBox(const char* format, ...);
// Starts program with arg as its one argument (none when arg has 2 bytes
// or fewer); no shell. 1 when it started, else 0.
LUMO2_API int StartProcessWithArg(const char* program, const char* arg);
// Hands a text file to the desktop's opener: 0 when started, -1 for no
// name, -2 for a name without a known text extension.
LUMO2_API int openInNotepad(const char* file);
namespace lumo2
{
// The program openInNotepad starts ("xdg-open"); returns the one replaced.
LUMO2_API std::string SetNotepadProgram(std::string program);
} // namespace lumo2

// Registers the runtime's script classes with the engine, in the order of
// the class table; once per process. The window is the starting one.
LUMO2_API void InitAllClass(Window* window);
// Runs the built-in scroll bar classes ("RC:/scrolldefine.lml") on the
// window (on a passing item without one); false, with the alert, when the
// resource holds less than 2 bytes.
LUMO2_API bool loadScrollDefine(Window* window);
// The developer page's dialog template and its procedure, handed to the
// trace service's debug window at the first start that finds one.
constexpr int kDebugPageDialog = 109;
LUMO2_API LRESULT lumoDebugPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Registers the runtime's dialog templates (the developer page and the empty
// debug page) under the module instance handle; again after it changed.
LUMO2_API void registerLumoDialogs();
// The developer page's window once it started, null before.
LUMO2_API HWND getDebugPage();
// The procedure of a subclassed window: to its Window's WndProc.
LUMO2_API LRESULT WindowSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The top-level ancestor of a native window.
LUMO2_API HWND getRootWindow(HWND window);
// The window class's cursor by name: a registered cursor first, else
// "arrow", "hand", "edit"/"EDIT" (text beam) or "hide"; other names the
// arrow. With setNow the cursor also shows at once.
LUMO2_API void setWindowCursor(HWND window, const char* name, int setNow);
