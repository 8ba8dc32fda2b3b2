// The launcher's pages on the screen: the web engine behind the browser
// controls, a painter per host window, and the engine's downloads.
#include "webpaint.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "codepage.h"
#include "d3d9.h"
#include "download.h"
#include "engineview.h"
#include "gatehouse.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "webctrl.h"
#include "webhost.h"
#include "winwindow.h"
#include "xsharedatamap.h"

namespace gatehouse
{
namespace
{
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

bool g_useEngine = false;

// One host window's device and the textures of its controls' pages.
class Painter
{
public:
    explicit Painter(HWND host) : m_host(host) {}
    ~Painter() { release(); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void Paint();
    void Forget(LM2WebCtrl* control)
    {
        auto it = m_textures.find(control);
        if (it == m_textures.end())
            return;
        if (it->second)
            it->second->Release();
        m_textures.erase(it);
    }
    IDirect3DDevice9* device() const { return m_device; }

private:
    bool ready(int width, int height);
    void release()
    {
        for (auto& t : m_textures)
            if (t.second)
                t.second->Release();
        m_textures.clear();
        if (m_back)
            m_back->Release();
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        m_back = nullptr;
        m_device = nullptr;
        m_d3d = nullptr;
    }

    HWND m_host;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DSurface9* m_back = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_failed = false;
    std::map<LM2WebCtrl*, IDirect3DTexture9*> m_textures;
};

std::map<HWND, std::unique_ptr<Painter>>& painters()
{
    static std::map<HWND, std::unique_ptr<Painter>> p;
    return p;
}

// A device whose back buffer is the host's client area; made again when
// that changes size.
bool Painter::ready(int width, int height)
{
    if (m_device && width == m_width && height == m_height)
        return true;
    release();
    if (m_failed || width <= 0 || height <= 0)
        return false;
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = UINT(width);
    pp.BackBufferHeight = UINT(height);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_host;
    // A present never waits for the display: the engine's work runs in the
    // same loop.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!m_d3d || FAILED(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_host, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                             &m_device)) ||
        FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_back)))
    {
        trace("web: no device to show pages in window %d\n", int(reinterpret_cast<intptr_t>(m_host)));
        release();
        // Said once: every new frame would try again.
        m_failed = true;
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

void Painter::Paint()
{
    RECT client{};
    if (!IsWindow(m_host) || !IsWindowVisible(m_host) || !GetClientRect(m_host, &client) ||
        !ready(client.right - client.left, client.bottom - client.top))
        return;
    // What no page covers shows the frame's ground.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    for (LM2WebCtrl* control : WebControls())
    {
        if (control->host != m_host || control->closed || !control->own || !IsWindowVisible(control->own))
            continue;
        web::PageCanvas* canvas = CanvasOf(control);
        if (!canvas)
            continue;
        IDirect3DTexture9*& texture = m_textures[control];
        if (!canvas->UpdateTexture(m_device, &texture) || !texture)
            continue;
        // Where the control's window lies in the host, cut to the host; the
        // page's frame may lag a resize behind.
        POINT at{0, 0};
        ClientToScreen(control->own, &at);
        ScreenToClient(m_host, &at);
        RECT own{};
        GetClientRect(control->own, &own);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        const int w = std::min({int(desc.Width), int(own.right), m_width - int(at.x)});
        const int h = std::min({int(desc.Height), int(own.bottom), m_height - int(at.y)});
        const int left = std::max(0, -int(at.x)), top = std::max(0, -int(at.y));
        if (w <= left || h <= top)
            continue;
        const RECT from{left, top, w, h};
        const RECT to{at.x + left, at.y + top, at.x + w, at.y + h};
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(texture->GetSurfaceLevel(0, &surface)))
        {
            m_device->StretchRect(surface, &from, m_back, &to, D3DTEXF_NONE);
            surface->Release();
        }
    }
    m_device->Present(nullptr, nullptr, nullptr, nullptr);
}

// A name for a file in the download folder: its last part only, without
// what a file system reads as a folder or a hidden name.
std::string safeName(const std::string& suggestedUtf8, const std::string& urlUtf8)
{
    std::string name = suggestedUtf8;
    if (name.empty())
    {
        std::string path = urlUtf8.substr(0, urlUtf8.find_first_of("?#"));
        name = path.substr(path.find_last_of('/') + 1);
    }
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    std::string gbk = codepage::Utf8ToGbk(name);
    for (char& c : gbk)
        if (static_cast<unsigned char>(c) < 0x20 || c == ':' || c == '?' || c == '*' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            c = '_';
    while (!gbk.empty() && (gbk.front() == '.' || gbk.front() == ' '))
        gbk.erase(0, 1);
    if (gbk.size() > 100)
        gbk.resize(100);
    return gbk.empty() ? std::string("download") : gbk;
}

bool exists(const std::string& programPath)
{
    struct stat st{};
    return qfx::disk::Stat(programPath.c_str(), &st) == 0;
}

DownTaskList& engineDownloads()
{
    static DownTaskList list;
    return list;
}

void downloadEnded(const DownTaskStatus& status, void*)
{
    if (DownEnded(status.status))
        trace("web: download %d ended with %d (%u bytes)\n", int(status.id), int(status.status),
              unsigned(status.done));
}

void startDownload(const web::DownloadRequest& request)
{
    WebDownload plan;
    if (!PlanWebDownload(request.page, request.address, request.suggested, &plan))
        return;
    DownTaskRequest task;
    static int32_t serial = 0;
    task.id = ++serial;
    std::memcpy(task.url, plan.url.c_str(), plan.url.size() + 1);
    std::memcpy(task.path, plan.path.c_str(), plan.path.size() + 1);
    trace("web: download [%s] into [%s]\n", MaskUserInfo(plan.url).c_str(), plan.path.c_str());
    AddTask(engineDownloads(), task, downloadEnded, nullptr);
}
} // namespace

void UseWebEngine()
{
    g_useEngine = true;
    // The runtime's plug-ins show their pages with the engine too.
    xsharedatamap::instance()->set(web::kEngineWantedKey, 1);
}

bool WebEngineReady()
{
    if (!g_useEngine)
        return false;
    web::Engine* engine = web::LoadEngine();
    if (!engine)
        return false;
    // Put back whenever another back-end took its place (tests do).
    if (!web::CanShowPages())
    {
        web::SetPageBackendMaker(
            []() -> std::unique_ptr<web::PageBackend>
            {
                web::Engine* e = web::LoadEngine();
                std::unique_ptr<web::PageBackend> view = e ? e->CreateView() : nullptr;
                return view ? std::move(view) : web::MakeNullView();
            });
        engine->SetDownloadRule(startDownload);
    }
    return true;
}

web::PageCanvas* CanvasOf(LM2WebCtrl* control)
{
    if (!control || !control->site || !control->site->browser())
        return nullptr;
    web::PageBackend* backend = web::BackendOf(control->site->browser());
    return backend ? backend->Canvas() : nullptr;
}

namespace
{
// Whether a window of the host other than its controls' is shown: the
// runtime's, which then draws the host itself.
bool coveredByOther(HWND host)
{
    struct Look
    {
        HWND host;
        bool found = false;
    } look{host};
    EnumChildWindows(
        host,
        [](HWND child, LPARAM data) -> BOOL
        {
            auto* l = reinterpret_cast<Look*>(data);
            if (GetParent(child) != l->host || !IsWindowVisible(child))
                return TRUE;
            for (LM2WebCtrl* c : WebControls())
                if (c->own == child)
                    return TRUE;
            l->found = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&look));
    return look.found;
}
} // namespace

void PaintHost(HWND host)
{
    if (!host)
        return;
    // Once the runtime shows its window in the frame, the frame is its: the
    // painter's device goes at once, its context with it.
    if (host == FrameWindow() && RuntimeStarted() && coveredByOther(host))
    {
        ForgetPainter(host);
        return;
    }
    std::unique_ptr<Painter>& painter = painters()[host];
    if (!painter)
        painter = std::make_unique<Painter>(host);
    painter->Paint();
}

void ForgetControl(LM2WebCtrl* control)
{
    for (auto& p : painters())
        p.second->Forget(control);
}

void ForgetPainter(HWND host)
{
    painters().erase(host);
}

void ForgetPainters()
{
    painters().clear();
    engineDownloads().Stop();
    engineDownloads().Clear();
}

HWND PainterHostOf(IDirect3DDevice9* device)
{
    for (const auto& p : painters())
        if (device && p.second->device() == device)
            return p.first;
    return nullptr;
}

bool PlanWebDownload(const std::string& pageUtf8, const std::string& urlUtf8, const std::string& suggestedUtf8,
                     WebDownload* plan)
{
    web::Engine* engine = web::LoadEngine();
    if (!engine || !engine->BridgeTrusts(pageUtf8))
    {
        trace("web: a download from the untrusted page [%s] is refused\n",
              MaskUserInfo(codepage::Utf8ToGbk(pageUtf8)).c_str());
        return false;
    }
    // The launcher's downloads speak HTTP.
    const std::string url = codepage::Utf8ToGbk(urlUtf8);
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0)
    {
        trace("web: a download of [%s] is refused: not an HTTP address\n", MaskUserInfo(url).c_str());
        return false;
    }
    const std::string name = safeName(suggestedUtf8, urlUtf8);
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    // Under the name as the page gave it: a lower-cased name is another
    // file here.
    const std::string folder = ProgramFolder() + "download/";
    std::string path = folder + name;
    for (int n = 1; exists(path) && n < 1000; ++n)
        path = folder + stem + " (" + std::to_string(n) + ")" + ext;
    if (exists(path) || url.size() >= kDownUrlSize || path.size() >= kDownPathSize)
        return false;
    // The folder first: the worker writes only the file.
    qfx::disk::MakeDir(folder.c_str());
    plan->url = url;
    plan->path = path;
    return true;
}
} // namespace gatehouse
