// A window's binding to a native window: init and the start steps, the
// class registry, the subclass procedure and the window's deletion.
#include <cstring>
#include <mutex>
#include <string>

#include "builtinimages.h"
#include "edit.h"
#include "fillimgs.h"
#include "flatbind.h"
#include "graphics.h"
#include "images.h"
#include "ixgraphicsnull.h"
#include "ixprobe.h"
#include "loadfile.h"
#include "lumofile.h"
#include "richedit.h"
#include "runtimestart.h"
#include "screen.h"
#include "scrollbar.h"
#include "sounditem.h"
#include "system.h"
#include "text.h"
#include "web2.h"
#include "webpage.h"
#include "window.h"
#include "qfxmodule.h"
#include "winprofile.h"
#include "winheadless.h"
#include "wininput.h"
#include "winprocess.h"
#include "xio.h"
#include "xmswnduserdata.h"
#include "xp2pctr.h"

HWND Window::MAINHWND = nullptr;
ixgraphics* Window::FLATRENDER = nullptr;
HWND Window::DEBUGWND = nullptr;

namespace
{
HINSTANCE g_instance = nullptr;
} // namespace

void Window::sethInstance(HINSTANCE instance)
{
    if (instance)
        g_instance = instance;
}

HINSTANCE Window::gethInstance()
{
    return g_instance;
}

namespace
{
constexpr char kThisName[] = "LUMO2WNDTHIS";
constexpr char kPrevProcName[] = "LUMO2WNDAGOPRC";

void storePointer(HWND window, const char* name, const void* p)
{
    const auto v = reinterpret_cast<uint64_t>(p);
    xmswnduserdata::setUserData(window, name, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
}

// From the last dot on, the dot included; empty without a dot.
std::string fileExt(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}
} // namespace

HWND getRootWindow(HWND window)
{
    for (HWND parent = window ? GetParent(window) : nullptr; parent; parent = GetParent(window))
        window = parent;
    return window;
}

namespace
{
// The title bar shows the game's name: "title" in [game] of the runtime's
// INI file beside the program, else the name of the game's folder (the
// start page's <title> replaces it once the page is read). Never the path
// of the start script.
std::string gameTitle(const std::string& startFile)
{
    char value[256] = {};
    const std::string ini = qfxGetProgramFolder() + "lumo2.ini";
    GetPrivateProfileStringA("game", "title", "", value, sizeof value, ini.c_str());
    if (value[0])
        return value;
    std::string folder = startFile.substr(0, startFile.find_last_of("/\\") == std::string::npos
                                                 ? 0
                                                 : startFile.find_last_of("/\\"));
    const size_t slash = folder.find_last_of("/\\");
    if (slash != std::string::npos)
        folder = folder.substr(slash + 1);
    return folder.empty() ? std::string("lumo") : folder;
}
} // namespace

void Window::init(HWND window, const char* file, int show, int subclass)
{
    const char* text = file ? file : "";
    HWND root = getRootWindow(window);
    if (root)
        SetWindowTextA(root, gameTitle(text).c_str());

    if (!getParent())
    {
        // The desktop back-end gives a window its native surface when it is
        // first shown, and the renderer binds to that surface: there a
        // window that will show is shown before the renderer binds.
        if (show && root && std::strcmp(platform_win::BackendName(), "sdl") == 0)
            ShowWindow(root, SW_SHOW);
        ixgraphics* eng = loadFlatrender();
        static ixgraphicsnull null;
        if (!eng)
            eng = &null;
        FLATRENDER = eng;
        eng->regRenderorDriver(root, nullptr);
        delete m_ownGraph;
        m_ownGraph = new Graphics();
        setGraph(m_ownGraph);
        m_ownGraph->setFlatrender(eng);
    }

    if (window)
    {
        m_hWnd = window;
        MAINHWND = window;
        m_state->scriptPath = text;
        if (subclass)
        {
            m_prevProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowSubclassProc)));
            storePointer(window, kPrevProcName, reinterpret_cast<const void*>(m_prevProc));
            storePointer(window, kThisName, this);
        }
    }

    if (!show)
        setVisible(false);
    __startwnd(window);
    if (show && window)
    {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        ShowWindow(root, SW_SHOW);
    }
}

void Window::__startwnd(HWND window)
{
    if (getUpdateCount() > 0)
        return;
    GetCursorPos(&m_mouse);
    InitAllClass(this);

    if (HWND root = getRootWindow(window))
    {
        RECT client{};
        GetClientRect(root, &client);
        setSize(client.right - client.left, client.bottom - client.top);
    }

    const std::string path = m_state->scriptPath;
    const std::string ext = fileExt(path);
    if (!path.empty())
    {
        if (ext == ".gml")
        {
            File::setBasePath(path.c_str());
            load(path.c_str(), 0);
        }
        else if (ext.empty())
        {
            // A file without an extension has no handler: it runs as a
            // script itself.
            File::setBasePath(path.c_str());
            script::ScrivoObject::runScriptFromeFile(path.c_str());
        }
        else
        {
            const std::string handler = std::string(File::GetLumoDllPath()) + ext.substr(1) + ".gml";
            File::setBasePath(handler.c_str());
            load(handler.c_str(), 0);
            script::ARGS args(path.c_str());
            scriptprc("OnLoadFile", args);
        }
    }

    // The trace service's debug window, asked for until one exists; the
    // developer page goes into it and the script hears of it.
    if (!DEBUGWND)
        if (ixprobe* probe = ixprobe::getInstance())
            DEBUGWND = static_cast<HWND>(probe->attachDebugWindow("lumo ", window, 0));
    if (DEBUGWND)
    {
        m_debugWindow = DEBUGWND;
        registerLumoDialogs();
        if (ixprobe* probe = ixprobe::getInstance())
            probe->addDebugPage(gethInstance(), "lumo", kDebugPageDialog,
                                reinterpret_cast<void*>(&lumoDebugPageProc));
        scriptprc("OnDebugWndCreated");
    }

    // A start through a web link takes no script from the title.
    if (window && !startedByProtocol())
    {
        char title[1025] = {};
        const int n = GetWindowTextA(window, title, 1024);
        if (n > 4)
        {
            std::string t(title, static_cast<size_t>(n));
            const size_t at = t.find("gml=");
            if (at != std::string::npos)
            {
                import(t.substr(at + 4).c_str());
                SetWindowTextA(window, t.substr(0, at).c_str());
            }
        }
    }
    update();
}

LRESULT WindowSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Screen::screen)
        return DefWindowProcA(window, message, wParam, lParam);
    auto* w = reinterpret_cast<Window*>(xmswnduserdata::getUserData(window, kThisName));
    if (!w)
        return 0;
    return w->WndProc(window, message, wParam, lParam);
}

bool Window::del()
{
    script::CFUNRESULT r = scriptprc("OnDelete");
    if (r.hasValue() && r.to_scriptobject()->to_long() == 0)
        return false;
    script::VREFT<Window> keep(this);
    if (!Layer::del())
        return false;
    stopThreadCalls();
    m_cursorItem = nullptr;
    // The item that painted the window in place of its tree (the 3D device)
    // is a child that holds the window: kept here, it would keep the whole
    // tree above alive.
    m_state->d3d = nullptr;
    if (m_hWnd)
    {
        if (m_prevProc)
            SetWindowLongPtrA(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_prevProc));
        xmswnduserdata::setUserData(m_hWnd, kThisName, 0, 0);
        xmswnduserdata::setUserData(m_hWnd, kPrevProcName, 0, 0);
    }
    // The running screen's window closing ends the process; a screen
    // bound to no native window (a headless tree) is only deleted, and so is
    // the screen that the close-down itself deletes.
    if (static_cast<Window*>(Screen::screen) == this && m_hWnd && !runtimeClosing())
    {
        __tidy();
        if (HWND root = getRootWindow(m_hWnd))
            ShowWindow(root, SW_HIDE);
        releaseRuntime();
        ExitProcess(0);
    }
    return true;
}

namespace
{
// One row of the class table: the script name and the prototype's maker.
struct ClassRow
{
    const char* name;
    script::ScrivoObject* (*make)();
};

template <class T> script::ScrivoObject* makeOf() { return new T(); }

// Rows without a name register a group of classes themselves.
script::ScrivoObject* pageTagRows() { return adddHtmlClass(), nullptr; }
script::ScrivoObject* someCtrlRows() { return _InitSomeCtrl(), nullptr; }

// In registration order; each class's row comes with the issue that builds
// the class.
const ClassRow kClassTable[] = {
    {"Item", &makeOf<Item>},
    {"ScrollBar", &makeOf<ScrollBar>},
    {"ScrollOneBar", &makeOf<ScrollOneBar>},
    {"FillImgs", &makeOf<FillImgs>},
    {"Web2", &makeOf<Web2>},
    {"Window", &makeOf<Window>},
    {"ReferencesPaint", &makeOf<ReferencesPaint>},
    {"img", &makeOf<Images>},
    {"img3d", &makeOf<Images>},
    {"imgm", &makeOf<Images>},
    {"vobject", &makeOf<script::ScrivoObject>},
    {"LM3D_FillImgs", &makeOf<FillImgs>},
    {"text3d", &makeOf<Text>},
    {"Layer", &makeOf<Layer>},
    {"Images", &makeOf<Images>},
    {"Text", &makeOf<Text>},
    {"Edit", &makeOf<Edit>},
    {"RichEdit", &makeOf<RichEdit>},
    {"xp2pctr", &makeOf<xp2pctr>},
    {"LoadFile", &makeOf<LoadFile>},
    {nullptr, &pageTagRows},
    {"Io", &makeOf<XIo>},
    {"XIo", &makeOf<XIo>},
    {"Sound", &makeOf<Sound>},
    {"EditPos", &makeOf<EditPos>},
    {nullptr, &someCtrlRows},
};

std::once_flag g_classesOnce;
} // namespace

bool loadScrollDefine(Window* window)
{
    File file;
    const bool found = file.loadFileOfResource("RC:/scrolldefine.lml", 1197, "GML", Window::gethInstance());
    const int size = found ? file.size() : 0;
    if (size < 2 || !file.getFileBuf())
    {
        System::Alert("加载资源失败\n");
        return false;
    }
    const std::string text(file.getFileBuf(), static_cast<size_t>(size));
    // The text only defines classes: a window of its own runs it when no
    // window started the registry (a window, so that what the text makes
    // belongs to it and not to the screen).
    script::VREFT<Item> runner(window ? static_cast<Item*>(window) : new Window());
    runner->lml(text.c_str(), "RC:/scrolldefine.lml", false);
    if (!window)
        runner->del();
    return true;
}

void InitAllClass(Window* window)
{
    std::call_once(g_classesOnce,
                   [window]
                   {
                       size_t count = 0;
                       const BuiltinImage* images = builtinImages(&count);
                       for (size_t i = 0; i < count; ++i)
                       {
                           File file;
                           file.loadFileOfResource(images[i].name, static_cast<int>(images[i].id),
                                                   images[i].type, nullptr);
                       }
                       for (const ClassRow& row : kClassTable)
                           if (script::ScrivoObject* prototype = row.make(); row.name)
                               script::ScrivoObject::addClass(row.name, prototype);
                       loadScrollDefine(window);
                   });
}
